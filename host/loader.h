// The platform's way of loading a library: dlopen on POSIX (loader_posix.cpp),
// LoadLibrary on Windows (loader_win.cpp beside it). Nothing else in the test
// browser touches the dynamic loader.
#pragma once

#include <string>

namespace testbrowser {
namespace loader {

// Null on failure, with the loader's message in *error.
void* open(const std::string& path, std::string* error);
void* symbol(void* handle, const char* name);
void close(void* handle);
// The base address of the loaded module holding the address, or null.
const void* moduleOf(const void* address);
// Whether the library at path is still mapped in the process.
bool isLoaded(const std::string& path);

}  // namespace loader
}  // namespace testbrowser
