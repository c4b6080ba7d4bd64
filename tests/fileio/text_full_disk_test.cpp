// Replacing a text on a full disk loses nothing: on a small tmpfs made for
// the test and filled to the last page, every way a file is replaced (in
// place for a file in a folder that refuses a temporary file, for a file
// with a second link and for another account's file; through a temporary
// file otherwise) fails with ENOSPC and leaves the old bytes, links and
// owner as they were. With room again the same files take the new text in
// place, so that the other link sees it and the owner stays.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/text_file.h"
#include "tests/fileio/text_tree_support.h"

namespace {

using texttree::ChildChecks;
using texttree::kNobody;
using texttree::readBytes;
using texttree::writeBytes;

const std::string kMark = "\xEF\xBB\xBF";

struct FileState {
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

FileState stateOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {st.st_ino, st.st_nlink, st.st_uid, st.st_gid};
}

std::string textOf(size_t size, char seed) {
  std::string text(size, seed);
  for (size_t i = 0; i < size; i += 97) text[i] = '\n';
  return text;
}

class TextOnFullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    m_fs = m_dir / "fs";
    ASSERT_EQ(0, ::mkdir(m_fs.c_str(), 0777));
    if (::mount("kv-text-test", m_fs.c_str(), "tmpfs", 0, "size=2m,mode=0777") != 0) {
      m_fs.clear();
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << ")";
    }
  }
  void TearDown() override {
    if (!m_fs.empty()) ::umount2(m_fs.c_str(), MNT_DETACH);
  }

  std::string at(const std::string& name) const { return m_fs + "/" + name; }
  std::string folder(const std::string& name, uid_t owner, mode_t mode) {
    std::string path = at(name);
    EXPECT_EQ(0, ::mkdir(path.c_str(), mode));
    EXPECT_EQ(0, ::chown(path.c_str(), owner, owner));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path;
  }
  std::string file(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    writeBytes(path, m_original);
    EXPECT_EQ(0, ::chown(path.c_str(), owner, group));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path;
  }
  // Fills the file system to its last byte.
  void fill() {
    int fd = ::open(at("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<char> page(4096, 'z');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    while (::write(fd, page.data(), 1) > 0) {
    }
    EXPECT_EQ(ENOSPC, errno);
    ::close(fd);
  }
  void makeRoom() { ASSERT_EQ(0, ::unlink(at("filler").c_str())); }

  // Runs body as the given user (0: root itself) and answers its failures.
  std::string runAs(uid_t user, const std::function<std::string()>& body) {
    texttree::ChildOutcome outcome = texttree::runInChild(body, user != 0);
    if (!outcome.ran) m_skipReason = "cannot drop to uid/gid 65534";
    return outcome.failure;
  }

  texttree::TempDir m_dir;
  std::string m_fs;
  std::string m_skipReason;
  const std::string m_original = textOf(100000, 'o');
};

