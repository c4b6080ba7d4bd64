// getNodesInDir and the iterator it hands out: a snapshot of one listing.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fileio/kvfiles_fixture.h"
#include "tests/fileio/readdir_fault.h"

namespace kvfiles {
namespace {

class NodeIteratorTest : public KvfilesTest {
 protected:
  void TearDown() override {
    failReaddirAt(0);
    KvfilesTest::TearDown();
  }
  // Every node the iterator hands out, by path, then checks it is exhausted.
  std::vector<std::string> drain(const Value& iterator) {
    std::vector<std::string> paths;
    for (int guard = 0; guard < 1000; ++guard) {
      CallResult r = testbrowser::invoke(iterator.asObject(), "next");
      EXPECT_TRUE(r.ok) << r.exception;
      if (!r.ok || r.value.isVoid()) break;
      EXPECT_TRUE(r.value.isObject());
      paths.push_back(text(r.value, "path"));
    }
    return paths;
  }
  // The listing in the order readdir gives it.
  std::vector<std::string> readdirOrder(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> paths;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = d ? ::readdir(d) : nullptr) {
      std::string name = e->d_name;
      if (name != "." && name != "..") paths.push_back(prefix + "/" + name);
    }
    if (d) ::closedir(d);
    return paths;
  }
  Value list(const Value& argument) {
    CallResult r = call("getNodesInDir", {argument});
    EXPECT_TRUE(r.ok) << r.exception;
    EXPECT_TRUE(r.value.isObject());
    return r.value;
  }
};

TEST_F(NodeIteratorTest, HandsOutEveryEntryInListingOrderThenVoid) {
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  for (const char* name : {"b", "a", ".hidden"}) texttree::writeBytes(at("d/") + name, name);
  ASSERT_EQ(0, ::mkdir(at("d/sub").c_str(), 0755));
  ASSERT_EQ(0, ::symlink("nowhere", at("d/link").c_str()));
  Value iterator = list(node(at("d")));
  EXPECT_EQ(readdirOrder(at("d"), at("d")), drain(iterator));
  // Exhausted for good.
  for (int i = 0; i < 3; ++i) {
    CallResult r = testbrowser::invoke(iterator.asObject(), "next");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.isVoid());
  }
}

TEST_F(NodeIteratorTest, AnEmptyFolderGivesVoidAtOnce) {
  ASSERT_EQ(0, ::mkdir(at("empty").c_str(), 0755));
  EXPECT_TRUE(drain(list(node(at("empty")))).empty());
}

TEST_F(NodeIteratorTest, TheListingIsASnapshot) {
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  texttree::writeBytes(at("d/first"), "");
  Value iterator = list(node(at("d")));
  texttree::writeBytes(at("d/later"), "");
  ASSERT_EQ(0, ::unlink(at("d/first").c_str()));
  // The removed entry is still handed out; the new one is not.
  EXPECT_EQ(std::vector<std::string>{at("d/first")}, drain(iterator));
}

TEST_F(NodeIteratorTest, EntryPathsAreKeptAsListed) {
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  texttree::writeBytes(at("d/x\\y"), "");
  // A page object's path with a trailing separator gives two before the name.
  std::vector<std::string> paths = drain(list(pageNode(at("d/"), true, true)));
  EXPECT_EQ(std::vector<std::string>{at("d/") + "/x\\y"}, paths);
}

TEST_F(NodeIteratorTest, TheRootFolderListsWithOneSeparator) {
  std::vector<std::string> paths = drain(list(node("/")));
  EXPECT_EQ(readdirOrder("/", ""), paths);
  for (const std::string& p : paths) EXPECT_NE('/', p.at(1)) << p;
}

TEST_F(NodeIteratorTest, IteratorHasOnlyNext) {
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  Value iterator = list(node(at("d")));
  EXPECT_TRUE(testbrowser::hasMethod(iterator.asObject(), "next"));
  EXPECT_FALSE(testbrowser::hasMethod(iterator.asObject(), "clone"));
  EXPECT_FALSE(testbrowser::hasProperty(iterator.asObject(), "next"));
  EXPECT_FALSE(testbrowser::invokeDefault(iterator.asObject()).ok);
}

TEST_F(NodeIteratorTest, RefusesWhatIsNoFolder) {
  texttree::writeBytes(at("file"), "x");
  struct Case {
    const char* what;
    Value argument;
    std::string message;
  };
  const Case cases[] = {
      {"a file", node(at("file")), "getNodesInDir: Node " + at("file") + " is not directory"},
      {"a missing path", node(at("missing")),
       "getNodesInDir: Node " + at("missing") + " does not exists"},
      // Believed on its word, then opendir finds out.
      {"a page object claiming a folder", pageNode(at("file"), true, true),
       "getNodesInDir: Node " + at("file") + " is not directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(call("getNodesInDir", {c.argument}), c.message));
  }
}

TEST_F(NodeIteratorTest, AReadErrorIsNoShortListing) {
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  for (const char* name : {"a", "b", "c"}) texttree::writeBytes(at("d/") + name, "");
  Value dir = node(at("d"));
  for (int nth : {1, 3}) {
    SCOPED_TRACE(nth);
    failReaddirAt(nth);
    EXPECT_TRUE(failsWith(call("getNodesInDir", {dir}),
                          "getNodesInDir: Can not read directory " + at("d") + ", error: 5"));
  }
  failReaddirAt(0);
  EXPECT_EQ(3u, drain(list(dir)).size()) << "the seam is disarmed again";
}

TEST_F(NodeIteratorTest, HostFailuresAreReportedAndPassOver) {
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  for (const char* name : {"a", "b", "c"}) texttree::writeBytes(at("d/") + name, "");
  testbrowser::Host& host = testbrowser::Host::get();
  Value dir = node(at("d"));
  host.failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_TRUE(
      failsWith(call("getNodesInDir", {dir}), "getNodesInDir: Can not create node iterator"));

  Value iterator = list(dir);
  std::vector<std::string> all = readdirOrder(at("d"), at("d"));
  host.failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_TRUE(failsWith(testbrowser::invoke(iterator.asObject(), "next"),
                        "NodeIterator::clone: Can not create node object"));
  // The entry that failed is passed over; the rest follow.
  EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), drain(iterator));
}

}  // namespace
}  // namespace kvfiles
