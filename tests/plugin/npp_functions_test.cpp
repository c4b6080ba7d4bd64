// The plug-in functions through the table the plug-in handed out: the
// answers for a missing instance, for an instance without CPlugin, and for
// a live instance.
#include <cstring>
#include <functional>

#include "plugin_test_support.h"

namespace {

using plugintest::PluginFile;

class NppFunctionsTest : public ::testing::TestWithParam<PluginFile> {
 protected:
  void SetUp() override {
    m_library = plugintest::loadPlugin(GetParam());
    ASSERT_TRUE(m_library);
    // The raw table: every entry the plug-in wrote, whatever its size says.
    m_funcs = m_library->rawPluginFuncs();
  }
  void TearDown() override {
    m_library.reset();
    plugintest::expectNoLeaks();
  }

  std::unique_ptr<testbrowser::Library> m_library;
  NPPluginFuncs m_funcs{};
};

struct GateCase {
  const char* label;
  std::function<int(const NPPluginFuncs&, NPP)> call;
  int missingInstance;  // the answer for a null NPP
  int withoutPlugin;    // the answer for an NPP whose pdata is null
};

TEST_P(NppFunctionsTest, GuardsMissingInstancesAndInstancesWithoutPlugin) {
  NPWindow window{};
  NPStream stream{};
  char buffer[16] = {};
  const GateCase cases[] = {
      {"NPP_New",
       [](const NPPluginFuncs& f, NPP npp) {
         char mime[] = "application/x-test";
         NPError e = f.newp(mime, npp, NP_EMBED, 0, nullptr, nullptr, nullptr);
         // A created CPlugin is torn down again at once; the browser then
         // discards the private data, which NPP_Destroy leaves as it was.
         if (npp && e == NPERR_NO_ERROR) {
           EXPECT_NE(nullptr, npp->pdata);
           f.destroy(npp, nullptr);
           npp->pdata = nullptr;
         }
         return e;
       },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR},
      {"NPP_Destroy", [](const NPPluginFuncs& f, NPP npp) { return f.destroy(npp, nullptr); },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR},
      {"NPP_SetWindow", [&](const NPPluginFuncs& f, NPP npp) { return f.setwindow(npp, &window); },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_GENERIC_ERROR},
      {"NPP_GetValue name",
       [](const NPPluginFuncs& f, NPP npp) {
         const char* name = nullptr;
         return f.getvalue(npp, NPPVpluginNameString, &name);
       },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_GENERIC_ERROR},
      {"NPP_GetValue scriptable",
       [](const NPPluginFuncs& f, NPP npp) {
         NPObject* object = nullptr;
         return f.getvalue(npp, NPPVpluginScriptableNPObject, &object);
       },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_GENERIC_ERROR},
      {"NPP_NewStream",
       [&](const NPPluginFuncs& f, NPP npp) {
         char mime[] = "text/plain";
         uint16_t type = NP_ASFILE;
         NPError e = f.newstream(npp, mime, &stream, false, &type);
         EXPECT_EQ(NP_ASFILE, type) << "the stream type is the browser's";
         return e;
       },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR},
      {"NPP_DestroyStream",
       [&](const NPPluginFuncs& f, NPP npp) { return f.destroystream(npp, &stream, NPRES_DONE); },
       NPERR_INVALID_INSTANCE_ERROR, NPERR_NO_ERROR},
      {"NPP_WriteReady",
       [&](const NPPluginFuncs& f, NPP npp) { return f.writeready(npp, &stream); }, 2, 0x0FFFFFFF},
      {"NPP_Write",
       [&](const NPPluginFuncs& f, NPP npp) { return f.write(npp, &stream, 0, 1000, buffer); }, 2,
       1000},
  };
  NPP_t orphan{};  // an instance the plug-in never saw: pdata is null
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.missingInstance, c.call(m_funcs, nullptr));
    EXPECT_EQ(c.withoutPlugin, c.call(m_funcs, &orphan));
    EXPECT_EQ(nullptr, orphan.pdata);
  }
}

TEST_P(NppFunctionsTest, SetWindowInitialisesOnlyWithANativeHandle) {
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
  NPWindow record{};
  EXPECT_EQ(NPERR_GENERIC_ERROR, m_funcs.setwindow(instance.npp(), nullptr));
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setwindow(instance.npp(), &record));
  EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow(false));
  EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow(true));
  // Once initialised, later records change nothing and still succeed.
  EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow(true));
  EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setwindow(instance.npp(), &record));
}

TEST_P(NppFunctionsTest, GetValueAnswersOnlyItsThreeVariables) {
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
  const NPPVariable refused[] = {NPPVpluginNeedsXEmbed, NPPVpluginWindowBool,
                                 NPPVpluginTransparentBool, NPPVpluginScriptableInstance,
                                 NPPVformValue};
  for (NPPVariable variable : refused) {
    SCOPED_TRACE(static_cast<int>(variable));
    void* const untouched = &instance;
    void* value = untouched;
    EXPECT_EQ(NPERR_GENERIC_ERROR, m_funcs.getvalue(instance.npp(), variable, &value));
    EXPECT_EQ(untouched, value);
  }
}

TEST_P(NppFunctionsTest, SetValueHandleEventAndNotificationsChangeNothing) {
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
  NPP_t orphan{};
  NPP npp = instance.npp();
  if (m_funcs.setvalue) {
    NPBool value = true;
    EXPECT_EQ(NPERR_INVALID_INSTANCE_ERROR, m_funcs.setvalue(nullptr, NPNVprivateModeBool, &value));
    EXPECT_EQ(NPERR_NO_ERROR, m_funcs.setvalue(npp, NPNVprivateModeBool, &value));
  }
  if (m_funcs.event) {
    int event = 0;
    EXPECT_EQ(0, m_funcs.event(nullptr, &event));
    EXPECT_EQ(0, m_funcs.event(&orphan, &event));
    EXPECT_EQ(0, m_funcs.event(npp, &event));
  }
  NPStream stream{};
  m_funcs.asfile(npp, &stream, "/nonexistent");
  m_funcs.asfile(nullptr, &stream, "/nonexistent");
  m_funcs.print(npp, nullptr);
  m_funcs.print(nullptr, nullptr);
  m_funcs.urlnotify(npp, "http://localhost/", NPRES_DONE, nullptr);
  m_funcs.urlnotify(nullptr, "http://localhost/", NPRES_DONE, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Plugins, NppFunctionsTest,
                         ::testing::Values(plugintest::kvscriptFile(), plugintest::kvfilesFile(),
                                           plugintest::kvfilesMacosFile()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
