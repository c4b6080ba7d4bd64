// readTextFile, writeTextFile and appendTextFile as page script calls them,
// through the test browser and the real plug-in: the bytes on disk, the
// strings back, every message, and the failures that must keep the old text.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using namespace std::string_literals;
using texttree::ChildChecks;
using texttree::readBytes;
using texttree::writeBytes;

const std::string kMark = "\xEF\xBB\xBF";

class TextScriptTest : public KvfilesTest {
 protected:
  CallResult read(const Value& file) { return call("readTextFile", {file}); }
  CallResult write(const Value& file, const Value& text) {
    return call("writeTextFile", {file, text});
  }
  CallResult append(const Value& file, const Value& text) {
    return call("appendTextFile", {file, text});
  }
  // A page-script node that claims to be a writable file.
  Value writablePageNode(const std::string& path) {
    return pageObject({{"path", Value(path)},
                       {"exists", Value(true)},
                       {"isDir", Value(false)},
                       {"isWritable", Value(true)}});
  }
};

TEST_F(TextScriptTest, WrittenTextsHaveTheMarkAndComeBackUpToTheFirstNul) {
  struct Case {
    const char* what;
    std::string text;
    std::string readBack;
  };
  const Case cases[] = {
      {"plain", "abc", "abc"},
      {"multi-byte UTF-8",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC"},
      {"empty: the mark alone is kept", "", kMark},
      {"NUL bytes are written too", "a\0b"s, "a"},
      {"long", std::string(100000, 'l'), std::string(100000, 'l')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Value file = node(at("t.txt"));
    ASSERT_TRUE(succeedsVoid(write(file, Value(c.text))));
    EXPECT_EQ(kMark + c.text, readBytes(at("t.txt")));
    CallResult r = read(file);
    ASSERT_TRUE(r.ok) << r.exception;
    EXPECT_EQ(c.readBack, r.value.asString());
  }
}

TEST_F(TextScriptTest, ReadRemovesOnlyALeadingMarkOfALongerText) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"mark and one byte", kMark + "x", "x"},
      {"mark alone", kMark, kMark},
      {"no mark", "plain", "plain"},
      {"two marks", kMark + kMark, kMark},
      {"UTF-16 is not converted and ends at its first NUL",
       "\xFF\xFE"
       "a\0b\0"s,
       "\xFF\xFE"
       "a"},
      {"a NUL right after the mark", kMark + "\0x"s, ""},
      {"empty file", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(at("r.txt"), c.bytes);
    CallResult r = read(node(at("r.txt")));
    ASSERT_TRUE(r.ok) << r.exception;
    EXPECT_EQ(c.text, r.value.asString());
  }
}

TEST_F(TextScriptTest, AppendAddsOnlyTheText) {
  Value file = node(at("a.txt"));
  ASSERT_TRUE(succeedsVoid(write(file, Value("one"))));
  ASSERT_TRUE(succeedsVoid(append(file, Value("two\0"s))));
  EXPECT_EQ(kMark + "one" + "two\0"s, readBytes(at("a.txt")));

  ASSERT_TRUE(succeedsVoid(append(node(at("new.txt")), Value("text"))));
  EXPECT_EQ("text", readBytes(at("new.txt")));
  ASSERT_TRUE(succeedsVoid(append(node(at("empty.txt")), Value(""))));
  EXPECT_TRUE(texttree::pathExists(at("empty.txt")));
  EXPECT_EQ("", readBytes(at("empty.txt")));
}

