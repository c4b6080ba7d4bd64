// Windows pipes: named pipes in byte mode with overlapped I/O. Every wait is
// one wait for the operation's event and the cancel channel's, so that a
// stop ends it at once. The cancel channel belongs to the server and
// outlives every pipe that watches it: a signal can never reach a pipe that
// was released already.
//
// Only the browser's account can reach an accepting pipe: its DACL holds the
// user's SID alone, remote clients are rejected, and the first-instance flag
// fails the create when someone else made the name first. A client pipe
// named in connection data must be in the local pipe namespace, is opened
// for identification only (the client cannot impersonate the browser's
// account) and must turn out to be a pipe.
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "log/log.h"
#include "server/pipe.h"

#ifndef PIPE_REJECT_REMOTE_CLIENTS
#define PIPE_REJECT_REMOTE_CLIENTS 0x00000008
#endif

struct pipe_cancel_t {
  HANDLE event;  // manual reset: once signalled, every later wait ends too
};

namespace {

const DWORD kBufferSize = 512;
const DWORD kBusyWaitSliceMs = 100;

// The shared server code reports errno; it carries the Windows error here.
int fail(DWORD error, int result = -1) {
  SetLastError(error);
  errno = static_cast<int>(error);
  return result;
}

std::wstring widen(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

// 0: no limit; negative: ten minutes; t: t seconds.
DWORD waitLimit(int timeout) {
  if (timeout == 0) return INFINITE;
  if (timeout < 0) return 600000;
  return static_cast<DWORD>(timeout) * 1000;
}

// One block holding the attributes, the descriptor, the DACL and a copy of
// the user's SID: released with one free.
struct SecurityBlock {
  SECURITY_ATTRIBUTES attributes;
  SECURITY_DESCRIPTOR descriptor;
  // The ACL and the SID follow.
};

SECURITY_ATTRIBUTES* buildUserOnlySecurity() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<unsigned char[]> user(new (std::nothrow) unsigned char[size ? size : 1]);
  BOOL got = user && GetTokenInformation(token, TokenUser, user.get(), size, &size);
  DWORD error = GetLastError();
  CloseHandle(token);
  if (!got) {
    SetLastError(error);
    return nullptr;
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid;
  DWORD sidLength = GetLengthSid(sid);
  DWORD aclLength = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sidLength;
  aclLength = (aclLength + 3) & ~3u;
  size_t total = sizeof(SecurityBlock) + aclLength + sidLength;
  void* memory = std::calloc(1, total);
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SecurityBlock* block = static_cast<SecurityBlock*>(memory);
  ACL* acl = reinterpret_cast<ACL*>(reinterpret_cast<unsigned char*>(block) + sizeof(SecurityBlock));
  PSID copy = reinterpret_cast<unsigned char*>(acl) + aclLength;
  if (!CopySid(sidLength, copy, sid) || !InitializeAcl(acl, aclLength, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, copy) ||
      !InitializeSecurityDescriptor(&block->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&block->descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorOwner(&block->descriptor, copy, FALSE)) {
    error = GetLastError();
    std::free(memory);
    SetLastError(error);
    return nullptr;
  }
  block->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
  block->attributes.lpSecurityDescriptor = &block->descriptor;
  block->attributes.bInheritHandle = FALSE;
  return &block->attributes;
}

void releaseSecurity(void* security) { std::free(security); }

__fullduplex_pipe_t* newRecord(HANDLE handle, pipe_cancel_t* cancel, void* security) {
  __fullduplex_pipe_t* pipe = new (std::nothrow) __fullduplex_pipe_t;
  if (!pipe) return nullptr;
  pipe->handle = handle;
  pipe->io_event = nullptr;
  pipe->cancel_event = cancel ? cancel->event : nullptr;
  pipe->write_cancel_event = nullptr;
  pipe->security = security;
  return pipe;
}

// The event an operation watches: writes may have one of their own.
HANDLE cancelEventOf(const __fullduplex_pipe_t* pipe, bool writing) {
  if (writing && pipe->write_cancel_event) return pipe->write_cancel_event;
  return pipe->cancel_event;
}

bool cancelled(const __fullduplex_pipe_t* pipe, bool writing = false) {
  HANDLE cancel = cancelEventOf(pipe, writing);
  return cancel && WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0;
}

// The outcome of the wait for a pending operation: the count moved, or -1
// (failure or cancel), or -3 (time-out). The messages name the operation.
int awaitPending(__fullduplex_pipe_t* pipe, OVERLAPPED* overlapped, int timeout,
                 const char* operation, DWORD* count, bool writing = false) {
  HANDLE handles[2] = {pipe->io_event, cancelEventOf(pipe, writing)};
  DWORD waited = WaitForMultipleObjects(handles[1] ? 2 : 1, handles, FALSE,
                                        waitLimit(timeout));
  if (waited == WAIT_OBJECT_0) {
    if (GetOverlappedResult(pipe->handle, overlapped, count, FALSE)) return 0;
    DWORD error = GetLastError();
    __loginf("%s: get data error %lu", operation, static_cast<unsigned long>(error));
    return fail(error);
  }
  // The buffer stays the caller's only once the system is done with it.
  CancelIoEx(pipe->handle, overlapped);
  DWORD ignored = 0;
  GetOverlappedResult(pipe->handle, overlapped, &ignored, TRUE);
  if (waited == WAIT_OBJECT_0 + 1) return fail(ERROR_BROKEN_PIPE);
  if (waited == WAIT_TIMEOUT) {
    __loginf("%s: timeout", operation);
    return fail(WAIT_TIMEOUT, -3);
  }
  DWORD error = GetLastError();
  __loginf("%s: wait error %lu", operation, static_cast<unsigned long>(error));
  return fail(error);
}

// Each operation has an event of its own, stored in the record while it
// runs: manual reset, initially signalled, as overlapped I/O expects.
class OperationEvent {
 public:
  explicit OperationEvent(__fullduplex_pipe_t* pipe) : m_pipe(pipe) {
    m_pipe->io_event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  }
  ~OperationEvent() {
    if (m_pipe->io_event) CloseHandle(m_pipe->io_event);
    m_pipe->io_event = nullptr;
  }
  OperationEvent(const OperationEvent&) = delete;
  OperationEvent& operator=(const OperationEvent&) = delete;
  bool ok() const { return m_pipe->io_event != nullptr; }

 private:
  __fullduplex_pipe_t* m_pipe;
};

bool inLocalPipeNamespace(const char* name) {
  static const char kPrefix[] = "\\\\.\\pipe\\";
  return _strnicmp(name, kPrefix, sizeof kPrefix - 1) == 0 && name[sizeof kPrefix - 1] != '\0';
}

}  // namespace

pipe_cancel_t* pipe_cancel_create() {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!event) {
    __logerr("pipe_cancel_create() CreateEvent failed, error %lu",
             static_cast<unsigned long>(GetLastError()));
    return nullptr;
  }
  pipe_cancel_t* cancel = new (std::nothrow) pipe_cancel_t{event};
  if (!cancel) CloseHandle(event);
  return cancel;
}

void pipe_cancel_signal(pipe_cancel_t* cancel) {
  if (cancel) SetEvent(cancel->event);
}

void pipe_cancel_close(pipe_cancel_t* cancel) {
  if (!cancel) return;
  CloseHandle(cancel->event);
  delete cancel;
}

__fullduplex_pipe_t* pipe_create(const char* name, pipe_cancel_t* cancel) {
  if (name == nullptr) {
    fail(ERROR_BAD_ARGUMENTS);
    return nullptr;
  }
  std::wstring wide = widen(name);
  SECURITY_ATTRIBUTES* security = buildUserOnlySecurity();
  if (!security) {
    DWORD error = GetLastError();
    __logerr("Can not build security attibutes, error %lu", static_cast<unsigned long>(error));
    fail(error);
    return nullptr;
  }
  HANDLE handle = CreateNamedPipeW(
      wide.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH |
          FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, security);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    releaseSecurity(security);
    __loginf("Could not create pipe %s, error = %lx", name, static_cast<unsigned long>(error));
    fail(error);
    return nullptr;
  }
  __fullduplex_pipe_t* pipe = newRecord(handle, cancel, security);
  if (!pipe) {
    CloseHandle(handle);
    releaseSecurity(security);
    fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return pipe;
}

__fullduplex_pipe_t* pipe_open(const char* name, pipe_cancel_t* cancel, int waitMs) {
  if (name == nullptr) {
    fail(ERROR_BAD_ARGUMENTS);
    return nullptr;
  }
  // Anything else (a file, a device, a share) the browser would read and
  // write on behalf of the client.
  if (!inLocalPipeNamespace(name)) {
    __loginf("Could not open pipe %s, error = %lx", name,
             static_cast<unsigned long>(ERROR_BAD_PATHNAME));
    fail(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  std::wstring wide = widen(name);
  HANDLE cancelEvent = cancel ? cancel->event : nullptr;
  const DWORD started = GetTickCount();
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (;;) {
    handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | FILE_FLAG_WRITE_THROUGH | SECURITY_SQOS_PRESENT |
                             SECURITY_IDENTIFICATION,
                         nullptr);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) break;
    // Every instance is busy: wait for a free one, in slices, so that a
    // stop is not held up for the whole wait.
    DWORD waited = GetTickCount() - started;
    if (waited >= static_cast<DWORD>(waitMs > 0 ? waitMs : 0)) break;
    if (cancelEvent && WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0) {
      SetLastError(ERROR_BROKEN_PIPE);
      break;
    }
    DWORD slice = static_cast<DWORD>(waitMs) - waited;
    if (slice > kBusyWaitSliceMs) slice = kBusyWaitSliceMs;
    if (!WaitNamedPipeW(wide.c_str(), slice) && GetLastError() != ERROR_SEM_TIMEOUT) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    __loginf("Could not open pipe %s, error = %lx", name, static_cast<unsigned long>(error));
    fail(error);
    return nullptr;
  }
  if (GetFileType(handle) != FILE_TYPE_PIPE) {
    CloseHandle(handle);
    __loginf("Could not open pipe %s, error = %lx", name,
             static_cast<unsigned long>(ERROR_BAD_PIPE));
    fail(ERROR_BAD_PIPE);
    return nullptr;
  }
  __fullduplex_pipe_t* pipe = newRecord(handle, cancel, nullptr);
  if (!pipe) {
    CloseHandle(handle);
    fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  return pipe;
}

int pipe_accept(__fullduplex_pipe_t* pipe, int timeout) {
  if (pipe == nullptr) return fail(ERROR_BAD_ARGUMENTS);
  if (cancelled(pipe)) return fail(ERROR_BROKEN_PIPE);
  OperationEvent event(pipe);
  if (!event.ok()) {
    DWORD error = GetLastError();
    __loginf("pipe_accept faild to create event, error %lu", static_cast<unsigned long>(error));
    return fail(error);
  }
  OVERLAPPED overlapped = {};
  overlapped.hEvent = pipe->io_event;
  if (ConnectNamedPipe(pipe->handle, &overlapped)) return 0;
  DWORD error = GetLastError();
  // The client came before the call; or it came, wrote its data and closed
  // again already (ERROR_NO_DATA): what it wrote is still there to read.
  if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) return 0;
  if (error == ERROR_IO_PENDING) {
    DWORD count = 0;
    return awaitPending(pipe, &overlapped, timeout, "pipe_accept", &count);
  }
  __loginf("pipe_accept: wait error %lu", static_cast<unsigned long>(error));
  return fail(error);
}

int pipe_read(__fullduplex_pipe_t* pipe, void* buffer, int size, int timeout) {
  if (pipe == nullptr || buffer == nullptr || size < 0) return fail(ERROR_BAD_ARGUMENTS);
  if (cancelled(pipe)) return fail(ERROR_BROKEN_PIPE);
  OperationEvent event(pipe);
  if (!event.ok()) {
    DWORD error = GetLastError();
    __loginf("pipe_read faild to create event, error %lu", static_cast<unsigned long>(error));
    return fail(error);
  }
  OVERLAPPED overlapped = {};
  overlapped.hEvent = pipe->io_event;
  DWORD count = 0;
  if (ReadFile(pipe->handle, buffer, static_cast<DWORD>(size), &count, &overlapped))
    return static_cast<int>(count);
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    int result = awaitPending(pipe, &overlapped, timeout, "pipe_read", &count);
    if (result == 0) return static_cast<int>(count);
    // The other side went while the read waited: the end of the stream.
    if (result == -1 && !cancelled(pipe) &&
        (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED))
      return 0;
    return result;
  }
  if (error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE) return 0;
  __loginf("pipe_read: read error %lu", static_cast<unsigned long>(error));
  return fail(error);
}

