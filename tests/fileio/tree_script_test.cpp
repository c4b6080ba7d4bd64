// A node's copyTo of files and trees as page script calls it, through the
// test browser and the real plug-in: the copy's failures reach the page as
// the node's exceptions, and nothing stays open.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using texttree::listNames;
using texttree::pathExists;
using texttree::readBytes;
using texttree::writeBytes;

class TreeScriptTest : public KvfilesTest {
 protected:
  CallResult copy(const std::string& from, const Value& to) {
    return testbrowser::invoke(node(from).asObject(), "copyTo", {to});
  }
  CallResult copy(const std::string& from, const std::string& to) { return copy(from, node(to)); }
};

TEST_F(TreeScriptTest, ATreeIsCopiedAndTheNodeKeepsNamingTheSource) {
  ASSERT_EQ(0, ::mkdir(at("src").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir(at("src/sub").c_str(), 0777));
  writeBytes(at("src/sub/f"), std::string(10000, 'f'));
  writeBytes(at("src/g"), "");
  Value source = node(at("src"));
  ASSERT_TRUE(succeedsVoid(testbrowser::invoke(source.asObject(), "copyTo", {node(at("dst"))})));
  EXPECT_EQ(at("src"), text(source, "path"));
  EXPECT_EQ(std::string(10000, 'f'), readBytes(at("dst/sub/f")));
  EXPECT_TRUE(pathExists(at("dst/g")));
  // A page-script object serves as the target as well.
  ASSERT_TRUE(succeedsVoid(copy(at("src/sub/f"), pageNode(at("f2"), false, false))));
  EXPECT_EQ(std::string(10000, 'f'), readBytes(at("f2")));
}

TEST_F(TreeScriptTest, FailuresOfTheCopyReachThePage) {
  ASSERT_EQ(0, ::mkdir(at("src").c_str(), 0777));
  ASSERT_EQ(0, ::mkdir(at("src/a").c_str(), 0777));
  ASSERT_EQ(0, ::symlink("..", at("src/a/up").c_str()));
  ASSERT_EQ(0, ::mkdir(at("pipes").c_str(), 0777));
  ASSERT_EQ(0, ::mkfifo(at("pipes/fifo").c_str(), 0666));
  struct Case {
    const char* what;
    std::string from, to, message;
  };
  const Case cases[] = {
      {"a link cycle", at("src"), at("c1"),
       "NodeObject::copyTo: Directory " + at("src/a/up") + " leads back to " + at("src") +
           ", a cycle"},
      {"into its own subtree", at("src"), at("src/a/inner"),
       "NodeObject::copyTo: Can not copy " + at("src") + " into its own subtree " +
           at("src/a/inner")},
      {"a FIFO in the tree", at("pipes"), at("c2"),
       "NodeObject::copyTo: Can not open file " + at("pipes/fifo") + " for reading"},
      {"a device", "/dev/zero", at("c3"),
       "NodeObject::copyTo: Can not open file /dev/zero for reading"},
      {"a missing source", at("none"), at("c4"),
       "NodeObject::copyTo: Can not open file " + at("none") + " for reading"},
      {"a tree into a missing folder", at("src"), at("no/c5"),
       "copyTo: Can not make directory " + at("no/c5") + ", error: 2"},
  };
  texttree::Watchdog watchdog("copyTo of a cycle or a FIFO");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(copy(c.from, c.to), c.message));
  }
  // What was copied before the cycle stays; nothing was made inside the source.
  EXPECT_TRUE(pathExists(at("c1/a")));
  EXPECT_EQ((std::vector<std::string>{"up"}), listNames(at("src/a")));
  EXPECT_FALSE(pathExists(at("c3")));
}

}  // namespace
}  // namespace kvfiles
