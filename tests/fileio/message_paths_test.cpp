// Paths reach the messages as text: printf directives in a file name must be
// neither expanded nor able to read or write through the format.
#include <sys/stat.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

class MessagePathsTest : public KvfilesTest {};

TEST_F(MessagePathsTest, PrintfDirectivesInPathsStayAsWritten) {
  // %n would make a formatter write through a pointer it does not have.
  const std::string dir = at("100%s %n%x");
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0777));
  const std::string missing = dir + "/m%d", deeper = dir + "/no%p/x";
  texttree::writeBytes(dir + "/ro%n", "r");
  ASSERT_EQ(0, ::chmod((dir + "/ro%n").c_str(), 0444));
  Value writable = pageObject({{"path", Value(deeper)},
                               {"exists", Value(false)},
                               {"isDir", Value(false)},
                               {"isWritable", Value(true)}});
  struct Case {
    const char* what;
    std::string operation;  // a facade method, or "node:<method>" on the node of `on`
    std::string on;
    std::vector<Value> args;
    std::string message;
  };
  const Case cases[] = {
      {"read",
       "readTextFile",
       "",
       {node(missing)},
       "readTextFile: File " + missing + " does not exists"},
      {"list",
       "getNodesInDir",
       "",
       {node(missing)},
       "getNodesInDir: Node " + missing + " does not exists"},
      {"make",
       "makeDirectory",
       "",
       {node(deeper)},
       "makeDirectory: Can not make directory " + deeper + ", error: 2"},
      {"write",
       "writeTextFile",
       "",
       {writable, Value("t")},
       "writeTextFile: Can not open file " + deeper + " for writing"},
      {"copy a file",
       "node:copyTo",
       missing,
       {node(dir + "/c%s")},
       "NodeObject::copyTo: Can not open file " + missing + " for reading"},
      {"copy a tree",
       "node:copyTo",
       dir,
       {node(at("none%s/c"))},
       "copyTo: Can not make directory " + at("none%s/c") + ", error: 2"},
      {"move",
       "node:moveTo",
       missing,
       {node(dir + "/to%s")},
       "NodeObject::moveTo: Can not move node " + missing + " to " + dir + "/to%s"},
      {"remove",
       "node:remove",
       dir + "/ro%n",
       {},
       "NodeObject::remove: not enough permissions to remove " + dir + "/ro%n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string nodePrefix = "node:";
    CallResult r = c.operation.compare(0, nodePrefix.size(), nodePrefix) == 0
                       ? testbrowser::invoke(node(c.on).asObject(),
                                             c.operation.substr(nodePrefix.size()), c.args)
                       : call(c.operation, c.args);
    EXPECT_TRUE(failsWith(r, c.message));
    EXPECT_NE(std::string::npos, log().find("Error: " + c.message + "\n"));
  }
}

}  // namespace
}  // namespace kvfiles
