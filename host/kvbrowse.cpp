// kvbrowse LIB...: loads each plug-in library as a browser does, prints what
// it registers and which of the known script names its top object answers,
// then tears everything down and prints the leak report. Exits non-zero on
// any failure or leak.
#include <cstdio>
#include <memory>
#include <string>

#include "host/test_browser.h"

namespace {

using testbrowser::Host;
using testbrowser::Instance;
using testbrowser::Library;

// The script names of both plug-ins' top objects.
const char* const kKnownNames[] = {
    "initServer",       "stopServer",       "queryForCommands", "setCommandResult", "errorCode",
    "errorDescription", "browserProcessId", "openNode",         "readTextFile",     "writeTextFile",
    "appendTextFile",   "getNodesInDir",    "getDefaultDir",    "makeDirectory",
};

// The first MIME type of an NPAPI description "type:extensions:description;...".
std::string firstMimeType(const std::string& description) {
  return description.substr(0, description.find_first_of(":;"));
}

bool browse(const std::string& path) {
  // Before loading: the plug-in may write its own lines while it binds.
  std::printf("%s\n", path.c_str());
  std::fflush(stdout);
  std::string error;
  std::unique_ptr<Library> library = Library::load(path, &error);
  if (!library) {
    std::printf("  %s\n", error.c_str());
    return false;
  }
  bool ok = true;
  std::printf("  binding:      %s\n",
              library->convention() == Library::Convention::MacOS ? "macOS" : "Linux");
  std::printf("  MIME:         %s\n", library->mimeDescription().c_str());
  std::printf("  name:         %s\n", library->name().c_str());
  std::printf("  description:  %s\n", library->description().c_str());
  {
    std::string mimeType = firstMimeType(library->mimeDescription());
    Instance instance(*library, mimeType);
    if (instance.newError() != NPERR_NO_ERROR) {
      std::printf("  NPP_New answered %d\n", instance.newError());
      return false;
    }
    std::printf("  instance name:        %s\n", instance.stringValue(NPPVpluginNameString).c_str());
    std::printf("  instance description: %s\n",
                instance.stringValue(NPPVpluginDescriptionString).c_str());
    NPError windowError = instance.setWindow(true);
    if (windowError != NPERR_NO_ERROR) {
      std::printf("  NPP_SetWindow answered %d\n", windowError);
      ok = false;
    }
    NPObject* top = instance.scriptable();
    if (!top) {
      std::printf("  no scriptable object\n");
      return false;
    }
    std::string methods, properties;
    for (const char* name : kKnownNames) {
      if (testbrowser::hasMethod(top, name)) methods += std::string(" ") + name;
      if (testbrowser::hasProperty(top, name)) properties += std::string(" ") + name;
    }
    std::printf("  methods:     %s\n", methods.empty() ? " (none)" : methods.c_str());
    std::printf("  properties:  %s\n", properties.empty() ? " (none)" : properties.c_str());
  }
  library.reset();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LIBRARY...\n", argv[0]);
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = browse(argv[i]) && ok;
  testbrowser::LeakReport report = Host::get().ledger();
  std::printf("leaks: %s\n", report.describe().c_str());
  return ok && report.clean() ? 0 : 1;
}
