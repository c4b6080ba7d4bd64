#include "plugin/library_pin.h"

#include <windows.h>

#include <mutex>

namespace {
bool g_pinned = false;
std::once_flag g_once;
}  // namespace

bool pinThisLibrary() {
  std::call_once(g_once, [] {
    HMODULE module = nullptr;
    g_pinned = GetModuleHandleExW(
                   GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                   reinterpret_cast<LPCWSTR>(&pinThisLibrary), &module) != 0;
  });
  return g_pinned;
}
