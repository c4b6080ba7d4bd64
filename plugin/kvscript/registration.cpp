// What the scripting-interface plug-in registers with the browser.
#include "plugin/cplugin.h"

const char* CPlugin::GetMIMEDescription() {
  return "application/x-korvel-si-plugin::Korvel Scripting Interface Plugin";
}

const char* CPlugin::GetNameString() { return "Korvel SI"; }

const char* CPlugin::GetPluginDescriptionString() { return "Korvel Scripting Interface Plugin"; }
