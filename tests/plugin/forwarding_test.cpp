// Each name of a top object reaches the facade operation of the same name:
// a refused argument comes back as that operation's own exception (with the
// answer true and a void result), and the operations that need no argument
// answer as their own.
#include <unistd.h>

#include "plugin_test_support.h"

namespace {

using plugintest::PluginFile;

struct ForwardCase {
  const char* method;
  std::vector<testbrowser::Value> args;
  bool ok;
  const char* exceptionPrefix;  // null: no exception
};

struct ForwardSuite {
  PluginFile file;
  std::vector<ForwardCase> cases;
};

void PrintTo(const ForwardSuite& s, std::ostream* out) { *out << s.file.label; }

std::vector<ForwardCase> fileAccessCases() {
  return {{"openNode", {testbrowser::Value(true)}, true, "openNode:"},
          {"readTextFile", {testbrowser::Value(true)}, true, "readTextFile:"},
          {"writeTextFile", {testbrowser::Value(true)}, true, "writeTextFile:"},
          {"appendTextFile", {testbrowser::Value(true)}, true, "appendTextFile:"},
          {"getNodesInDir", {testbrowser::Value(true)}, true, "getNodesInDir:"},
          {"getDefaultDir", {testbrowser::Value(true)}, true, "getDefaultDir:"},
          {"makeDirectory", {testbrowser::Value(true)}, true, "makeDirectory:"}};
}

class ForwardingTest : public ::testing::TestWithParam<ForwardSuite> {};

TEST_P(ForwardingTest, MethodsReachTheirOwnFacadeOperation) {
  {
    auto library = plugintest::loadPlugin(GetParam().file);
    ASSERT_TRUE(library);
    testbrowser::Instance instance(*library, GetParam().file.mimeType);
    NPObject* top = instance.scriptable();
    ASSERT_NE(nullptr, top);
    for (const ForwardCase& c : GetParam().cases) {
      SCOPED_TRACE(c.method);
      testbrowser::CallResult r = testbrowser::invoke(top, c.method, c.args);
      EXPECT_EQ(c.ok, r.ok);
      EXPECT_EQ(c.exceptionPrefix != nullptr, r.threw) << r.exception;
      if (c.exceptionPrefix) {
        EXPECT_EQ(0u, r.exception.rfind(c.exceptionPrefix, 0)) << r.exception;
      }
    }
  }
  plugintest::expectNoLeaks();
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, ForwardingTest,
    ::testing::Values(
        ForwardSuite{plugintest::kvscriptFile(),
                     // Without a running server the last two answer false silently.
                     {{"initServer", {testbrowser::Value(true)}, true, "KorvelSI::initServer()"},
                      {"stopServer", {}, true, nullptr},
                      {"queryForCommands", {}, false, nullptr},
                      {"setCommandResult", {}, false, nullptr}}},
        ForwardSuite{plugintest::kvfilesFile(), fileAccessCases()},
        ForwardSuite{plugintest::kvfilesMacosFile(), fileAccessCases()}),
    [](const auto& info) { return std::string(info.param.file.label); });

TEST(PropertyForwardingTest, PropertiesReachTheirOwnFacadeOperation) {
  {
    auto library = plugintest::loadPlugin(plugintest::kvscriptFile());
    ASSERT_TRUE(library);
    testbrowser::Instance instance(*library, plugintest::kvscriptFile().mimeType);
    NPObject* top = instance.scriptable();
    ASSERT_NE(nullptr, top);
    testbrowser::CallResult pid = testbrowser::getProperty(top, "browserProcessId");
    ASSERT_TRUE(pid.ok);
    ASSERT_TRUE(pid.value.isInt());
    EXPECT_EQ(static_cast<int32_t>(getpid()), pid.value.asInt());
    testbrowser::CallResult code = testbrowser::getProperty(top, "errorCode");
    ASSERT_TRUE(code.ok);
    EXPECT_TRUE(code.value.isInt());
    testbrowser::CallResult description = testbrowser::getProperty(top, "errorDescription");
    ASSERT_TRUE(description.ok);
    EXPECT_TRUE(description.value.isString());
  }
  plugintest::expectNoLeaks();
}

}  // namespace
