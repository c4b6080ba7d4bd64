// Page script's localStorage over LocalStorage: getItem, setItem,
// removeItem, clear, key, length, and entries read and written as
// properties, as in a browser. Values are stored as strings.
#pragma once

#include <jsapi.h>

#include <string>

namespace kvhost {

class LocalStorage;

bool defineLocalStorage(JSContext* cx, JS::HandleObject global, LocalStorage& storage);

// Entries from a JSON object; values that are not strings are stored as
// String(value) would give them. False with a message on failure.
bool loadStorageFile(JSContext* cx, const std::string& path, LocalStorage& storage,
                     std::string* error);

}  // namespace kvhost
