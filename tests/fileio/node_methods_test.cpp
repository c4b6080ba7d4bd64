// A node's append, clone, copyTo and moveTo as page script calls them.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using namespace std::string_literals;

class NodeMethodsTest : public KvfilesTest {
 protected:
  CallResult on(const Value& n, const std::string& method, const std::vector<Value>& args = {}) {
    return testbrowser::invoke(n.asObject(), method, args);
  }
};

TEST_F(NodeMethodsTest, AppendExtendsThePathInPlace) {
  struct Case {
    const char* what;
    std::string start;
    std::string leaf;
    std::string path;
    std::string leafName;
  };
  const std::string base = m_dir.path();
  const Case cases[] = {
      {"a name", base, "b", base + "/b", "b"},
      {"a backslash goes two levels deeper", base, "a\\b", base + "/a/b", "b"},
      {"an empty text changes nothing", base, "", base, m_dir.path().substr(base.rfind('/') + 1)},
      {"a trailing backslash is one separator", base, "x\\", base + "/x", "x"},
      {"under the root", "/", "etc", "/etc", "etc"},
      {"an empty text on the root", "/", "", "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value n = node(c.start);
    EXPECT_TRUE(succeedsVoid(on(n, "append", {Value(c.leaf)})));
    EXPECT_EQ(c.path, text(n, "path"));
    EXPECT_EQ(c.leafName, text(n, "leafName"));
  }
  EXPECT_TRUE(texttree::listNames(m_dir.path()).empty()) << "append touches no file";
}

TEST_F(NodeMethodsTest, AppendRefusesWhatIsNoLeafName) {
  struct Case {
    const char* what;
    std::vector<Value> args;
    const char* message;
  };
  const Case cases[] = {
      {"no argument", {}, "NodeObject::append: Argument must be string"},
      {"a number", {Value(5)}, "NodeObject::append: Argument must be string"},
      {"null", {Value::null()}, "NodeObject::append: Argument must be string"},
      {"a separator", {Value("a/b")}, "NodeObject::append: Argument must be leaf file name"},
      {"a lone separator", {Value("/")}, "NodeObject::append: Argument must be leaf file name"},
      // Cut at the NUL, append("\0x") would leave the node naming its folder.
      {"a NUL byte", {Value("\0x"s)}, "NodeObject::append: Argument must be leaf file name"},
  };
  Value n = node(at("dir"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(on(n, "append", c.args), c.message));
    EXPECT_EQ(at("dir"), text(n, "path"));
  }
}

TEST_F(NodeMethodsTest, AppendKeepsABackslashAlreadyInThePath) {
  ASSERT_EQ(0, ::mkdir(at("a\\b").c_str(), 0755));
  Value list = call("getNodesInDir", {pageNode(m_dir.path(), true, true)}).value;
  ASSERT_TRUE(list.isObject());
  Value entry = testbrowser::invoke(list.asObject(), "next").value;
  ASSERT_TRUE(entry.isObject());
  EXPECT_TRUE(succeedsVoid(on(entry, "append", {Value("c\\d")})));
  EXPECT_EQ(at("a\\b") + "/c/d", text(entry, "path"));
}

TEST_F(NodeMethodsTest, CloneGivesAnIndependentNodeForTheSamePath) {
  ASSERT_EQ(0, ::mkdir(at("a\\b").c_str(), 0755));
  Value list = call("getNodesInDir", {pageNode(m_dir.path(), true, true)}).value;
  Value entry = testbrowser::invoke(list.asObject(), "next").value;
  ASSERT_TRUE(entry.isObject());
  CallResult r = on(entry, "clone");
  ASSERT_TRUE(r.ok) << r.exception;
  ASSERT_TRUE(r.value.isObject());
  EXPECT_NE(entry.asObject(), r.value.asObject());
  // Not normalised again: the backslash is part of the name.
  EXPECT_EQ(at("a\\b"), text(r.value, "path"));
  EXPECT_EQ("a\\b", text(r.value, "leafName"));
  EXPECT_TRUE(flag(r.value, "isDir"));
  EXPECT_TRUE(succeedsVoid(on(r.value, "append", {Value("x")})));
  EXPECT_EQ(at("a\\b"), text(entry, "path")) << "the original stays";

  testbrowser::Host::get().failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_TRUE(failsWith(on(entry, "clone"), "NodeObject::clone: Can not create node object"));
}

TEST_F(NodeMethodsTest, CopyToRefusesAnExistingTarget) {
  texttree::writeBytes(at("source"), "data");
  texttree::writeBytes(at("file"), "old");
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0755));
  Value source = node(at("source"));
  struct Case {
    const char* what;
    Value target;
    std::string path;
  };
  const Case cases[] = {
      {"an existing file", node(at("file")), at("file")},
      // The target names the copy itself, not a folder to copy into.
      {"an existing folder", node(at("dir")), at("dir")},
      {"a page object saying it exists", pageNode(at("nothing"), true, false), at("nothing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(on(source, "copyTo", {c.target}),
                          "NodeObject::copyTo: Node " + c.path + " already exists"));
  }
  EXPECT_EQ("old", texttree::readBytes(at("file")));
  EXPECT_TRUE(texttree::listNames(at("dir")).empty());
  EXPECT_FALSE(texttree::pathExists(at("nothing")));
}

