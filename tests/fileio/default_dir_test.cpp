// getDefaultDir: the stored folder from localStorage, or one under "Korvel"
// in the home folder. Nothing is created or checked.
#include <cstdlib>
#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using namespace std::string_literals;

class DefaultDirTest : public KvfilesTest {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    m_hadHome = home != nullptr;
    if (m_hadHome) m_home = home;
    KvfilesTest::SetUp();
  }
  void TearDown() override {
    if (m_hadHome)
      ::setenv("HOME", m_home.c_str(), 1);
    else
      ::unsetenv("HOME");
    testbrowser::Host::get().clearLocalStorage();
    KvfilesTest::TearDown();
  }
  std::string dirPath(const char* name) {
    CallResult r = call("getDefaultDir", {Value(name)});
    EXPECT_TRUE(r.ok) << name << ": " << r.exception;
    return r.ok ? text(r.value, "path") : "(failed)";
  }

 private:
  bool m_hadHome = false;
  std::string m_home;
};

struct Folder {
  const char* argument;
  const char* key;
  const char* fallbackUnderProduct;
};
const Folder kFolders[] = {
    {"savepath", "defsavepath", "/Korvel/Macros"},
    {"downpath", "defdownpath", "/Korvel/Downloads"},
    {"datapath", "defdatapath", "/Korvel/Datasources"},
    // The log folder is the product folder itself.
    {"logpath", "deflogpath", "/Korvel"},
};

TEST_F(DefaultDirTest, FallsBackToTheProductFolderInHome) {
  ::setenv("HOME", "/Users/user", 1);
  for (const Folder& f : kFolders) {
    SCOPED_TRACE(f.argument);
    EXPECT_EQ("/Users/user"s + f.fallbackUnderProduct, dirPath(f.argument));
  }
}

TEST_F(DefaultDirTest, TheNameEndsAtItsFirstNulByte) {
  // As every string argument: what follows a NUL byte is not part of it.
  ::setenv("HOME", "/Users/user", 1);
  CallResult r = call("getDefaultDir", {Value("savepath\0datapath"s)});
  ASSERT_TRUE(r.ok) << r.exception;
  EXPECT_EQ("/Users/user/Korvel/Macros", text(r.value, "path"));
}

TEST_F(DefaultDirTest, WithoutHomeTheProductFolderLiesAtTheRoot) {
  ::unsetenv("HOME");
  for (const Folder& f : kFolders) {
    SCOPED_TRACE(f.argument);
    EXPECT_EQ(f.fallbackUnderProduct, dirPath(f.argument));
  }
}

TEST_F(DefaultDirTest, AStoredFolderWinsAndIsNormalisedAsANode) {
  ::setenv("HOME", "/Users/user", 1);
  testbrowser::Host& host = testbrowser::Host::get();
  struct Case {
    const char* stored;
    const char* path;
  };
  const Case cases[] = {
      {"/Volumes/data/m", "/Volumes/data/m"},
      {"/Volumes/data/m/", "/Volumes/data/m"},
      {"D:\\macros", "D:/macros"},
  };
  for (const Case& c : cases) {
    for (const Folder& f : kFolders) {
      SCOPED_TRACE(std::string(f.argument) + " = " + c.stored);
      host.clearLocalStorage();
      host.setLocalStorage(f.key, c.stored);
      EXPECT_EQ(c.path, dirPath(f.argument));
      // Each folder reads its own key only.
      for (const Folder& other : kFolders) {
        if (&other == &f) continue;
        EXPECT_EQ("/Users/user"s + other.fallbackUnderProduct, dirPath(other.argument));
      }
    }
  }
}

TEST_F(DefaultDirTest, AStoredValueThatIsNoPathLeadsToTheFallback) {
  ::setenv("HOME", "/Users/user", 1);
  testbrowser::Host& host = testbrowser::Host::get();
  for (const std::string& stored : {""s, "/Volumes\0/x"s}) {
    SCOPED_TRACE(stored.size());
    host.setLocalStorage("defsavepath", stored);
    EXPECT_EQ("/Users/user/Korvel/Macros", dirPath("savepath"));
  }
}

TEST_F(DefaultDirTest, TheStoredValueIsReadAfreshOnEveryCall) {
  ::setenv("HOME", "/Users/user", 1);
  testbrowser::Host& host = testbrowser::Host::get();
  host.setLocalStorage("defdatapath", "/first");
  EXPECT_EQ("/first", dirPath("datapath"));
  host.setLocalStorage("defdatapath", "/second");
  EXPECT_EQ("/second", dirPath("datapath"));
  host.clearLocalStorage();
  EXPECT_EQ("/Users/user/Korvel/Datasources", dirPath("datapath"));
}

TEST_F(DefaultDirTest, AMissingFolderStillGivesANode) {
  ::setenv("HOME", m_dir.path().c_str(), 1);
  CallResult r = call("getDefaultDir", {Value("savepath")});
  ASSERT_TRUE(r.ok) << r.exception;
  EXPECT_FALSE(flag(r.value, "exists"));
  EXPECT_FALSE(texttree::pathExists(at("Korvel")));
}

TEST_F(DefaultDirTest, RefusesOtherNames) {
  const char* const variants =
      "getDefaultDir: Expecting default directory name, variants are: downpath, datapath, "
      "logpath, savepath";
  struct Case {
    const char* what;
    std::vector<Value> args;
    const char* message;
  };
  const Case cases[] = {
      {"no argument", {}, "getDefaultDir: Expecting default directory name"},
      {"a number", {Value(1)}, "getDefaultDir: Argument must be string"},
      {"null", {Value::null()}, "getDefaultDir: Argument must be string"},
      {"other letter case", {Value("saveDirPath")}, variants},
      {"capital S and P", {Value("SavePath")}, variants},
      {"the storage key", {Value("defsavepath")}, variants},
      {"empty", {Value("")}, variants},
      {"a NUL before the name", {Value("\0savepath"s)}, variants},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(call("getDefaultDir", c.args), c.message));
  }
}

TEST_F(DefaultDirTest, HostFailures) {
  testbrowser::Host& host = testbrowser::Host::get();
  // Without a window object only the log tells.
  host.failAt(testbrowser::Fault::WindowObject, 1);
  CallResult r = call("getDefaultDir", {Value("savepath")});
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.threw) << r.exception;
  EXPECT_NE(std::string::npos, log().find("Error: Failed to get window object, error =  1\n"))
      << log();

  host.failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_TRUE(failsWith(call("getDefaultDir", {Value("savepath")}),
                        "getDefaultDir: Can not create node object"));
}

}  // namespace
}  // namespace kvfiles
