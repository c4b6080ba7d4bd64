// The ways a copy moves file data: within one file system, across two (where
// the kernel's copy between files gives way to sendfile), and through the
// copy's buffer for a file that reports no size; every byte arrives, around
// the buffer's size too.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "fileio/tree.h"
#include "tests/fileio/text_tree_support.h"

namespace {

using texttree::randomBytes;
using texttree::readBytes;
using texttree::writeBytes;

class TreeData : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!m_mounted.empty()) ::umount2(m_mounted.c_str(), MNT_DETACH);
  }
  std::string at(const std::string& name) const { return m_dir / name; }
  std::string copy(const std::string& from, const std::string& to) {
    return texttree::copyFailure(from, to);
  }

  texttree::TempDir m_dir;
  std::string m_mounted;
};

TEST_F(TreeData, EveryByteArrivesAcrossFileSystemsAndAroundTheBufferSize) {
  ASSERT_EQ(0, ::mkdir(at("other").c_str(), 0777));
  bool mounted = ::mount("kv-test", at("other").c_str(), "tmpfs", 0, "size=16m") == 0;
  if (mounted) m_mounted = at("other");
  const size_t kBuffer = 256 * 1024;
  for (size_t size :
       {size_t(1), kBuffer - 1, kBuffer, kBuffer + 1, 3 * kBuffer + 7, size_t(5 << 20)}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
    writeBytes(at("in"), bytes);
    ::unlink(at("same").c_str());
    ASSERT_EQ("", copy(at("in"), at("same")));
    EXPECT_TRUE(bytes == readBytes(at("same"))) << "within one file system";
    if (!mounted) continue;
    ::unlink(at("other/across").c_str());
    ASSERT_EQ("", copy(at("in"), at("other/across")));
    EXPECT_TRUE(bytes == readBytes(at("other/across"))) << "across file systems";
  }
  if (!mounted)
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "); only the copy within one file system ran";
}

TEST_F(TreeData, AFileThatReportsNoSizeIsCopiedWhole) {
  // /proc files have a size of 0 and content all the same.
  const std::string from = "/proc/self/mountinfo";
  ASSERT_EQ("", copy(from, at("copy")));
  std::string copied = readBytes(at("copy"));
  EXPECT_FALSE(copied.empty());
  EXPECT_NE(std::string::npos, copied.find(" / ")) << copied.substr(0, 200);
}

// Trees deeper than any path the system takes: the walks never build one,
// and keep only a few folders open on the way, so a process with few
// descriptors to spare copies and removes them too. At the bottom, a link
// to a folder beside it is copied as that folder.
TEST_F(TreeData, TreesDeeperThanTheLongestPathAreCopiedAndRemoved) {
  const std::string name = "folder-at-some-depth";
  const int depth = PATH_MAX / static_cast<int>(name.size() + 1) + 50;
  ASSERT_EQ(0, ::mkdir(at("deep").c_str(), 0777));
  int fd = ::open(at("deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(0, ::mkdirat(fd, name.c_str(), 0777)) << level;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
  }
  ASSERT_EQ(0, ::mkdirat(fd, "side", 0777));
  ASSERT_EQ(0, ::symlinkat("side", fd, "side-link"));
  int leaf = ::openat(fd, "side/bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(leaf, 0);
  ASSERT_EQ(6, ::write(leaf, "bottom", 6));
  ::close(leaf);
  ::close(fd);

  const std::string deep = at("deep"), copied = at("copy");
  auto outcome = texttree::runInChild(
      [&] {
        struct rlimit few = {64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        texttree::ChildChecks checks;
        std::string failure;
        checks.check(copyTree(deep, copied, &failure), "the copy succeeds");
        checks.equal(failure, "", "the copy's failure");
        // Down the copy by descriptors, to the file through the copied link.
        int fd = ::open(copied.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int level = 0;
        while (fd >= 0 && level < depth) {
          int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          ::close(fd);
          fd = next;
          ++level;
        }
        checks.equal(level, depth, "depth of the copy");
        struct stat st;
        checks.check(fd >= 0 && ::fstatat(fd, "side-link", &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(st.st_mode),
                     "the link arrives as a folder");
        char bytes[16] = {};
        int file = fd >= 0 ? ::openat(fd, "side-link/bottom", O_RDONLY | O_CLOEXEC) : -1;
        if (fd >= 0) ::close(fd);
        checks.check(file >= 0 && ::read(file, bytes, sizeof bytes) == 6, "the bottom file");
        if (file >= 0) ::close(file);
        checks.equal(std::string(bytes), "bottom", "its bytes");
        checks.check(rmdir_r(deep), "the tree is removed");
        checks.check(rmdir_r(copied), "the copy is removed");
        return checks.failures();
      },
      false);
  EXPECT_EQ("", outcome.failure);
  EXPECT_TRUE(texttree::listNames(m_dir.path()).empty());
}

}  // namespace
