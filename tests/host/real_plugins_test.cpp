// The product's plug-ins load, register, hand out their top objects and
// unload without leaks in the test browser, each with its platform's binding.
#include <dlfcn.h>

#include <ostream>
#include <string>
#include <vector>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using testbrowser::Library;

struct Plugin {
  const char* label;
  const char* path;
  Library::Convention convention;
  const char* mimeDescription;
  const char* mimeType;
  const char* name;
  const char* description;
  std::vector<std::string> methods;
  std::vector<std::string> properties;
};

// Names the case in test output instead of its bytes.
void PrintTo(const Plugin& c, std::ostream* os) { *os << c.label; }

const std::vector<std::string> kAllNames = {
    "initServer",       "stopServer",       "queryForCommands", "setCommandResult", "errorCode",
    "errorDescription", "browserProcessId", "openNode",         "readTextFile",     "writeTextFile",
    "appendTextFile",   "getNodesInDir",    "getDefaultDir",    "makeDirectory",    "toString",
    "setCommandListener"};

const Plugin kPlugins[] = {
    {"kvscript",
     KV_KVSCRIPT_PATH,
     Library::Convention::Linux,
     "application/x-korvel-si-plugin::Korvel Scripting Interface Plugin",
     "application/x-korvel-si-plugin",
     "Korvel SI",
     "Korvel Scripting Interface Plugin",
     {"initServer", "stopServer", "queryForCommands", "setCommandResult", "setCommandListener"},
     {"errorCode", "errorDescription", "browserProcessId"}},
    {"kvfiles",
     KV_KVFILES_PATH,
     Library::Convention::Linux,
     "application/x-korvel-plugin::Korvel Plugin",
     "application/x-korvel-plugin",
     "Korvel",
     "Korvel Plugin",
     {"openNode", "readTextFile", "writeTextFile", "appendTextFile", "getNodesInDir",
      "getDefaultDir", "makeDirectory"},
     {}},
    {"kvfiles_macos",
     KV_KVFILES_MACOS_PATH,
     Library::Convention::MacOS,
     "application/x-korvel-plugin::Korvel Plugin",
     "application/x-korvel-plugin",
     "Korvel",
     "Korvel Plugin",
     {"openNode", "readTextFile", "writeTextFile", "appendTextFile", "getNodesInDir",
      "getDefaultDir", "makeDirectory"},
     {}},
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

class RealPluginTest : public HostTest, public ::testing::WithParamInterface<Plugin> {};

TEST_P(RealPluginTest, LoadsRegistersHandsOutItsTopObjectAndUnloadsClean) {
  const Plugin& p = GetParam();
  {
    auto library = loadLibrary(p.path);
    ASSERT_TRUE(library);
    EXPECT_EQ(p.convention, library->convention());
    EXPECT_EQ(p.mimeDescription, library->mimeDescription());
    // Registration reads the name and description without an instance.
    EXPECT_EQ(p.name, library->name());
    EXPECT_EQ(p.description, library->description());

    testbrowser::Instance instance(*library, p.mimeType);
    ASSERT_EQ(NPERR_NO_ERROR, instance.newError());
    EXPECT_TRUE(instance.windowless());
    EXPECT_EQ(p.name, instance.stringValue(NPPVpluginNameString));
    EXPECT_EQ(p.description, instance.stringValue(NPPVpluginDescriptionString));
    EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow(false));
    EXPECT_EQ(NPERR_NO_ERROR, instance.setWindow(true));
    NPObject* top = instance.scriptable();
    ASSERT_NE(nullptr, top);
    for (const std::string& name : kAllNames) {
      SCOPED_TRACE(name);
      EXPECT_EQ(contains(p.methods, name), testbrowser::hasMethod(top, name));
      EXPECT_EQ(contains(p.properties, name), testbrowser::hasProperty(top, name));
    }
  }
  void* handle = dlopen(p.path, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(nullptr, handle) << "still mapped after unload";
  if (handle) dlclose(handle);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, RealPluginTest, ::testing::ValuesIn(kPlugins),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace hosttest
