// A bare name is put under the working directory; when that cannot be
// determined, no node is handed out at all.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

class WorkingDirTest : public KvfilesTest {
 protected:
  void SetUp() override {
    char buffer[4096];
    ASSERT_NE(nullptr, ::getcwd(buffer, sizeof buffer));
    m_saved = buffer;
    KvfilesTest::SetUp();
  }
  void TearDown() override {
    EXPECT_EQ(0, ::chdir(m_saved.c_str()));
    KvfilesTest::TearDown();
  }
  // Makes the working directory a folder that no longer exists.
  void loseWorkingDir() {
    ASSERT_EQ(0, ::mkdir(at("gone").c_str(), 0755));
    ASSERT_EQ(0, ::chdir(at("gone").c_str()));
    ASSERT_EQ(0, ::rmdir(at("gone").c_str()));
    char buffer[4096];
    ASSERT_EQ(nullptr, ::getcwd(buffer, sizeof buffer)) << "getcwd still works here";
  }

 private:
  std::string m_saved;
};

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(WorkingDirTest, ABareNameLiesInTheWorkingDirectory) {
  ASSERT_EQ(0, ::chdir(m_dir.path().c_str()));
  Value n = node("notes.txt");
  EXPECT_EQ(at("notes.txt"), text(n, "path"));
  ASSERT_EQ(0, ::chdir("/"));
  EXPECT_EQ("/notes.txt", text(node("notes.txt"), "path")) << "no doubled separator";
}

TEST_F(WorkingDirTest, AnUnknownWorkingDirectoryGivesNoNode) {
  loseWorkingDir();
  CallResult r = call("openNode", {Value("notes.txt")});
  EXPECT_TRUE(r.ok) << "a raised exception answers true";
  EXPECT_TRUE(r.value.isVoid());
  EXPECT_TRUE(r.threw);
  EXPECT_TRUE(startsWith(r.exception, "NodeObject::init")) << r.exception;
  // Paths with a separator do not need it.
  Value absolute = node(at("x"));
  EXPECT_EQ(at("x"), text(absolute, "path"));
  Value relative = node("a/b");
  EXPECT_EQ("a/b", text(relative, "path"));
}

TEST_F(WorkingDirTest, AnUnknownWorkingDirectoryFailsAStoredBareName) {
  testbrowser::Host::get().setLocalStorage("defsavepath", "macros");
  loseWorkingDir();
  CallResult r = call("getDefaultDir", {Value("savepath")});
  testbrowser::Host::get().clearLocalStorage();
  EXPECT_TRUE(r.ok) << "a raised exception answers true";
  EXPECT_TRUE(r.value.isVoid());
  EXPECT_TRUE(r.threw);
  EXPECT_TRUE(startsWith(r.exception, "NodeObject::init")) << r.exception;
}

}  // namespace
}  // namespace kvfiles