int pipe_write(__fullduplex_pipe_t* pipe, const void* buffer, int size, int timeout) {
  if (pipe == nullptr || buffer == nullptr || size < 0) return fail(ERROR_BAD_ARGUMENTS);
  if (cancelled(pipe, true)) return fail(ERROR_BROKEN_PIPE);
  OperationEvent event(pipe);
  if (!event.ok()) {
    DWORD error = GetLastError();
    __loginf("pipe_write faild to create event, error %lu", static_cast<unsigned long>(error));
    return fail(error);
  }
  OVERLAPPED overlapped = {};
  overlapped.hEvent = pipe->io_event;
  DWORD count = 0;
  if (WriteFile(pipe->handle, buffer, static_cast<DWORD>(size), &count, &overlapped))
    return static_cast<int>(count);
  DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING) {
    int result = awaitPending(pipe, &overlapped, timeout, "pipe_write", &count, true);
    return result == 0 ? static_cast<int>(count) : result;
  }
  __loginf("pipe_write: data write error %lu", static_cast<unsigned long>(error));
  return fail(error);
}

void pipe_watch_writes(__fullduplex_pipe_t* pipe, pipe_cancel_t* cancel) {
  pipe->write_cancel_event = cancel ? cancel->event : nullptr;
}

void pipe_remove(__fullduplex_pipe_t*) {
  // One instance serves one client: once its client has closed, nobody else
  // can join the connection data.
}

