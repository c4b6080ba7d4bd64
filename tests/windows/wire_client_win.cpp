// The Windows twin of the servers' wire client: Winsock, with WSAPoll for
// the time-limited reads. main() starts the socket library.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <winternl.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/server/support/wire_client.h"

namespace servertest {
namespace {

// Socket handles are small numbers in practice; the header keeps an int.
SOCKET handleOf(int fd) { return static_cast<SOCKET>(fd); }

sockaddr_in loopback(int port) {
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int pollReadable(int fd, int timeoutMs) {
  WSAPOLLFD p = {handleOf(fd), POLLRDNORM, 0};
  return WSAPoll(&p, 1, timeoutMs);
}

}  // namespace

WireClient::WireClient(int port) : m_fd(-1) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return;
  m_fd = static_cast<int>(s);
  sockaddr_in address = loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

WireClient::~WireClient() { close(); }

void WireClient::close() {
  if (m_fd >= 0) ::closesocket(handleOf(m_fd));
  m_fd = -1;
}

void WireClient::abort() {
  if (m_fd < 0) return;
  linger hard = {1, 0};
  ::setsockopt(handleOf(m_fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
               sizeof hard);
  close();
}

bool WireClient::send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int piece = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20));
    int n = ::send(handleOf(m_fd), bytes.data() + sent, piece, 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string WireClient::receive(size_t count, int timeoutMs) {
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (data.size() < count) {
    if (pollReadable(m_fd, remaining(deadline)) <= 0) break;
    int want = static_cast<int>(std::min(sizeof buffer, count - data.size()));
    int n = ::recv(handleOf(m_fd), buffer, want, 0);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

bool WireClient::closedByPeer(int timeoutMs, std::string* extra) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  bool clean = true;
  for (;;) {
    if (pollReadable(m_fd, remaining(deadline)) <= 0) return false;
    int n = ::recv(handleOf(m_fd), buffer, sizeof buffer, 0);
    if (n <= 0) return clean;  // a reset by the peer counts as closed
    clean = false;
    if (extra) extra->append(buffer, static_cast<size_t>(n));
  }
}

bool WireClient::silentFor(int timeoutMs) { return pollReadable(m_fd, timeoutMs) == 0; }

int freePort() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ::closesocket(s);
  return port;
}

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

}  // namespace servertest