TEST_F(NodeMethodsTest, CopyToCopiesToANewPathAndKeepsNamingTheSource) {
  texttree::writeBytes(at("source"), "data");
  Value source = node(at("source"));
  for (Value target : {node(at("copy1")), pageNode(at("copy2"), false, false)}) {
    EXPECT_TRUE(succeedsVoid(on(source, "copyTo", {target})));
  }
  EXPECT_EQ("data", texttree::readBytes(at("copy1")));
  EXPECT_EQ("data", texttree::readBytes(at("copy2")));
  EXPECT_EQ(at("source"), text(source, "path"));
}

TEST_F(NodeMethodsTest, MoveToRenamesAndTheNodeFollows) {
  texttree::writeBytes(at("a"), "A");
  Value n = node(at("a"));
  EXPECT_TRUE(succeedsVoid(on(n, "moveTo", {node(at("b"))})));
  EXPECT_FALSE(texttree::pathExists(at("a")));
  EXPECT_EQ("A", texttree::readBytes(at("b")));
  EXPECT_EQ(at("b"), text(n, "path"));
  EXPECT_EQ("b", text(n, "leafName"));
}

TEST_F(NodeMethodsTest, MoveToAFolderMovesIntoIt) {
  texttree::writeBytes(at("a"), "A");
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0755));
  Value n = node(at("a"));
  EXPECT_TRUE(succeedsVoid(on(n, "moveTo", {node(at("dir"))})));
  EXPECT_EQ("A", texttree::readBytes(at("dir/a")));
  EXPECT_EQ(at("dir/a"), text(n, "path"));
  EXPECT_EQ("a", text(n, "leafName"));
}

TEST_F(NodeMethodsTest, MoveToReplacesAnExistingFileAsRenameDoes) {
  texttree::writeBytes(at("a"), "new");
  texttree::writeBytes(at("b"), "old");
  Value n = node(at("a"));
  EXPECT_TRUE(succeedsVoid(on(n, "moveTo", {node(at("b"))})));
  EXPECT_EQ("new", texttree::readBytes(at("b")));
  EXPECT_EQ(std::vector<std::string>{"b"}, texttree::listNames(m_dir.path()));
}

TEST_F(NodeMethodsTest, MoveToKeepsTheTargetTextAsRenameUsedIt) {
  // A page object's path is used byte for byte; the node then names exactly
  // what rename created, a name with a backslash included.
  texttree::writeBytes(at("a"), "A");
  Value n = node(at("a"));
  EXPECT_TRUE(succeedsVoid(on(n, "moveTo", {pageNode(at("x\\y"), false, false)})));
  EXPECT_EQ("A", texttree::readBytes(at("x\\y")));
  EXPECT_EQ(at("x\\y"), text(n, "path"));
  EXPECT_EQ("x\\y", text(n, "leafName"));
  EXPECT_TRUE(flag(n, "exists"));
}

TEST_F(NodeMethodsTest, MoveToFailureLeavesTheNodeAsItWas) {
  texttree::writeBytes(at("a"), "A");
  struct Case {
    const char* what;
    std::string from;
    Value target;
    std::string destination;
  };
  const Case cases[] = {
      {"a missing source", at("missing"), node(at("b")), at("b")},
      {"a missing target folder", at("a"), node(at("no/where")), at("no/where")},
      {"a page object saying it is a folder", at("a"), pageNode(at("no"), true, true),
       at("no") + "/a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value n = node(c.from);
    EXPECT_TRUE(failsWith(on(n, "moveTo", {c.target}), "NodeObject::moveTo: Can not move node " +
                                                           c.from + " to " + c.destination));
    EXPECT_EQ(c.from, text(n, "path"));
  }
  EXPECT_EQ("A", texttree::readBytes(at("a")));
}

}  // namespace
}  // namespace kvfiles
