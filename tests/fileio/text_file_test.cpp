// Text files on disk, below the script layer: what each routine writes and
// reads, that a failed replacement leaves the old text whole, links, files
// that are not regular files, and the permission cases.
#include "fileio/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/fileio/text_tree_support.h"

namespace {

using namespace std::string_literals;
using texttree::ChildChecks;
using texttree::readBytes;
using texttree::writeBytes;

const std::string kMark = "\xEF\xBB\xBF";

// A text buffer over a std::string; records how often it had to grow.
struct StringBuffer : TextBuffer {
  std::string bytes;
  int grown = 0;
  char* grow(size_t capacity, size_t used) override {
    EXPECT_LE(used, bytes.size());
    bytes.resize(capacity);
    ++grown;
    return &bytes[0];
  }
};

// loadTextFile into a string: the text, or "" and the status.
TextFileResult load(const std::string& path, std::string* text, int* grown = nullptr) {
  StringBuffer buffer;
  size_t length = 0;
  TextFileResult r = loadTextFile(path.c_str(), buffer, &length);
  *text = buffer.bytes.substr(0, r.ok() ? length : 0);
  if (grown) *grown = buffer.grown;
  return r;
}

class TextFile : public ::testing::Test {
 protected:
  void SetUp() override { m_descriptors = texttree::openDescriptorCount(); }
  void TearDown() override {
    EXPECT_EQ(m_descriptors, texttree::openDescriptorCount()) << "a descriptor stayed open";
  }
  std::string at(const std::string& name) const { return m_dir / name; }
  // Names in the folder: a leftover temporary file would show here.
  std::vector<std::string> names() const { return texttree::listNames(m_dir.path()); }

  texttree::TempDir m_dir;
  int m_descriptors = 0;
};

TEST_F(TextFile, ReplaceWritesTheMarkAndEveryByteOfTheText) {
  const std::string texts[] = {""s, "abc"s, "a\0b\0"s, std::string(100000, 'x') + "\xFF"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    ASSERT_TRUE(replaceTextFile(at("t.txt").c_str(), text.data(), text.size()).ok());
    EXPECT_EQ(kMark + text, readBytes(at("t.txt")));
  }
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, names());
}

TEST_F(TextFile, ReplaceKeepsThePermissionBitsOfTheOldFile) {
  for (mode_t mode : {0600, 0640, 0755, 0604}) {
    SCOPED_TRACE(mode);
    writeBytes(at("m.txt"), "old");
    ASSERT_EQ(0, ::chmod(at("m.txt").c_str(), mode));
    ASSERT_TRUE(replaceTextFile(at("m.txt").c_str(), "new", 3).ok());
    EXPECT_EQ(mode, texttree::modeOf(at("m.txt")));
    EXPECT_EQ(kMark + "new", readBytes(at("m.txt")));
  }
}

TEST_F(TextFile, ReplaceThroughLinksReplacesTheFileTheyLeadTo) {
  ASSERT_EQ(0, ::mkdir(at("real").c_str(), 0777));
  writeBytes(at("real/target.txt"), "old");
  ASSERT_EQ(0, ::symlink("real/target.txt", at("relative").c_str()));
  ASSERT_EQ(0, ::symlink(at("relative").c_str(), at("chain").c_str()));
  for (const char* link : {"relative", "chain"}) {
    SCOPED_TRACE(link);
    ASSERT_TRUE(replaceTextFile(at(link).c_str(), link, std::strlen(link)).ok());
    EXPECT_TRUE(texttree::isSymlink(at("relative")));
    EXPECT_TRUE(texttree::isSymlink(at("chain")));
    EXPECT_EQ(kMark + link, readBytes(at("real/target.txt")));
  }
  EXPECT_EQ(std::vector<std::string>{"target.txt"}, texttree::listNames(at("real")));
}

TEST_F(TextFile, ReplaceThroughADanglingLinkCreatesItsTarget) {
  ASSERT_EQ(0, ::symlink("made.txt", at("dangling").c_str()));
  ASSERT_TRUE(replaceTextFile(at("dangling").c_str(), "x", 1).ok());
  EXPECT_TRUE(texttree::isSymlink(at("dangling")));
  EXPECT_EQ(kMark + "x", readBytes(at("made.txt")));
}