TEST_F(TextOnFullDisk, AFailedReplacementLeavesTheOldTextItsLinksAndItsOwner) {
  struct Case {
    const char* what;
    uid_t writer;
    std::string path;
    std::string otherLink;  // a second name of the file, or ""
  };
  std::string refusing = folder("refusing", 0, 0755);
  std::string open = folder("open", 0, 0777);
  std::string theirs = folder("theirs", kNobody, 0755);
  std::vector<Case> cases = {
      {"a folder that refuses a temporary file", kNobody,
       file(refusing + "/t.txt", kNobody, kNobody, 0644), ""},
      {"a second link", 0, file(open + "/linked.txt", 0, 0, 0644), open + "/other-name.txt"},
      {"another account's group-writable file", kNobody, file(theirs + "/t.txt", 0, kNobody, 0664),
       ""},
      {"a plain file, through a temporary file", 0, file(open + "/plain.txt", 0, 0, 0644), ""},
  };
  ASSERT_EQ(0, ::link(cases[1].path.c_str(), cases[1].otherLink.c_str()));

  std::vector<FileState> before;
  for (const Case& c : cases) before.push_back(stateOf(c.path));
  fill();
  const std::string longer = textOf(400000, 'n');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.path;
    EXPECT_EQ("", runAs(c.writer, [&] {
                ChildChecks checks;
                TextFileResult r = replaceTextFile(path.c_str(), longer.data(), longer.size());
                checks.check(r.status == TextFileStatus::writeFailed, "the write fails");
                checks.equal(r.error, ENOSPC, "error");
                return checks.failures();
              }));
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason;
    EXPECT_TRUE(m_original == readBytes(path)) << "the old text was changed";
    if (!c.otherLink.empty()) {
      EXPECT_TRUE(m_original == readBytes(c.otherLink));
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    FileState now = stateOf(cases[i].path);
    EXPECT_EQ(before[i].inode, now.inode);
    EXPECT_EQ(before[i].links, now.links);
    EXPECT_EQ(before[i].owner, now.owner);
  }
  // A shorter text needs no new room in place.
  const std::string shorter = "short";
  const std::string inPlace = cases[0].path;
  EXPECT_EQ("", runAs(kNobody, [&] {
              ChildChecks checks;
              checks.check(replaceTextFile(inPlace.c_str(), shorter.data(), shorter.size()).ok(),
                           "a shorter text fits in place");
              return checks.failures();
            }));
  EXPECT_EQ(kMark + shorter, readBytes(inPlace));

  // With room again, the in-place files keep their links and owner.
  makeRoom();
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string path = cases[i].path;
    EXPECT_EQ("", runAs(cases[i].writer, [&] {
                ChildChecks checks;
                checks.check(replaceTextFile(path.c_str(), longer.data(), longer.size()).ok(),
                             "the write succeeds");
                return checks.failures();
              }));
    EXPECT_TRUE(kMark + longer == readBytes(path)) << "the new text is not there";
    if (!cases[i].otherLink.empty()) {
      EXPECT_TRUE(kMark + longer == readBytes(cases[i].otherLink)) << "the other link kept the old";
    }
    FileState now = stateOf(path);
    EXPECT_EQ(before[i].inode, now.inode);
    EXPECT_EQ(before[i].owner, now.owner);
    EXPECT_EQ(before[i].group, now.group);
  }
  // No temporary file stays anywhere.
  EXPECT_EQ((std::vector<std::string>{"linked.txt", "other-name.txt", "plain.txt"}),
            texttree::listNames(open));
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, texttree::listNames(refusing));
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, texttree::listNames(theirs));
}

// The same rules where no file system can be mounted.
class TextLinksAndOwners : public ::testing::Test {
 protected:
  std::string at(const std::string& name) const { return m_dir / name; }
  texttree::TempDir m_dir;
};

TEST_F(TextLinksAndOwners, BothNamesOfAHardLinkSeeTheNewText) {
  writeBytes(at("a.txt"), "old");
  ASSERT_EQ(0, ::link(at("a.txt").c_str(), at("b.txt").c_str()));
  ASSERT_TRUE(replaceTextFile(at("a.txt").c_str(), "new", 3).ok());
  EXPECT_EQ(kMark + "new", readBytes(at("a.txt")));
  EXPECT_EQ(kMark + "new", readBytes(at("b.txt")));
  EXPECT_EQ(2u, stateOf(at("a.txt")).links);
}

TEST_F(TextLinksAndOwners, AnotherAccountsGroupWritableFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account (uid 65534)";
  ASSERT_EQ(0, ::mkdir(at("shared").c_str(), 0755));
  ASSERT_EQ(0, ::chown(at("shared").c_str(), kNobody, kNobody));
  const std::string path = at("shared/t.txt");
  writeBytes(path, "old");
  ASSERT_EQ(0, ::chown(path.c_str(), 0, kNobody));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0664));
  KV_RUN_AS_NOBODY([&] {
    ChildChecks checks;
    checks.check(replaceTextFile(path.c_str(), "new", 3).ok(), "the write succeeds");
    return checks.failures();
  });
  EXPECT_EQ(kMark + "new", readBytes(path));
  EXPECT_EQ(0u, stateOf(path).owner);
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, texttree::listNames(at("shared")));
}

}  // namespace
