// openNode: its argument rules, and how page-script text becomes a node path.
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using namespace std::string_literals;

std::string workingDir() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

class OpenNodeTest : public KvfilesTest {};

TEST_F(OpenNodeTest, RefusesBadArgumentsWithItsMessages) {
  struct Case {
    const char* what;
    std::vector<Value> args;
    const char* message;
  };
  const Case cases[] = {
      {"no argument", {}, "openNode: Expecting file path"},
      {"a number", {Value(5)}, "openNode: Argument must be string"},
      {"null", {Value::null()}, "openNode: Argument must be string"},
      {"a boolean", {Value(true)}, "openNode: Argument must be string"},
      {"an empty string", {Value("")}, "openNode: Path can not be empty string"},
      // Cut at the NUL, the text would name the folder /tmp itself.
      {"a NUL byte inside", {Value("/tmp\0/x"s)}, "openNode: Argument must be string"},
      {"only a NUL byte", {Value("\0"s)}, "openNode: Argument must be string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallResult r = call("openNode", c.args);
    EXPECT_TRUE(failsWith(r, c.message));
    EXPECT_NE(std::string::npos, log().find("Error: "s + c.message));
  }
}

TEST_F(OpenNodeTest, NormalisesPageScriptPaths) {
  const std::string cwd = workingDir();
  ASSERT_FALSE(cwd.empty());
  struct Case {
    std::string in;
    std::string path;
    std::string leaf;
  };
  const Case cases[] = {
      {"/tmp/x", "/tmp/x", "x"},
      {"/tmp/x/", "/tmp/x", "x"},
      // Only one trailing separator goes.
      {"/tmp/x//", "/tmp/x/", ""},
      {"C:\\dir\\file.txt", "C:/dir/file.txt", "file.txt"},
      {"\\tmp\\x\\", "/tmp/x", "x"},
      {"notes.txt", cwd + "/notes.txt", "notes.txt"},
      {"notes.txt/", cwd + "/notes.txt", "notes.txt"},
      {"notes.txt\\", cwd + "/notes.txt", "notes.txt"},
      // A relative path with a separator stays relative.
      {"a/b", "a/b", "b"},
      {"./a", "./a", "a"},
      {"..", cwd + "/..", ".."},
      {"/a/./b/../c", "/a/./b/../c", "c"},
      {"/a//b", "/a//b", "b"},
      {"~/x", "~/x", "x"},
      {"/Users", "/Users", "Users"},
      // The root folder names itself.
      {"/", "/", ""},
      {"//", "/", ""},
      {"\\", "/", ""},
      {"caf\xC3\xA9 \xE2\x82\xAC", cwd + "/caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Value n = node(c.in);
    EXPECT_EQ(c.path, text(n, "path"));
    EXPECT_EQ(c.leaf, text(n, "leafName"));
  }
}

TEST_F(OpenNodeTest, MissingPathGivesANodeAndCreatesNothing) {
  const std::string missing = at("missing/deeper");
  Value n = node(missing);
  EXPECT_EQ(missing, text(n, "path"));
  EXPECT_FALSE(flag(n, "exists"));
  EXPECT_FALSE(flag(n, "isDir"));
  EXPECT_FALSE(flag(n, "isReadable"));
  EXPECT_TRUE(texttree::listNames(m_dir.path()).empty());
}

TEST_F(OpenNodeTest, ArgumentsBeyondThePathAreIgnored) {
  CallResult r = call("openNode", {Value(at("a")), Value(5), Value::null()});
  ASSERT_TRUE(r.ok) << r.exception;
  EXPECT_EQ(at("a"), text(r.value, "path"));
}

TEST_F(OpenNodeTest, ReportsANodeTheBrowserDidNotMake) {
  testbrowser::Host::get().failAt(testbrowser::Fault::CreateObject, 1);
  EXPECT_TRUE(
      failsWith(call("openNode", {Value(at("a"))}), "openNode: Can not create node object"));
}

}  // namespace
}  // namespace kvfiles
