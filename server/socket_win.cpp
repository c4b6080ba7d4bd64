// Winsock 2.2. Windows does not wake a thread blocked in accept when its
// listening socket is shut down, and a blocked recv or send need not return
// either; so every socket has a cancel event, and every call that blocks
// waits on its own completion and on that event. socket_shutdown sets it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <map>
#include <memory>

#include "log/log.h"
#include "server/socket.h"

namespace {

class TableGuard {
 public:
  explicit TableGuard(SRWLOCK& lock) : m_lock(lock) { AcquireSRWLockExclusive(&m_lock); }
  ~TableGuard() { ReleaseSRWLockExclusive(&m_lock); }
  TableGuard(const TableGuard&) = delete;
  TableGuard& operator=(const TableGuard&) = delete;

 private:
  SRWLOCK& m_lock;
};

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

// The per-socket events. A call that waits holds a reference, so the events
// outlive a socket_close that races with it.
struct SocketEvents {
  SocketEvents()
      : cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        cancelReads(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        io(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~SocketEvents() {
    if (companion != INVALID_SOCKET) closesocket(companion);
    if (cancel) CloseHandle(cancel);
    if (cancelReads) CloseHandle(cancelReads);
    if (io) CloseHandle(io);
  }
  SocketEvents(const SocketEvents&) = delete;
  SocketEvents& operator=(const SocketEvents&) = delete;

  HANDLE cancel;  // manual reset: once set, every later call fails at once
  HANDLE cancelReads;  // the same for receiving only
  HANDLE io;      // completion of the one call in progress
  // A listening socket's [::1] twin, accepted from and closed with it.
  SOCKET companion = INVALID_SOCKET;
};

struct SocketTable {
  // A slim lock: the runtime's std::mutex keeps an event handle that a
  // static table would leak each time the library is unloaded.
  SRWLOCK lock = SRWLOCK_INIT;
  std::map<SOCKET, std::shared_ptr<SocketEvents>> events;  // guarded by lock
};

SocketTable& table() {
  static SocketTable sockets;
  return sockets;
}

void track(SOCKET socket) {
  auto events = std::make_shared<SocketEvents>();
  SocketTable& sockets = table();
  TableGuard guard(sockets.lock);
  sockets.events[socket] = std::move(events);
}

std::shared_ptr<SocketEvents> eventsOf(SOCKET socket) {
  SocketTable& sockets = table();
  TableGuard guard(sockets.lock);
  auto it = sockets.events.find(socket);
  return it == sockets.events.end() ? nullptr : it->second;
}

void untrack(SOCKET socket) {
  // Released after the lock: that closes a listening socket's twin.
  std::shared_ptr<SocketEvents> events;
  SocketTable& sockets = table();
  TableGuard guard(sockets.lock);
  auto it = sockets.events.find(socket);
  if (it == sockets.events.end()) return;
  events = std::move(it->second);
  sockets.events.erase(it);
}

// Accepts one waiting client of a listening socket and makes it an
// ordinary connection; INVALID_SOCKET with the error otherwise.
SOCKET acceptOne(SOCKET listening) {
  unsigned char address[128] = {};
  int length = sizeof address;
  SOCKET client = accept(listening, reinterpret_cast<sockaddr*>(address), &length);
  if (client == INVALID_SOCKET) return client;
  // An accepted socket inherits the event selection and non-blocking mode;
  // the connection is used with plain overlapped calls.
  WSAEventSelect(client, nullptr, 0);
  u_long blocking = 0;
  ioctlsocket(client, FIONBIO, &blocking);
  SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
  track(client);
  return client;
}

bool cancelled(const SocketEvents& events, bool sending = true) {
  if (WaitForSingleObject(events.cancel, 0) == WAIT_OBJECT_0) return true;
  return !sending && WaitForSingleObject(events.cancelReads, 0) == WAIT_OBJECT_0;
}

// Waits for the io event or the cancel event; true when the io completed.
// A receive also ends on the read-cancel event.
bool awaitCompletion(const SocketEvents& events, bool sending = true) {
  HANDLE handles[3] = {events.io, events.cancel, events.cancelReads};
  DWORD which = WaitForMultipleObjects(sending ? 2 : 3, handles, FALSE, INFINITE);
  return which == WAIT_OBJECT_0;
}

// One overlapped WSARecv or WSASend that the cancel event can end.
long transfer(SOCKET socket, char* bytes, size_t length, bool sending) {
  std::shared_ptr<SocketEvents> events = eventsOf(socket);
  if (!events || !events->io || !events->cancel || !events->cancelReads) {
    WSASetLastError(WSAENOTSOCK);
    return -1;
  }
  // Larger requests go in pieces; the caller sends the remainder.
  WSABUF buffer;
  buffer.buf = bytes;
  buffer.len = length > 0x7fffffff ? 0x7fffffff : static_cast<ULONG>(length);
  for (;;) {
    if (cancelled(*events, sending)) {
      WSASetLastError(WSAESHUTDOWN);
      return -1;
    }
    OVERLAPPED overlapped = {};
    ResetEvent(events->io);
    overlapped.hEvent = events->io;
    DWORD count = 0;
    DWORD flags = 0;
    int result = sending ? WSASend(socket, &buffer, 1, &count, 0, &overlapped, nullptr)
                         : WSARecv(socket, &buffer, 1, &count, &flags, &overlapped, nullptr);
    if (result == SOCKET_ERROR) {
      int error = WSAGetLastError();
      if (error == WSAEINTR) continue;
      if (error != WSA_IO_PENDING) return -1;
      if (!awaitCompletion(*events, sending)) {
        CancelIoEx(reinterpret_cast<HANDLE>(socket), &overlapped);
        // The buffer must not be released while the system may still write it.
        WSAGetOverlappedResult(socket, &overlapped, &count, TRUE, &flags);
        WSASetLastError(WSAESHUTDOWN);
        return -1;
      }
    }
    if (!WSAGetOverlappedResult(socket, &overlapped, &count, TRUE, &flags)) {
      if (WSAGetLastError() == WSAEINTR) continue;
      return -1;
    }
    return static_cast<long>(count);
  }
}

}  // namespace

void socket_library_start() {
  WSADATA data;
  int code = WSAStartup(MAKEWORD(2, 2), &data);
  if (code != 0) __logerr("WSAStartup failed with error: %d\n", code);
}

void socket_library_stop() { WSACleanup(); }

bool socket_valid(socket_t socket) { return socket != INVALID_SOCKET; }

int socket_error() { return WSAGetLastError(); }

std::string socket_resolve_error(int code) {
  char text[1024] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                    FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                nullptr, static_cast<DWORD>(code),
                                MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text,
                                nullptr);
  return std::string(text, length);
}

socket_t socket_open(int family, int type, int protocol) {
  SOCKET s = WSASocketW(family, type, protocol, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    // Systems before Windows 7 SP1 lack the no-inherit flag.
    s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  }
  if (s != INVALID_SOCKET) track(s);
  return s;
}

void socket_close(socket_t socket) {
  untrack(socket);
  closesocket(socket);
}

void socket_shutdown(socket_t socket) {
  std::shared_ptr<SocketEvents> events = eventsOf(socket);
  if (events && events->cancel) SetEvent(events->cancel);
  shutdown(socket, SD_BOTH);
}

void socket_shutdown_read(socket_t socket) {
  // Windows need not wake a blocked receive on SD_RECEIVE: the event does.
  std::shared_ptr<SocketEvents> events = eventsOf(socket);
  if (events && events->cancelReads) SetEvent(events->cancelReads);
}

void socket_listen_loopback6(socket_t listening, int port) {
  std::shared_ptr<SocketEvents> events = eventsOf(listening);
  if (!events) return;
  SOCKET s = WSASocketW(AF_INET6, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    __logerr("Server::start() [::1] socket error %d, serving 127.0.0.1 only", WSAGetLastError());
    return;
  }
  sockaddr_in6 address = {};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<u_short>(port));
  address.sin6_addr = in6addr_loopback;
  int v6only = 1;
  setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only),
             sizeof v6only);
  socket_reuse_address(s);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(s, SOMAXCONN) != 0) {
    __logerr("Server::start() [::1]:%d not bound, error %d, serving 127.0.0.1 only", port,
             WSAGetLastError());
    closesocket(s);
    return;
  }
  events->companion = s;
}

