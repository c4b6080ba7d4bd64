#include <windows.h>

#include "host/loader.h"

namespace testbrowser {
namespace loader {

namespace {

std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));  // without the terminator
  return wide;
}

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return message;
}

}  // namespace

void* open(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryW(widen(path).c_str());
  if (!module && error) *error = systemMessage(GetLastError());
  return module;
}

void* symbol(void* handle, const char* name) {
  if (!handle) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void close(void* handle) {
  if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

const void* moduleOf(const void* address) {
  HMODULE module = nullptr;
  // A module's handle is its base address; the count is left as it is.
  if (!address || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                          GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}

bool isLoaded(const std::string& path) { return GetModuleHandleW(widen(path).c_str()) != nullptr; }

}  // namespace loader
}  // namespace testbrowser
