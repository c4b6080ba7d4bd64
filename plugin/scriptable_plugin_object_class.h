// The top script object's table and allocate function. Each deliverable
// defines its own ScriptablePluginObject (plugin/kvscript, plugin/kvfiles);
// the frame reaches it only through these two names.
#pragma once

#include "plugin/scriptable_object_base.h"

KV_DECLARE_NPCLASS(ScriptablePluginObject);
