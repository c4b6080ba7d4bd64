// Node arguments: any script object with the properties "exists", "path" and
// "isDir". They are read only through their properties, so a NodeObject and a
// plain page-script object serve alike.
//
// The property readers raise "Could not get property %s" when a read fails,
// and then throw a std::string for the log. A value of the wrong type (a
// "path" that is no string, a flag that is no boolean) counts as a failed
// read: it is never used as text or as a flag. Whoever calls a reader catches
// the throw; the four facade methods with several reads in a row use
// runNodeChecks, everyone else catches it and answers false.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstdint>
#include <string>

#include "plugin/log.h"

// The first argument's object when it has the three properties (borrowed, no
// reference added); otherwise raises "<method>: Expecting node object as
// argument" with the instance and answers null.
NPObject* acceptNodeArgument(NPP npp, const NPVariant* args, uint32_t argCount,
                             const std::string& method);

// The property's text, every byte of it.
std::string get_str_property(NPP npp, NPObject* object, const char* name);

// The property's boolean.
bool get_bool_property(NPP npp, NPObject* object, const char* name);

// The node argument's "path" through get_str_property. A text with a NUL
// byte would name a different item than the one page script meant, so it is
// refused with "<method>: Expecting node object as argument" and a throw, as
// a failed read.
std::string get_path_property(NPP npp, NPObject* object, const std::string& method);

// The handler convention: runs checks (a callable answering bool) and answers
// what it answers. A thrown std::string is logged as "Exception caught [%s]",
// anything else as "Unknown exception caught"; both answer false, and the
// script exception that the failing read raised stands.
template <typename Checks>
bool runNodeChecks(Checks&& checks) noexcept {
  try {
    return checks();
  } catch (const std::string& text) {
    __logerr("Exception caught [%s]", text.c_str());
  } catch (...) {
    __logerr("Unknown exception caught");
  }
  return false;
}
