// Trees that change under the walk, as another local account can make them
// change: a folder swapped for a link to the browser account's files while a
// removal or a copy runs, links planted in a copy's target folder, and file
// systems mounted inside a tree that is removed. The swap runs as uid 65534
// at a fixed step of the walk, through the walk's hook.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/tree.h"
#include "tests/fileio/kvfiles_fixture.h"
#include "tests/fileio/text_tree_support.h"

namespace {

using texttree::ChildChecks;
using texttree::kNobody;
using texttree::listNames;
using texttree::pathExists;
using texttree::readBytes;
using texttree::writeBytes;

constexpr int kFiles = 20;

std::string fileName(int i) { return (i < 10 ? "f0" : "f") + std::to_string(i); }

void fillFolder(const std::string& folder, const std::string& bytes, bool nobodyOwns) {
  for (int i = 0; i < kFiles; ++i) {
    std::string path = folder + "/" + fileName(i);
    writeBytes(path, bytes);
    if (nobodyOwns) {
      EXPECT_EQ(0, ::chown(path.c_str(), kNobody, kNobody));
    }
  }
}

// How many of the folder's files still hold these bytes.
int filesHolding(const std::string& folder, const std::string& bytes) {
  int count = 0;
  for (int i = 0; i < kFiles; ++i)
    if (!texttree::isSymlink(folder + "/" + fileName(i)) &&
        readBytes(folder + "/" + fileName(i)) == bytes)
      ++count;
  return count;
}

// The swap another account makes: the folder moves aside, and a link to
// the browser account's folder takes its name.
struct Swap {
  std::string folder, aside, linkTarget;
  bool armed = false;
  bool done = false;
  std::string failure;
};
Swap g_swap;

// At the first file the walk comes to, once.
void swapAtFirstFile(const char* name) {
  if (!g_swap.armed || g_swap.done || name[0] != 'f') return;
  g_swap.done = true;
  texttree::ChildOutcome outcome = texttree::runInChild(
      [] {
        if (::rename(g_swap.folder.c_str(), g_swap.aside.c_str()) != 0)
          return std::string("rename as nobody: ") + std::strerror(errno);
        if (::symlink(g_swap.linkTarget.c_str(), g_swap.folder.c_str()) != 0)
          return std::string("symlink as nobody: ") + std::strerror(errno);
        return std::string();
      },
      true);
  g_swap.failure = outcome.ran ? outcome.failure : "cannot drop to uid/gid 65534";
}

class TreeAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account (uid 65534)";
    g_swap = Swap();
    setTreeWalkHook(&swapAtFirstFile);
  }
  void TearDown() override { setTreeWalkHook(nullptr); }

  std::string at(const std::string& name) const { return m_dir / name; }
  std::string makeDir(const std::string& name, uid_t owner = 0) {
    std::string path = at(name);
    EXPECT_EQ(0, ::mkdir(path.c_str(), 0755)) << name;
    EXPECT_EQ(0, ::chown(path.c_str(), owner, owner)) << name;
    return path;
  }
  void arm(const std::string& folder, const std::string& aside, const std::string& linkTarget) {
    g_swap.folder = folder;
    g_swap.aside = aside;
    g_swap.linkTarget = linkTarget;
    g_swap.armed = true;
  }
  void expectSwapped() {
    EXPECT_TRUE(g_swap.done) << "the walk never reached a file";
    EXPECT_EQ("", g_swap.failure);
    EXPECT_TRUE(texttree::isSymlink(g_swap.folder));
  }

  texttree::TempDir m_dir;
};

TEST_F(TreeAttack, ARemovalNeverFollowsAFolderSwappedForALink) {
  std::string outside = makeDir("outside");
  fillFolder(outside, "keep", false);
  makeDir("tree", kNobody);
  std::string sub = makeDir("tree/sub", kNobody);
  fillFolder(sub, "theirs", true);
  arm(sub, at("tree/moved"), outside);

  texttree::Watchdog watchdog("a removal with a swapped folder");
  // The link stays in the tree, so the tree cannot go.
  EXPECT_FALSE(rmdir_r(at("tree")));
  expectSwapped();
  EXPECT_EQ(kFiles, filesHolding(outside, "keep")) << "files outside the tree were deleted";
  EXPECT_EQ(static_cast<size_t>(kFiles), listNames(outside).size());
}

