// A node's remove: files, whole trees, and symbolic links, which are deleted
// as links and never entered.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

class NodeRemoveTest : public KvfilesTest {
 protected:
  void SetUp() override {
    KvfilesTest::SetUp();
    // Something outside every tree that a link could lead into.
    ASSERT_EQ(0, ::mkdir(at("outside").c_str(), 0755));
    texttree::writeBytes(at("outside/keep"), "keep");
  }
  CallResult remove(const std::string& path) {
    Value n = node(path);
    CallResult r = testbrowser::invoke(n.asObject(), "remove");
    if (r.ok) {
      EXPECT_EQ(path, text(n, "path")) << "the node still names the path";
    }
    return r;
  }
  void expectOutsideWhole() { EXPECT_EQ("keep", texttree::readBytes(at("outside/keep"))); }
};

TEST_F(NodeRemoveTest, AMissingPathIsAlreadyRemoved) {
  EXPECT_TRUE(succeedsVoid(remove(at("missing"))));
  EXPECT_TRUE(succeedsVoid(remove(at("missing/deeper"))));
}

TEST_F(NodeRemoveTest, RemovesAFileAndAWholeTree) {
  texttree::writeBytes(at("file"), "x");
  ASSERT_EQ(0, ::mkdir(at("tree").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(at("tree/sub").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(at("tree/sub/empty").c_str(), 0755));
  texttree::writeBytes(at("tree/.hidden"), "h");
  texttree::writeBytes(at("tree/sub/f"), "f");
  ASSERT_EQ(0, ::symlink(at("outside").c_str(), at("tree/sub/link").c_str()));
  for (const char* name : {"file", "tree"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(succeedsVoid(remove(at(name))));
    EXPECT_FALSE(texttree::pathExists(at(name)));
  }
  expectOutsideWhole();
}

TEST_F(NodeRemoveTest, RemovesLinksAsLinks) {
  texttree::writeBytes(at("target-file"), "t");
  ASSERT_EQ(0, ::symlink(at("outside").c_str(), at("to-dir").c_str()));
  ASSERT_EQ(0, ::symlink(at("target-file").c_str(), at("to-file").c_str()));
  ASSERT_EQ(0, ::symlink(at("nowhere").c_str(), at("broken").c_str()));
  for (const char* name : {"to-dir", "to-file", "broken"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(succeedsVoid(remove(at(name))));
    EXPECT_FALSE(texttree::pathExists(at(name)));
  }
  expectOutsideWhole();
  EXPECT_EQ("t", texttree::readBytes(at("target-file")));
  // Removing a broken link must not create what it points to.
  EXPECT_FALSE(texttree::pathExists(at("nowhere")));
}

TEST_F(NodeRemoveTest, RefusesAnItemWithoutTheOwnerWriteBit) {
  // The folder would allow the deletion; the item's own bit decides.
  texttree::writeBytes(at("readonly"), "r");
  ASSERT_EQ(0, ::chmod(at("readonly").c_str(), 0444));
  ASSERT_EQ(0, ::mkdir(at("locked").c_str(), 0555));
  for (const char* name : {"readonly", "locked"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(failsWith(remove(at(name)),
                          "NodeObject::remove: not enough permissions to remove " + at(name)));
    EXPECT_TRUE(texttree::pathExists(at(name)));
  }
}

}  // namespace
}  // namespace kvfiles