TEST_F(TextScriptTest, EveryRefusalHasItsMessage) {
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0777));
  ASSERT_EQ(0, ::mkfifo(at("fifo").c_str(), 0666));
  writeBytes(at("file"), "kept");
  const std::string dir = at("dir"), fifo = at("fifo"), missing = at("missing");
  struct Case {
    const char* what;
    const char* method;
    std::vector<Value> args;
    std::string message;
  };
  const Case cases[] = {
      {"read without node", "readTextFile", {}, "readTextFile: Expecting node object as argument"},
      {"write with a string",
       "writeTextFile",
       {Value("x"), Value("t")},
       "writeTextFile: Expecting node object as argument"},
      {"append without node",
       "appendTextFile",
       {},
       "appendTextFile: Expecting node object as argument"},
      {"read a missing file",
       "readTextFile",
       {node(missing)},
       "readTextFile: File " + missing + " does not exists"},
      {"read a folder",
       "readTextFile",
       {node(dir)},
       "readTextFile: Can not read directory " + dir + " as text file"},
      {"read a FIFO",
       "readTextFile",
       {node(fifo)},
       "readTextFile: Can not open file " + fifo + " for reading"},
      {"read a device",
       "readTextFile",
       {node("/dev/zero")},
       "readTextFile: Can not open file /dev/zero for reading"},
      // A regular file whose first bytes give EIO: address 0 is not mapped.
      {"a read error",
       "readTextFile",
       {node("/proc/self/mem")},
       "readTextFile: Can not read file /proc/self/mem, error: 5"},
      {"write a folder",
       "writeTextFile",
       {node(dir), Value("t")},
       "writeTextFile: Can not write text to directory " + dir},
      {"append to a folder",
       "appendTextFile",
       {node(dir), Value("t")},
       "writeTextFile: can not write text to directory " + dir},
      {"write a number",
       "writeTextFile",
       {node(at("file")), Value(5)},
       "writeTextFile: Argument 2 must be string"},
      // The text is checked only after the node's properties.
      {"write a number to a folder",
       "writeTextFile",
       {node(dir), Value(5)},
       "writeTextFile: Can not write text to directory " + dir},
      {"append a number where isWritable is false",
       "appendTextFile",
       {pageObject({{"path", Value(at("file"))},
                    {"exists", Value(true)},
                    {"isDir", Value(false)},
                    {"isWritable", Value(false)}})},
       "appendTextFile: Can not write to file " + at("file")},
      {"write without text",
       "writeTextFile",
       {node(at("file"))},
       "writeTextFile: Argument 2 must be string"},
      {"append a number",
       "appendTextFile",
       {node(at("file")), Value(5)},
       "appendTextFile: Argument 2 must be string"},
      {"write where isWritable is false",
       "writeTextFile",
       {pageObject({{"path", Value(at("file"))},
                    {"exists", Value(true)},
                    {"isDir", Value(false)},
                    {"isWritable", Value(false)}}),
        Value("t")},
       "writeTextFile: Can not write to file " + at("file")},
      {"append where isWritable is false",
       "appendTextFile",
       {pageObject({{"path", Value(at("file"))},
                    {"exists", Value(true)},
                    {"isDir", Value(false)},
                    {"isWritable", Value(false)}}),
        Value("t")},
       "appendTextFile: Can not write to file " + at("file")},
      {"write a FIFO",
       "writeTextFile",
       {node(fifo), Value("t")},
       "writeTextFile: Can not open file " + fifo + " for writing"},
      {"append to a FIFO",
       "appendTextFile",
       {node(fifo), Value("t")},
       "writeTextFile: Can not open file " + fifo + " for writing"},
      {"write to a device",
       "writeTextFile",
       {writablePageNode("/dev/null"), Value("t")},
       "writeTextFile: Can not open file /dev/null for writing"},
      {"write into a missing folder",
       "writeTextFile",
       {writablePageNode(at("no/t")), Value("t")},
       "writeTextFile: Can not open file " + at("no/t") + " for writing"},
  };
  texttree::Watchdog watchdog("a text-file call on a FIFO");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(call(c.method, c.args), c.message));
  }
  EXPECT_EQ("kept", readBytes(at("file")));
  EXPECT_EQ((std::vector<std::string>{"dir", "fifo", "file"}), texttree::listNames(m_dir.path()));
}

TEST_F(TextScriptTest, WriteThroughALinkReplacesTheFileItLeadsTo) {
  writeBytes(at("target.txt"), "old");
  ASSERT_EQ(0, ::chmod(at("target.txt").c_str(), 0640));
  ASSERT_EQ(0, ::symlink("target.txt", at("link.txt").c_str()));
  ASSERT_TRUE(succeedsVoid(write(node(at("link.txt")), Value("new"))));
  EXPECT_TRUE(texttree::isSymlink(at("link.txt")));
  EXPECT_EQ(kMark + "new", readBytes(at("target.txt")));
  EXPECT_EQ(0640u, texttree::modeOf(at("target.txt")));
  EXPECT_EQ((std::vector<std::string>{"link.txt", "target.txt"}),
            texttree::listNames(m_dir.path()));
}

// The disk fills up: RLIMIT_FSIZE in a forked child makes the writes fail
// as a full disk would.
TEST_F(TextScriptTest, AFailedWriteKeepsTheOldTextAndAFailedAppendItsLength) {
  writeBytes(at("w.txt"), "the old text");
  writeBytes(at("a.txt"), "the old log");
  const std::string w = at("w.txt"), a = at("a.txt");
  Value wNode = node(w), aNode = node(a);
  const Value big(std::string(50000, 'n'));
  auto outcome = texttree::runInChild(
      [&] {
        texttree::limitFileSize(10000);
        ChildChecks checks;
        CallResult r = write(wNode, big);
        checks.check(r.threw && r.ok && r.value.isVoid(), "writeTextFile raises");
        checks.equal(r.exception, "writeTextFile: Can not write to file " + w + ", error: 1b",
                     "writeTextFile's exception");
        r = append(aNode, big);
        checks.check(r.threw && r.ok && r.value.isVoid(), "appendTextFile raises");
        checks.equal(r.exception, "appendTextFile: Can not write to file " + a + ", error: 1b",
                     "appendTextFile's exception");
        return checks.failures();
      },
      false);
  EXPECT_EQ("", outcome.failure);
  EXPECT_EQ("the old text", readBytes(w));
  EXPECT_EQ("the old log", readBytes(a));
  EXPECT_EQ((std::vector<std::string>{"a.txt", "w.txt"}), texttree::listNames(m_dir.path()));
}