TEST_F(TreeAttack, ACopyNeverWritesThroughATargetFolderSwappedForALink) {
  std::string src = makeDir("src");
  fillFolder(makeDir("src/sub"), "copied", false);
  // The browser account's folder, shaped like the copy.
  std::string outside = makeDir("outside");
  fillFolder(makeDir("outside/sub"), "keep", false);
  // The copy goes into a folder of the other account's.
  makeDir("drop", kNobody);
  std::string target = at("drop/copy");
  arm(target, at("drop/aside"), outside);

  texttree::Watchdog watchdog("a copy with a swapped target folder");
  std::string failure;
  EXPECT_TRUE(copyTree(src, target, &failure)) << failure;
  expectSwapped();
  EXPECT_EQ(kFiles, filesHolding(outside + "/sub", "keep")) << "files outside were overwritten";
  // The copy went on in the folder it had made, wherever that now is.
  EXPECT_EQ(kFiles, filesHolding(at("drop/aside/sub"), "copied"));
}

TEST_F(TreeAttack, LinksPlantedInAnExistingTargetFolderAreReplacedNotFollowed) {
  std::string src = makeDir("src");
  fillFolder(src, "copied", false);
  std::string outside = makeDir("outside");
  fillFolder(outside, "keep", false);
  // The other account made the target folder first, full of links to the
  // browser account's files; the copy uses an existing folder as it is.
  std::string target = makeDir("drop", kNobody);
  for (int i = 0; i < kFiles; ++i)
    ASSERT_EQ(
        0, ::symlink((outside + "/" + fileName(i)).c_str(), (target + "/" + fileName(i)).c_str()));
  std::string failure;
  EXPECT_TRUE(copyTree(src, target, &failure)) << failure;
  EXPECT_EQ(kFiles, filesHolding(outside, "keep")) << "files outside were overwritten";
  EXPECT_EQ(kFiles, filesHolding(target, "copied")) << "the links were not replaced by the copy";
  // No temporary file stays behind.
  EXPECT_EQ(static_cast<size_t>(kFiles), listNames(target).size());
}

// A folder mounted inside a tree, unmounted again at the end.
class MountInTree : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!m_mounted.empty()) ::umount2(m_mounted.c_str(), MNT_DETACH);
  }
  std::string at(const std::string& name) const { return m_dir / name; }
  // Answers why mounting is not possible here, or "".
  std::string mountAt(const char* source, const std::string& point, const char* type,
                      unsigned long flags) {
    if (::mount(source, point.c_str(), type, flags, nullptr) != 0)
      return std::string("cannot mount here (") + std::strerror(errno) + ")";
    m_mounted = point;
    return "";
  }

  texttree::TempDir m_dir;
  std::string m_mounted;
};

TEST_F(MountInTree, ARemovalLeavesMountedFoldersAndTheirFilesAlone) {
  struct Case {
    const char* what;
    bool bind;  // a bind mount of a folder of the same file system, or a tmpfs
  };
  for (const Case& c : {Case{"bind mount", true}, Case{"tmpfs", false}}) {
    SCOPED_TRACE(c.what);
    TearDown();
    m_mounted.clear();
    std::string outside = at(std::string("outside-") + c.what);
    std::string tree = at(std::string("tree-") + c.what);
    ASSERT_EQ(0, ::mkdir(outside.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((tree + "/mnt").c_str(), 0755));
    writeBytes(tree + "/own", "o");
    std::string why = c.bind ? mountAt(outside.c_str(), tree + "/mnt", nullptr, MS_BIND)
                             : mountAt("kv-test", tree + "/mnt", "tmpfs", 0);
    if (!why.empty()) GTEST_SKIP() << why;
    writeBytes(tree + "/mnt/a", "a");
    writeBytes(tree + "/mnt/b", "b");
    std::string skipped;
    EXPECT_FALSE(rmdir_r(tree, &skipped));
    EXPECT_EQ(tree + "/mnt", skipped);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), listNames(tree + "/mnt"));
    if (c.bind) {
      EXPECT_EQ((std::vector<std::string>{"a", "b"}), listNames(outside));
    }
  }
}

// The node's remove says which folder it left and why.
class MountInTreeScript : public kvfiles::KvfilesTest {};

TEST_F(MountInTreeScript, RemoveNamesTheFolderOnAnotherFileSystem) {
  std::string tree = at("tree"), point = at("tree/mnt");
  ASSERT_EQ(0, ::mkdir(tree.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(point.c_str(), 0755));
  if (::mount("kv-test", point.c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "cannot mount here (" << std::strerror(errno) << ")";
  writeBytes(point + "/kept", "k");
  kvfiles::Value n = node(tree);
  kvfiles::CallResult r = testbrowser::invoke(n.asObject(), "remove");
  EXPECT_TRUE(kvfiles::failsWith(r, "NodeObject::remove: could not remove " + tree + ": skipping " +
                                        point + ", since it is on another file system"));
  EXPECT_TRUE(pathExists(point + "/kept"));
  ::umount2(point.c_str(), MNT_DETACH);
}

}  // namespace
