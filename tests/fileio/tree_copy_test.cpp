// Copies of files and whole trees: the bytes and the structure, links that
// lead back into the tree, a target inside the source, files that are not
// regular, I/O errors, and the messages of every failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileio/tree.h"
#include "tests/fileio/text_tree_support.h"

namespace {

using namespace std::string_literals;
using texttree::ChildChecks;
using texttree::listNames;
using texttree::pathExists;
using texttree::randomBytes;
using texttree::readBytes;
using texttree::writeBytes;

class TreeCopy : public ::testing::Test {
 protected:
  void SetUp() override { m_descriptors = texttree::openDescriptorCount(); }
  void TearDown() override {
    EXPECT_EQ(m_descriptors, texttree::openDescriptorCount()) << "a descriptor stayed open";
  }
  std::string at(const std::string& name) const { return m_dir / name; }
  void makeDir(const std::string& name) { ASSERT_EQ(0, ::mkdir(at(name).c_str(), 0777)) << name; }
  void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(0, ::symlink(target.c_str(), at(name).c_str())) << name;
  }
  // Copies and answers the failure text ("" on success).
  std::string copy(const std::string& from, const std::string& to) {
    return texttree::copyFailure(from, to);
  }

  texttree::TempDir m_dir;
  int m_descriptors = 0;
};

TEST_F(TreeCopy, NestedTreeArrivesWithTheSameStructureAndBytes) {
  makeDir("src");
  makeDir("src/a");
  makeDir("src/a/deep");
  makeDir("src/empty");
  writeBytes(at("src/top.txt"), "top");
  writeBytes(at("src/.hidden"), "h");
  writeBytes(at("src/a/deep/bin"), randomBytes(9000, 1));
  writeBytes(at("src/a/zero"), "");
  ASSERT_EQ("", copy(at("src"), at("dst")));
  EXPECT_EQ((std::vector<std::string>{".hidden", "a", "empty", "top.txt"}), listNames(at("dst")));
  EXPECT_EQ((std::vector<std::string>{"deep", "zero"}), listNames(at("dst/a")));
  EXPECT_TRUE(listNames(at("dst/empty")).empty());
  EXPECT_EQ(randomBytes(9000, 1), readBytes(at("dst/a/deep/bin")));
  EXPECT_EQ("", readBytes(at("dst/a/zero")));
  // The copy shares no storage with the source.
  writeBytes(at("dst/top.txt"), "changed");
  EXPECT_EQ("top", readBytes(at("src/top.txt")));
}

TEST_F(TreeCopy, FilesOfEverySizeAroundTheChunkAreCopiedExactly) {
  for (size_t size : {size_t(0), size_t(1), size_t(4085), size_t(4086), size_t(4087), size_t(10000),
                      size_t(3 * 4086), size_t(1 << 20)}) {
    SCOPED_TRACE(size);
    const std::string bytes = randomBytes(size, static_cast<unsigned>(size));
    writeBytes(at("in"), bytes);
    ::unlink(at("out").c_str());
    ASSERT_EQ("", copy(at("in"), at("out")));
    EXPECT_EQ(bytes, readBytes(at("out")));
  }
}

TEST_F(TreeCopy, LinksAreCopiedAsWhatTheyLeadTo) {
  makeDir("outside");
  writeBytes(at("outside/f"), "o");
  makeDir("src");
  makeDir("src/one");
  writeBytes(at("src/one/f"), "1");
  link("../outside", "src/out");
  link("one", "src/twin");  // a sibling, not an ancestor: no cycle
  link("one/f", "src/file-link");
  ASSERT_EQ("", copy(at("src"), at("dst")));
  EXPECT_FALSE(texttree::isSymlink(at("dst/out")));
  EXPECT_EQ("o", readBytes(at("dst/out/f")));
  EXPECT_EQ("1", readBytes(at("dst/twin/f")));
  EXPECT_EQ("1", readBytes(at("dst/file-link")));
}