TEST_F(TextScriptTest, AFileTooLongForAScriptStringIsRefused) {
  writeBytes(at("huge.txt"), "");
  ASSERT_EQ(0, ::truncate(at("huge.txt").c_str(), off_t(1) << 32));  // sparse
  EXPECT_TRUE(failsWith(read(node(at("huge.txt"))), "readTextFile: File " + at("huge.txt") +
                                                        " is too large for a script string"));
}

TEST_F(TextScriptTest, TheHostAllocatorFailingIsReported) {
  writeBytes(at("r.txt"), "text");
  Value file = node(at("r.txt"));
  testbrowser::Host& host = testbrowser::Host::get();
  // The text's copy is the call's last host allocation.
  uint64_t before = host.callCount(testbrowser::Fault::MemAlloc);
  ASSERT_TRUE(read(file).ok);
  uint64_t calls = host.callCount(testbrowser::Fault::MemAlloc) - before;
  ASSERT_GE(calls, 1u);
  host.failAt(testbrowser::Fault::MemAlloc, static_cast<int>(calls));
  EXPECT_TRUE(failsWith(read(file), "readTextFile: Can not allocate memory"));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KV_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KV_UNDER_SANITIZER 1
#endif
#endif

TEST_F(TextScriptTest, MemoryRunningOutWhileReadingIsReported) {
#ifdef KV_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's allocator does not fail under an address-space limit";
#else
  const size_t size = 64u << 20;
  writeBytes(at("big.txt"), std::string(size, 'b'));
  Value file = node(at("big.txt"));
  auto outcome = texttree::runInChild(
      [&] {
        // Room for the call, not for the text.
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (16u << 20);
        struct rlimit rl = {limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
        ChildChecks checks;
        CallResult r = read(file);
        checks.check(r.threw && r.ok && r.value.isVoid(), "readTextFile raises");
        checks.equal(r.exception, "readTextFile: Can not allocate memory", "exception");
        return checks.failures();
      },
      false);
  EXPECT_EQ("", outcome.failure);
#endif
}

// Permission cases, in a child that runs as uid/gid 65534.
TEST_F(TextScriptTest, PermissionsApplyAsAnUnprivilegedUser) {
  writeBytes(at("secret.txt"), "s");
  ASSERT_EQ(0, ::chmod(at("secret.txt").c_str(), 0000));
  writeBytes(at("readonly.txt"), "kept");
  ASSERT_EQ(0, ::chmod(at("readonly.txt").c_str(), 0444));
  ASSERT_EQ(0, ::mkdir(at("locked").c_str(), 0777));
  writeBytes(at("locked/open.txt"), "old");
  ASSERT_EQ(0, ::chmod(at("locked/open.txt").c_str(), 0666));
  ASSERT_EQ(0, ::chmod(at("locked").c_str(), 0555));
  const std::string secret = at("secret.txt"), readonly = at("readonly.txt"),
                    open = at("locked/open.txt");
  Value secretNode = node(secret), readonlyNode = node(readonly),
        readonlyPage = writablePageNode(readonly), openNode = node(open);
  KV_RUN_AS_NOBODY([&] {
    ChildChecks checks;
    CallResult r = read(secretNode);
    checks.equal(r.exception, "readTextFile: Can not open file " + secret + " for reading",
                 "unreadable file");
    r = write(readonlyNode, Value("new"));
    checks.equal(r.exception, "writeTextFile: Can not write to file " + readonly,
                 "mode 0444 through a node");
    r = write(readonlyPage, Value("new"));
    checks.equal(r.exception, "writeTextFile: Can not open file " + readonly + " for writing",
                 "mode 0444 where the node claims it writable");
    r = write(openNode, Value("new"));
    checks.check(r.ok, "a writable file in an unwritable folder is written in place");
    checks.equal(readBytes(open), kMark + "new", "the file written in place");
    return checks.failures();
  });
  EXPECT_EQ("kept", readBytes(readonly));
}

}  // namespace
}  // namespace kvfiles