void socket_reuse_address(socket_t socket) {
  BOOL on = TRUE;
  if (setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                 sizeof on) != 0)
    __logerr("Server::start() setsockopt(SO_EXCLUSIVEADDRUSE) error %d", WSAGetLastError());
}

socket_accept_failure_t socket_accept_failure(int error) {
  switch (error) {
    case WSAEMFILE:
    case WSAENOBUFS:
      return kAcceptBackOff;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETDOWN:
      return kAcceptRetry;
    default:
      return kAcceptFatal;
  }
}

socket_t socket_accept(socket_t listening) {
  std::shared_ptr<SocketEvents> events = eventsOf(listening);
  if (!events || !events->io || !events->cancel) {
    WSASetLastError(WSAENOTSOCK);
    return INVALID_SOCKET;
  }
  // Both listening sockets signal the io event when a client is waiting;
  // they are used for nothing but accept, so their non-blocking mode harms
  // no one.
  SOCKET listeners[2] = {listening, events->companion};
  for (SOCKET s : listeners) {
    if (s != INVALID_SOCKET && WSAEventSelect(s, events->io, FD_ACCEPT) != 0)
      return INVALID_SOCKET;
  }
  for (;;) {
    if (cancelled(*events)) {
      WSASetLastError(WSAESHUTDOWN);
      return INVALID_SOCKET;
    }
    ResetEvent(events->io);
    for (SOCKET s : listeners) {
      if (s == INVALID_SOCKET) continue;
      SOCKET client = acceptOne(s);
      if (client != INVALID_SOCKET) return client;
      int error = WSAGetLastError();
      // The [::1] twin is a convenience: its failures never end the loop.
      if (s == listening && error != WSAEWOULDBLOCK && error != WSAEINTR)
        return INVALID_SOCKET;
    }
    if (!awaitCompletion(*events)) {
      WSASetLastError(WSAESHUTDOWN);
      return INVALID_SOCKET;
    }
  }
}

long socket_recv(socket_t socket, void* buffer, size_t length) {
  return transfer(socket, static_cast<char*>(buffer), length, false);
}

long socket_send(socket_t socket, const void* bytes, size_t length) {
  // WSASend only reads the buffer.
  return transfer(socket, const_cast<char*>(static_cast<const char*>(bytes)), length, true);
}