void pipe_close(__fullduplex_pipe_t* pipe) {
  if (pipe == nullptr) return;
  DWORD flags = 0;
  if (!GetNamedPipeInfo(pipe->handle, &flags, nullptr, nullptr, nullptr)) {
    __loginf("Could not get pipe info, error=%lu", static_cast<unsigned long>(GetLastError()));
    flags = 0;
  }
  if (flags & PIPE_SERVER_END) {
    // Nothing is written on a server-end pipe here, so the flush cannot wait
    // for a reader.
    if (!FlushFileBuffers(pipe->handle))
      __loginf("Could not flush pipe buffers before closing, error=%lu",
               static_cast<unsigned long>(GetLastError()));
    if (!DisconnectNamedPipe(pipe->handle))
      __loginf("Could not disconnect pipe, error=%lu", static_cast<unsigned long>(GetLastError()));
  }
  if (!CloseHandle(pipe->handle))
    __loginf("Could not close pipe, error=%lu", static_cast<unsigned long>(GetLastError()));
  else
    releaseSecurity(pipe->security);
  // The cancel event is the server's; only an operation's own event is ours.
  if (pipe->io_event && !CloseHandle(pipe->io_event))
    __loginf("Could not release pipe resources, error=%lu",
             static_cast<unsigned long>(GetLastError()));
  pipe->handle = INVALID_HANDLE_VALUE;
  pipe->io_event = nullptr;
  pipe->cancel_event = nullptr;
  pipe->write_cancel_event = nullptr;
  pipe->security = nullptr;
  delete pipe;
}
