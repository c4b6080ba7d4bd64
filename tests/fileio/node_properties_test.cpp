// A node's properties: each file-system test asks the file system afresh,
// following symbolic links; parent cuts the path without normalising it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

class NodePropertiesTest : public KvfilesTest {
 protected:
  void SetUp() override {
    KvfilesTest::SetUp();
    texttree::writeBytes(at("file"), "abc");
    ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0755));
    texttree::writeBytes(at("readonly"), "r");
    ASSERT_EQ(0, ::chmod(at("readonly").c_str(), 0444));
    texttree::writeBytes(at("writeonly"), "w");
    ASSERT_EQ(0, ::chmod(at("writeonly").c_str(), 0200));
    ASSERT_EQ(0, ::symlink(at("file").c_str(), at("link-to-file").c_str()));
    ASSERT_EQ(0, ::symlink(at("dir").c_str(), at("link-to-dir").c_str()));
    ASSERT_EQ(0, ::symlink(at("nowhere").c_str(), at("broken-link").c_str()));
    ASSERT_EQ(0, ::mkfifo(at("fifo").c_str(), 0644));
  }
};

TEST_F(NodePropertiesTest, TestsFollowLinksAndReadTheOwnerBits) {
  struct Case {
    const char* name;
    bool exists, isDir, isReadable, isWritable;
  };
  const Case cases[] = {
      {"file", true, false, true, true},
      {"dir", true, true, true, true},
      // Only the owner's bits count, whoever the owner is (here root).
      {"readonly", true, false, true, false},
      {"writeonly", true, false, false, true},
      {"link-to-file", true, false, true, true},
      {"link-to-dir", true, true, true, true},
      {"fifo", true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value n = node(at(c.name));
    EXPECT_EQ(c.exists, flag(n, "exists"));
    EXPECT_EQ(c.isDir, flag(n, "isDir"));
    EXPECT_EQ(c.isReadable, flag(n, "isReadable"));
    EXPECT_EQ(c.isWritable, flag(n, "isWritable"));
  }
}

TEST_F(NodePropertiesTest, ABrokenLinkDoesNotExist) {
  Value n = node(at("broken-link"));
  EXPECT_FALSE(flag(n, "exists"));
  EXPECT_FALSE(flag(n, "isDir"));
  EXPECT_FALSE(flag(n, "isReadable"));
}

TEST_F(NodePropertiesTest, IsWritableOnAMissingPathLeavesAnEmptyFile) {
  // Callers rely on the probe: it creates the file it asks about.
  Value n = node(at("new.txt"));
  EXPECT_TRUE(flag(n, "isWritable"));
  EXPECT_TRUE(texttree::pathExists(at("new.txt")));
  EXPECT_EQ("", texttree::readBytes(at("new.txt")));
  EXPECT_TRUE(flag(n, "exists"));
}

TEST_F(NodePropertiesTest, IsWritableInAMissingFolderCreatesNothing) {
  Value n = node(at("missing/new.txt"));
  EXPECT_FALSE(flag(n, "isWritable"));
  EXPECT_FALSE(texttree::pathExists(at("missing")));
}

TEST_F(NodePropertiesTest, ParentCutsAtTheLastSeparator) {
  struct Case {
    const char* in;
    const char* parent;
    const char* parentLeaf;
  };
  const Case cases[] = {
      {"/Users/a", "/Users", "Users"},
      {"/Users/a/b.txt", "/Users/a", "a"},
      // Directly under the root, the parent is the node itself.
      {"/Users", "/Users", "Users"},
      {"/", "/", ""},
      {"a/b", "a", "a"},
      {"/a//b", "/a/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Value n = node(c.in);
    CallResult r = testbrowser::getProperty(n.asObject(), "parent");
    ASSERT_TRUE(r.ok) << r.exception;
    ASSERT_TRUE(r.value.isObject());
    EXPECT_NE(n.asObject(), r.value.asObject()) << "a new node each time";
    EXPECT_EQ(c.parent, text(r.value, "path"));
    EXPECT_EQ(c.parentLeaf, text(r.value, "leafName"));
  }
}

TEST_F(NodePropertiesTest, ParentKeepsABackslashThatIsPartOfAName) {
  // A name with a backslash, reached through a listing, is a real name.
  ASSERT_EQ(0, ::mkdir(at("a\\b").c_str(), 0755));
  texttree::writeBytes(at("a\\b") + "/inner", "");
  Value dir = node(at("a\\b"));
  // Page-script text turns the backslash into a separator...
  EXPECT_EQ(at("a/b"), text(dir, "path"));
  // ...but a listing entry keeps it, and so does its parent.
  Value list = call("getNodesInDir", {pageNode(at("a\\b"), true, true)}).value;
  ASSERT_TRUE(list.isObject());
  Value entry = testbrowser::invoke(list.asObject(), "next").value;
  ASSERT_TRUE(entry.isObject());
  EXPECT_EQ(at("a\\b") + "/inner", text(entry, "path"));
  Value parent = testbrowser::getProperty(entry.asObject(), "parent").value;
  EXPECT_EQ(at("a\\b"), text(parent, "path"));
  EXPECT_EQ("a\\b", text(parent, "leafName"));
  EXPECT_TRUE(flag(parent, "isDir"));
}

TEST_F(NodePropertiesTest, ReadsThatTheHostCannotServeFail) {
  Value n = node(at("file"));
  testbrowser::Host& host = testbrowser::Host::get();
  for (const char* property : {"path", "leafName"}) {
    SCOPED_TRACE(property);
    host.failAt(testbrowser::Fault::MemAlloc, 1);
    EXPECT_TRUE(failsWith(testbrowser::getProperty(n.asObject(), property),
                          "NodeObject::GetProperty: Can not allocate memory"));
  }
  host.failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_TRUE(failsWith(testbrowser::getProperty(n.asObject(), "parent"),
                        "NodeObject: Can not create parent node object"));
  host.clearFaults();
  // The node is unharmed.
  EXPECT_EQ(at("file"), text(n, "path"));
}

TEST_F(NodePropertiesTest, ExposesExactlyItsPropertiesAndMethods) {
  Value n = node(at("file"));
  for (const char* p :
       {"path", "leafName", "parent", "exists", "isDir", "isWritable", "isReadable"})
    EXPECT_TRUE(testbrowser::hasProperty(n.asObject(), p)) << p;
  for (const char* m : {"append", "clone", "copyTo", "moveTo", "remove"})
    EXPECT_TRUE(testbrowser::hasMethod(n.asObject(), m)) << m;
  EXPECT_FALSE(testbrowser::hasProperty(n.asObject(), "append"));
  EXPECT_FALSE(testbrowser::hasMethod(n.asObject(), "path"));
  EXPECT_FALSE(testbrowser::hasMethod(n.asObject(), "next"));
  EXPECT_FALSE(testbrowser::invokeDefault(n.asObject()).ok);
}

}  // namespace
}  // namespace kvfiles