TEST_F(TreeCopy, ALinkBackToAnAncestorEndsTheCopyAndKeepsWhatWasCopied) {
  struct Case {
    const char* what;
    const char* target;  // of the link src/a/loop
  };
  const Case cases[] = {{"parent", ".."}, {"itself", "."}, {"the tree's root by path", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texttree::TempDir dir;
    const std::string src = dir / "src", dst = dir / "dst";
    ASSERT_EQ(0, ::mkdir(src.c_str(), 0777));
    ASSERT_EQ(0, ::mkdir((src + "/a").c_str(), 0777));
    writeBytes(src + "/a/file", "f");
    std::string target = *c.target ? c.target : src;
    ASSERT_EQ(0, ::symlink(target.c_str(), (src + "/a/loop").c_str()));
    texttree::Watchdog watchdog("a copy through a link cycle");
    std::string failure;
    EXPECT_FALSE(copyTree(src, dst, &failure));
    EXPECT_EQ(0u, failure.rfind("NodeObject::copyTo: Directory ", 0)) << failure;
    EXPECT_NE(std::string::npos, failure.find("loop")) << failure;
    EXPECT_TRUE(pathExists(dst + "/a"));
  }
}

TEST_F(TreeCopy, ATargetInsideTheSourceIsRefusedBeforeAnythingIsMade) {
  makeDir("src");
  makeDir("src/sub");
  writeBytes(at("src/sub/f"), "f");
  link("src", "alias");
  const std::string targets[] = {at("src/copy"),       at("src/sub/copy"), at("src/missing/copy"),
                                 at("alias/copy"),     at("src"),          at("src/../src/x"),
                                 at("src/sub/../copy")};
  for (const std::string& to : targets) {
    SCOPED_TRACE(to);
    EXPECT_EQ("NodeObject::copyTo: Can not copy " + at("src") + " into its own subtree " + to,
              copy(at("src"), to));
    EXPECT_EQ((std::vector<std::string>{"sub"}), listNames(at("src")));
    EXPECT_EQ((std::vector<std::string>{"f"}), listNames(at("src/sub")));
  }
  // A sibling whose name begins like the source is no subtree.
  EXPECT_EQ("", copy(at("src"), at("src2")));
  EXPECT_EQ("f", readBytes(at("src2/sub/f")));
}

TEST_F(TreeCopy, ARelativeTargetInsideTheSourceIsRefusedToo) {
  makeDir("src");
  char cwd[4096];
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ASSERT_EQ(0, ::chdir(m_dir.path().c_str()));
  std::string failure;
  bool copied = copyTree("src", "src/inner", &failure);
  ASSERT_EQ(0, ::chdir(cwd));
  EXPECT_FALSE(copied);
  EXPECT_EQ("NodeObject::copyTo: Can not copy src into its own subtree src/inner", failure);
  EXPECT_TRUE(listNames(at("src")).empty());
}

TEST_F(TreeCopy, FailuresCarryTheirMessages) {
  makeDir("tree");
  writeBytes(at("file"), "x");
  struct Case {
    const char* what;
    std::string from, to, message;
  };
  const Case cases[] = {
      {"missing source", at("none"), at("t1"),
       "NodeObject::copyTo: Can not open file " + at("none") + " for reading"},
      {"tree into a missing folder", at("tree"), at("no/t2"),
       "copyTo: Can not make directory " + at("no/t2") + ", error: 2"},
      {"file into a missing folder", at("file"), at("no/t3"),
       "NodeObject::copyTo: Can not write to file " + at("no/t3")},
      {"tree onto an existing file", at("tree"), at("file"),
       "copyTo: Can not make directory " + at("file") + ", error: 11"},
      {"file onto itself", at("file"), at("file"),
       "NodeObject::copyTo: Can not copy file " + at("file") + " onto itself"},
      {"read error", "/proc/self/mem", at("t4"),
       "NodeObject::copyTo: Can not read file /proc/self/mem, error: 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message, copy(c.from, c.to));
  }
  EXPECT_EQ("x", readBytes(at("file")));
}

TEST_F(TreeCopy, NonRegularFilesInATreeAreRefusedWithoutBlocking) {
  struct Case {
    const char* what;
    std::function<int(const std::string&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0666); }},
      {"link to /dev/zero", [](const std::string& p) { return ::symlink("/dev/zero", p.c_str()); }},
      {"dangling link", [](const std::string& p) { return ::symlink("nowhere", p.c_str()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    texttree::TempDir dir;
    ASSERT_EQ(0, ::mkdir((dir / "src").c_str(), 0777));
    ASSERT_EQ(0, c.make(dir / "src/odd"));
    texttree::Watchdog watchdog("copying a FIFO or a device");
    std::string failure;
    EXPECT_FALSE(copyTree(dir / "src", dir / "dst", &failure));
    EXPECT_EQ("NodeObject::copyTo: Can not open file " + (dir / "src/odd") + " for reading",
              failure);
    EXPECT_FALSE(pathExists(dir / "dst/odd"));
  }
}

TEST_F(TreeCopy, AFailedWriteIsReported) {
  writeBytes(at("big"), std::string(20000, 'b'));
  const std::string from = at("big"), to = at("copy");
  auto outcome = texttree::runInChild(
      [&] {
        texttree::limitFileSize(10000);
        std::string failure;
        ChildChecks checks;
        checks.check(!copyTree(from, to, &failure), "copy fails");
        checks.equal(failure, "NodeObject::copyTo: Can not write to file " + to + ", error: 1b",
                     "message");
        return checks.failures();
      },
      false);
  EXPECT_EQ("", outcome.failure);
}

TEST_F(TreeCopy, UnreadableEntriesStopTheCopyAsNobody) {
  makeDir("src");
  makeDir("src/locked");
  writeBytes(at("src/secret"), "s");
  ASSERT_EQ(0, ::chmod(at("src/secret").c_str(), 0000));
  ASSERT_EQ(0, ::chmod(at("src/locked").c_str(), 0000));
  const std::string src = at("src");
  KV_RUN_AS_NOBODY([&] {
    ChildChecks checks;
    std::string failure;
    checks.check(!copyTree(src + "/secret", src + "/../c1", &failure), "unreadable file fails");
    checks.equal(failure, "NodeObject::copyTo: Can not open file " + src + "/secret for reading",
                 "unreadable file");
    checks.check(!copyTree(src + "/locked", src + "/../c2", &failure), "unreadable folder fails");
    checks.equal(failure, "getNodesInDir: Node " + src + "/locked is not directory",
                 "unreadable folder");
    // The target folder was made before the source could not be listed.
    checks.check(pathExists(src + "/../c2"), "target folder stays");
    return checks.failures();
  });
}

}  // namespace
