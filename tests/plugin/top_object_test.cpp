// Both deliverables' top objects as page script sees them: which names are
// methods and properties, and the answers of the operations they do not have.
#include <vector>

#include "plugin_test_support.h"

namespace {

using plugintest::PluginFile;
using testbrowser::Host;

struct NameCase {
  const char* name;
  bool method;
  bool property;
};

struct TopObjectCase {
  PluginFile file;
  std::vector<NameCase> names;
};

void PrintTo(const TopObjectCase& c, std::ostream* out) { *out << c.file.label; }

// No property at all, not even the method names.
std::vector<NameCase> fileAccessNames() {
  return {{"openNode", true, false},      {"readTextFile", true, false},
          {"writeTextFile", true, false}, {"appendTextFile", true, false},
          {"getNodesInDir", true, false}, {"getDefaultDir", true, false},
          {"makeDirectory", true, false}, {"exists", false, false},
          {"initServer", false, false},   {"errorCode", false, false}};
}

class TopObjectTest : public ::testing::TestWithParam<TopObjectCase> {
 protected:
  void SetUp() override {
    m_library = plugintest::loadPlugin(GetParam().file);
    ASSERT_TRUE(m_library);
    m_instance = std::make_unique<testbrowser::Instance>(*m_library, GetParam().file.mimeType);
    m_top = m_instance->scriptable();
    ASSERT_NE(nullptr, m_top);
    Host::get().clearException();
  }
  void TearDown() override {
    m_instance.reset();
    m_library.reset();
    plugintest::expectNoLeaks();
  }

  static NPIdentifier id(const char* name) {
    return Host::get().functions()->getstringidentifier(name);
  }

  std::unique_ptr<testbrowser::Library> m_library;
  std::unique_ptr<testbrowser::Instance> m_instance;
  NPObject* m_top = nullptr;
};

TEST_P(TopObjectTest, AnswersHasMethodAndHasPropertyByName) {
  for (const NameCase& c : GetParam().names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.method, testbrowser::hasMethod(m_top, c.name));
    EXPECT_EQ(c.property, testbrowser::hasProperty(m_top, c.name));
  }
}

TEST_P(TopObjectTest, UnknownMethodAnswersFalseWithoutException) {
  NPVariant result;
  VOID_TO_NPVARIANT(result);
  EXPECT_FALSE(m_top->_class->invoke(m_top, id("noSuchMethod"), nullptr, 0, &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
  EXPECT_FALSE(Host::get().exceptionPending());
}

TEST_P(TopObjectTest, UnknownPropertyReadsAsVoid) {
  // Asked although HasProperty said no, as a browser may.
  NPVariant result;
  INT32_TO_NPVARIANT(7, result);
  EXPECT_TRUE(m_top->_class->getProperty(m_top, id("noSuchProperty"), &result));
  EXPECT_EQ(NPVariantType_Void, result.type);
}

TEST_P(TopObjectTest, OperationsItDoesNotHaveAnswerFalse) {
  NPObject* top = m_top;
  NPClass* cls = top->_class;
  EXPECT_EQ(3u, cls->structVersion);

  auto callDefault = testbrowser::invokeDefault(top);
  EXPECT_FALSE(callDefault.ok);
  auto made = testbrowser::construct(top);
  EXPECT_FALSE(made.ok);
  EXPECT_FALSE(made.threw);

  NPVariant value;
  INT32_TO_NPVARIANT(5, value);
  EXPECT_FALSE(cls->setProperty(top, id("errorCode"), &value));
  EXPECT_FALSE(cls->setProperty(top, id("anything"), &value));
  EXPECT_FALSE(cls->removeProperty(top, id("errorCode")));

  NPIdentifier* names = nullptr;
  uint32_t count = 0;
  EXPECT_FALSE(cls->enumerate(top, &names, &count));
  EXPECT_EQ(nullptr, names);
  EXPECT_EQ(0u, count);
}

TEST_P(TopObjectTest, InvalidateLeavesTheObjectAnswering) {
  m_top->_class->invalidate(m_top);
  const NameCase& first = GetParam().names.front();
  EXPECT_EQ(first.method, testbrowser::hasMethod(m_top, first.name));
}

INSTANTIATE_TEST_SUITE_P(Plugins, TopObjectTest,
                         ::testing::Values(TopObjectCase{plugintest::kvscriptFile(),
                                                         {{"initServer", true, false},
                                                          {"stopServer", true, false},
                                                          {"queryForCommands", true, false},
                                                          {"setCommandResult", true, false},
                                                          {"setCommandListener", true, false},
                                                          {"errorCode", false, true},
                                                          {"errorDescription", false, true},
                                                          {"browserProcessId", false, true},
                                                          {"InitServer", false, false},
                                                          {"openNode", false, false},
                                                          {"", false, false}}},
                                           TopObjectCase{plugintest::kvfilesFile(),
                                                         fileAccessNames()},
                                           TopObjectCase{plugintest::kvfilesMacosFile(),
                                                         fileAccessNames()}),
                         [](const auto& info) { return std::string(info.param.file.label); });

}  // namespace
