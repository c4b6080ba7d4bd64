// The extension's four default folders: a folder the user chose is stored in
// the page's localStorage; otherwise it lies under "Korvel" in the home folder.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <string>

struct DefaultDir {
  const char* argument;    // what page script passes to getDefaultDir
  const char* storageKey;  // the localStorage key of the user's choice
  const char* folderName;  // under the product folder; empty: the product folder itself
};

// The entry for an argument, compared exactly (case counts); null if none.
const DefaultDir* findDefaultDir(const std::string& argument);

// The stored folder path, or empty when there is none to use: no storage, a
// failed read, a missing key, a value that is not a string, an empty string,
// or one with a NUL byte. Every value read is released.
std::string storedDirPath(NPP npp, NPObject* window, const char* storageKey);

// HOME (empty when unset), "/Korvel/", then the folder name.
std::string fallbackDirPath(const DefaultDir& dir);