TEST_F(TextFile, FailedReplacementLeavesTheOldTextWholeAndNoTemporaryFile) {
  writeBytes(at("keep.txt"), "the old text");
  const std::string path = at("keep.txt");
  auto outcome = texttree::runInChild(
      [&] {
        texttree::limitFileSize(1000);
        std::string text(5000, 'n');
        TextFileResult r = replaceTextFile(path.c_str(), text.data(), text.size());
        ChildChecks checks;
        checks.check(r.status == TextFileStatus::writeFailed, "status is writeFailed");
        checks.equal(r.error, EFBIG, "error");
        return checks.failures();
      },
      false);
  EXPECT_EQ("", outcome.failure);
  EXPECT_EQ("the old text", readBytes(path));
  EXPECT_EQ(std::vector<std::string>{"keep.txt"}, names());
}

TEST_F(TextFile, AppendAddsTheBytesWithoutAMark) {
  ASSERT_TRUE(appendToTextFile(at("a.txt").c_str(), "one\0"s.data(), 4).ok());
  EXPECT_EQ("one\0"s, readBytes(at("a.txt")));
  ASSERT_TRUE(replaceTextFile(at("a.txt").c_str(), "x", 1).ok());
  ASSERT_TRUE(appendToTextFile(at("a.txt").c_str(), "yz", 2).ok());
  ASSERT_TRUE(appendToTextFile(at("a.txt").c_str(), "", 0).ok());
  EXPECT_EQ(kMark + "xyz", readBytes(at("a.txt")));
  ASSERT_TRUE(appendToTextFile(at("empty.txt").c_str(), "", 0).ok());
  EXPECT_EQ("", readBytes(at("empty.txt")));
  EXPECT_TRUE(texttree::pathExists(at("empty.txt")));
}

TEST_F(TextFile, FailedAppendCutsTheFileBackToItsFormerLength) {
  writeBytes(at("log.txt"), std::string(100, 'o'));
  const std::string path = at("log.txt");
  auto outcome = texttree::runInChild(
      [&] {
        texttree::limitFileSize(200);
        std::string text(500, 'n');
        TextFileResult r = appendToTextFile(path.c_str(), text.data(), text.size());
        ChildChecks checks;
        checks.check(r.status == TextFileStatus::writeFailed, "status is writeFailed");
        checks.equal(r.error, EFBIG, "error");
        return checks.failures();
      },
      false);
  EXPECT_EQ("", outcome.failure);
  EXPECT_EQ(std::string(100, 'o'), readBytes(path));
}

