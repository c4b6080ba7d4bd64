#include <windows.h>

#include <winternl.h>

#include <string>

#include "tests/support/open_descriptors.h"

namespace testsupport {

// What a connection holds on Windows: socket and thread handles. A thread
// handle that is never closed, or a socket left open, shows here; handles of
// other kinds that the runtime or Wine make on first use do not. Counted by
// probing, since Wine's GetProcessHandleCount answers 0; handle values are
// given lowest free first, so the table ends where a long run of misses
// begins.
int openDescriptorCount() {
  typedef LONG(WINAPI * QueryObject)(HANDLE, int, void*, ULONG, ULONG*);
  static const QueryObject query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
  const int kObjectTypeInformation = 2;
  const ULONG_PTR kStep = 4;
  const int kMissesAtTheEnd = 256;
  int count = 0;
  int misses = 0;
  for (ULONG_PTR value = kStep; misses < kMissesAtTheEnd; value += kStep) {
    HANDLE handle = reinterpret_cast<HANDLE>(value);
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags)) {
      ++misses;
      continue;
    }
    misses = 0;
    int type = 0;
    int length = sizeof type;
    if (getsockopt(reinterpret_cast<SOCKET>(handle), SOL_SOCKET, SO_TYPE,
                   reinterpret_cast<char*>(&type), &length) == 0) {
      ++count;
      continue;
    }
    alignas(8) unsigned char info[512] = {};
    if (query && query(handle, kObjectTypeInformation, info, sizeof info, nullptr) >= 0) {
      const UNICODE_STRING* name = reinterpret_cast<const UNICODE_STRING*>(info);
      // Handles to the calling thread itself are the thread libraries' own
      // records of it (one per runtime copy, made on first use), never a
      // server's.
      if (std::wstring(name->Buffer, name->Length / sizeof(wchar_t)) == L"Thread" &&
          GetThreadId(handle) != GetCurrentThreadId())
        ++count;
    }
  }
  return count;
}

}  // namespace testsupport
