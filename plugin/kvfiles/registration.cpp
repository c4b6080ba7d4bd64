// What the file-access plug-in registers with the browser.
#include "plugin/cplugin.h"

const char* CPlugin::GetMIMEDescription() { return "application/x-korvel-plugin::Korvel Plugin"; }

const char* CPlugin::GetNameString() { return "Korvel"; }

const char* CPlugin::GetPluginDescriptionString() { return "Korvel Plugin"; }