TEST_F(TextFile, LoadGivesEveryByteButALeadingMark) {
  struct Case {
    const char* what;
    std::string content, text;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"the mark alone stays", kMark, kMark},
      {"mark and a byte", kMark + "x", "x"},
      {"NUL bytes stay", kMark + "a\0b"s, "a\0b"s},
      {"several chunks", kMark + std::string(10000, 'z') + "end", std::string(10000, 'z') + "end"},
      {"no mark", std::string(4069 * 2, 'y'), std::string(4069 * 2, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(at("r.txt"), c.content);
    std::string text;
    int grown = 0;
    ASSERT_TRUE(load(at("r.txt"), &text, &grown).ok());
    EXPECT_EQ(c.text, text);
    EXPECT_EQ(1, grown) << "the file's size gives the block at once";
  }
}

TEST_F(TextFile, LoadReadsPastTheSizeThatStatGives) {
  // Files under /proc report size 0 and still have content.
  std::string text;
  ASSERT_TRUE(load("/proc/self/status", &text).ok());
  EXPECT_NE(std::string::npos, text.find("VmRSS")) << text;
}

TEST_F(TextFile, LoadReportsAReadError) {
  // A regular file whose first bytes cannot be read: address 0 is not mapped.
  std::string text;
  TextFileResult r = load("/proc/self/mem", &text);
  EXPECT_EQ(TextFileStatus::readFailed, r.status);
  EXPECT_EQ(EIO, r.error);
}

TEST_F(TextFile, LoadRefusesATextLongerThanAScriptStringCarries) {
  // Sparse: costs no disk space, and the size is refused before any read.
  const uint64_t sizes[] = {uint64_t(1) << 32, kMaxTextLength + 4};
  for (uint64_t size : sizes) {
    SCOPED_TRACE(size);
    writeBytes(at("huge.txt"), "");
    ASSERT_EQ(0, ::truncate(at("huge.txt").c_str(), static_cast<off_t>(size)));
    std::string text;
    int grown = 0;
    EXPECT_EQ(TextFileStatus::tooLarge, load(at("huge.txt"), &text, &grown).status);
    EXPECT_EQ(0, grown) << "no memory is asked for";
  }
}

// Every routine turns away what is not a regular file, without blocking on a
// FIFO that has no writer or reader, and without reading a device forever.
TEST_F(TextFile, NonRegularFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(0, ::mkfifo(at("fifo").c_str(), 0666));
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0777));
  ASSERT_EQ(0, ::symlink("/dev/zero", at("zero").c_str()));
  texttree::Watchdog watchdog("opening a FIFO or a device");
  for (const std::string& path : {at("fifo"), at("dir"), at("zero"), "/dev/zero"s, "/dev/null"s}) {
    SCOPED_TRACE(path);
    std::string text;
    EXPECT_EQ(TextFileStatus::cannotOpen, load(path, &text).status);
    EXPECT_EQ(TextFileStatus::cannotOpen, replaceTextFile(path.c_str(), "x", 1).status);
    EXPECT_EQ(TextFileStatus::cannotOpen, appendToTextFile(path.c_str(), "x", 1).status);
  }
  // With a reader on the FIFO, opening for writing would succeed.
  int reader = ::open(at("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(TextFileStatus::cannotOpen, replaceTextFile(at("fifo").c_str(), "x", 1).status);
  EXPECT_EQ(TextFileStatus::cannotOpen, appendToTextFile(at("fifo").c_str(), "x", 1).status);
  ::close(reader);
  EXPECT_TRUE(texttree::isSymlink(at("zero")));
  EXPECT_EQ((std::vector<std::string>{"dir", "fifo", "zero"}), names());
}

TEST_F(TextFile, MissingFolderIsACannotOpen) {
  std::string text;
  EXPECT_EQ(TextFileStatus::cannotOpen, load(at("no/t.txt"), &text).status);
  EXPECT_EQ(TextFileStatus::cannotOpen, replaceTextFile(at("no/t.txt").c_str(), "x", 1).status);
  EXPECT_EQ(TextFileStatus::cannotOpen, appendToTextFile(at("no/t.txt").c_str(), "x", 1).status);
}

// Permission cases, as uid/gid 65534 so that the checks really apply.
class TextFilePermissions : public TextFile {};

TEST_F(TextFilePermissions, UnreadableAndReadOnlyFilesAreRefusedAndKept) {
  writeBytes(at("secret.txt"), "secret");
  ASSERT_EQ(0, ::chmod(at("secret.txt").c_str(), 0000));
  writeBytes(at("readonly.txt"), "kept");
  ASSERT_EQ(0, ::chmod(at("readonly.txt").c_str(), 0444));
  const std::string secret = at("secret.txt"), readonly = at("readonly.txt");
  KV_RUN_AS_NOBODY([&] {
    ChildChecks checks;
    std::string text;
    checks.check(load(secret, &text).status == TextFileStatus::cannotOpen,
                 "unreadable file refused for reading");
    checks.check(replaceTextFile(readonly.c_str(), "new", 3).status == TextFileStatus::cannotOpen,
                 "mode 0444 refused for replacing, although the folder is writable");
    checks.check(appendToTextFile(readonly.c_str(), "new", 3).status == TextFileStatus::cannotOpen,
                 "mode 0444 refused for appending");
    return checks.failures();
  });
  EXPECT_EQ("kept", readBytes(readonly));
  EXPECT_EQ((std::vector<std::string>{"readonly.txt", "secret.txt"}), names());
}

TEST_F(TextFilePermissions, UnwritableFolderIsWrittenInPlace) {
  ASSERT_EQ(0, ::mkdir(at("locked").c_str(), 0777));
  writeBytes(at("locked/open.txt"), "old text");
  ASSERT_EQ(0, ::chmod(at("locked/open.txt").c_str(), 0666));
  ASSERT_EQ(0, ::chmod(at("locked").c_str(), 0555));
  const std::string path = at("locked/open.txt");
  KV_RUN_AS_NOBODY([&] {
    ChildChecks checks;
    checks.check(replaceTextFile(path.c_str(), "new", 3).ok(), "in-place replacement succeeds");
    checks.equal(readBytes(path), kMark + "new", "content");
    // In place, a failed write is still reported.
    texttree::limitFileSize(100);
    std::string text(500, 'n');
    TextFileResult r = replaceTextFile(path.c_str(), text.data(), text.size());
    checks.check(r.status == TextFileStatus::writeFailed, "failed in-place write reported");
    return checks.failures();
  });
  EXPECT_EQ(std::vector<std::string>{"open.txt"}, texttree::listNames(at("locked")));
}

}  // namespace
