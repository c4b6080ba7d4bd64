// ClientConnection's Windows twin: Winsock for TCP, and for pipes a named pipe
// of the client's own whose name goes to the server on the accepting pipe;
// the server then connects to it. Every wait has the time limit, so that an
// absent or busy server cannot hang the client. Handles are kept in the
// header's int fields: Windows handles fit in 32 bits by design.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "client/client_connection.h"
#include "client/kvclient.h"
#include "client/pipe_path.h"

namespace {

// Without a time limit, a missing accepting pipe means no server after this
// long: a busy server makes the pipe anew in a moment. With a limit, the
// limit alone decides, so that a busy server is waited for.
const int kMissingPipeWaitMs = 6000;

HANDLE toHandle(int value) { return LongToHandle(value); }
int fromHandle(HANDLE handle) { return HandleToLong(handle); }

std::string systemMessage(DWORD code) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                               FORMAT_MESSAGE_MAX_WIDTH_MASK,
                           nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : message;
}

std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

bool startWinsock() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

DWORD waitFor(int milliseconds) {
  return milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds);
}

enum class Io { Done, Ended, TimedOut, Failed };

// One overlapped read or write on a pipe handle, within the deadline.
Io pipeTransfer(HANDLE pipe, char* bytes, size_t length, bool writing, int waitMs,
                DWORD* count, DWORD* error) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) {
    *error = GetLastError();
    return Io::Failed;
  }
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event;
  DWORD size = static_cast<DWORD>(std::min<size_t>(length, 1 << 20));
  BOOL done = writing ? WriteFile(pipe, bytes, size, count, &overlapped)
                      : ReadFile(pipe, bytes, size, count, &overlapped);
  Io result = Io::Done;
  if (!done) {
    *error = GetLastError();
    if (*error == ERROR_IO_PENDING) {
      if (WaitForSingleObject(event, waitFor(waitMs)) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &overlapped);
        GetOverlappedResult(pipe, &overlapped, count, TRUE);
        result = Io::TimedOut;
      } else if (!GetOverlappedResult(pipe, &overlapped, count, FALSE)) {
        *error = GetLastError();
        result = Io::Failed;
      }
    } else {
      result = Io::Failed;
    }
    if (result == Io::Failed && (*error == ERROR_BROKEN_PIPE || *error == ERROR_NO_DATA ||
                                 *error == ERROR_PIPE_NOT_CONNECTED))
      result = Io::Ended;
  }
  if (result == Io::Done && !writing && *count == 0) result = Io::Ended;
  CloseHandle(event);
  return result;
}

// One send or recv on a socket once it is ready, within the deadline.
Io socketTransfer(SOCKET socket, char* bytes, size_t length, bool writing, int waitMs,
                  DWORD* count, DWORD* error) {
  WSAPOLLFD p = {socket, static_cast<SHORT>(writing ? POLLWRNORM : POLLRDNORM), 0};
  int ready = WSAPoll(&p, 1, waitMs);
  if (ready == 0) return Io::TimedOut;
  if (ready < 0) {
    *error = static_cast<DWORD>(WSAGetLastError());
    return Io::Failed;
  }
  int size = static_cast<int>(std::min<size_t>(length, 1 << 20));
  int n = writing ? ::send(socket, bytes, size, 0) : ::recv(socket, bytes, size, 0);
  if (n < 0) {
    *error = static_cast<DWORD>(WSAGetLastError());
    return *error == WSAECONNRESET || *error == WSAECONNABORTED ? Io::Ended : Io::Failed;
  }
  *count = static_cast<DWORD>(n);
  return n == 0 && !writing ? Io::Ended : Io::Done;
}

// The client's own pipe: only this account, never over the network, and a
// name nobody else made first.
HANDLE makeOwnPipe(std::string* name) {
  static std::atomic<unsigned> counter{0};
  *name = "\\\\.\\pipe\\kvclient-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
  return CreateNamedPipeW(widen(*name).c_str(),
                          PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                              PIPE_REJECT_REMOTE_CLIENTS,
                          1, 65536, 65536, 0, nullptr);
}

}  // namespace

// Windows has no FIFOs: nothing of the client stays behind on disk.
void PrivateFifos::remove() noexcept {}

void ClientConnection::closeDescriptors() {
  if (m_read >= 0) {
    if (m_socket)
      ::closesocket(static_cast<SOCKET>(m_read));
    else
      CloseHandle(toHandle(m_read));
  }
  m_read = m_write = -1;
}

void ClientConnection::removeFifos() noexcept {}

int ClientConnection::openTcp(int port, int timeoutMs) {
  if (!startWinsock()) return fail(KV_CLIENT_ERROR, "the socket library did not start");

  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET)
    return fail(KV_CLIENT_ERROR, "socket: " + systemMessage(WSAGetLastError()));
  m_read = m_write = static_cast<int>(s);
  m_socket = true;
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);

  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      WSAPOLLFD p = {s, POLLWRNORM, 0};
      int ready = WSAPoll(&p, 1, millisecondsUntil(deadlineIn(timeoutMs)));
      if (ready == 0) {
        closeDescriptors();
        return fail(KV_CLIENT_TIMEOUT, "timed out connecting to " + m_peer);
      }
      int length = sizeof error;
      error = 0;
      ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    }
  }
  if (error != 0) {
    closeDescriptors();
    if (error == WSAECONNREFUSED) return fail(KV_CLIENT_NO_SERVER, "no server listens on " + m_peer);
    return fail(KV_CLIENT_ERROR, "cannot connect to " + m_peer + ": " + systemMessage(error));
  }
  BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return KV_CLIENT_OK;
}

// The Windows handshake: make the own pipe, write its name to the accepting
// pipe and close, then wait until the server has connected to it.
int ClientConnection::handOverFifos(const char* name, int timeoutMs) {
  const std::string accepting = acceptingPipePath(name);
  m_peer = accepting;
  m_socket = false;
  const Clock::time_point deadline = deadlineIn(timeoutMs);
  const Clock::time_point missingDeadline =
      timeoutMs > 0 ? deadline : Clock::now() + std::chrono::milliseconds(kMissingPipeWaitMs);

  std::string own;
  HANDLE pipe = makeOwnPipe(&own);
  if (pipe == INVALID_HANDLE_VALUE)
    return fail(KV_CLIENT_ERROR, "cannot make the pipe " + own + ": " + systemMessage(GetLastError()));
  m_read = m_write = fromHandle(pipe);

  const std::wstring wideAccepting = widen(accepting);
  HANDLE toServer = INVALID_HANDLE_VALUE;
  for (;;) {
    toServer = CreateFileW(wideAccepting.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (toServer != INVALID_HANDLE_VALUE) break;
    DWORD reason = GetLastError();
    const Clock::time_point now = Clock::now();
    if (reason == ERROR_FILE_NOT_FOUND) {
      if (now >= missingDeadline) return fail(KV_CLIENT_NO_SERVER, "no pipe server at " + accepting);
      Sleep(10);
    } else if (reason == ERROR_PIPE_BUSY) {
      if (now >= deadline)
        return fail(KV_CLIENT_NO_SERVER, "the pipe server at " + accepting + " is busy");
      WaitNamedPipeW(wideAccepting.c_str(), 50);
    } else {
      return fail(KV_CLIENT_ERROR, "cannot open " + accepting + ": " + systemMessage(reason));
    }
  }
  if (GetFileType(toServer) != FILE_TYPE_PIPE) {
    CloseHandle(toServer);
    return fail(KV_CLIENT_ERROR, accepting + " is not a pipe");
  }
  const std::string data = own + "\n";
  DWORD written = 0;
  BOOL sent = WriteFile(toServer, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(toServer);
  if (!sent || written != data.size())
    return fail(KV_CLIENT_NO_SERVER, "the pipe server at " + accepting + " closed the handshake");

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = event;
  bool connected = ConnectNamedPipe(pipe, &overlapped) != 0;
  DWORD error = GetLastError();
  if (!connected && error == ERROR_PIPE_CONNECTED) connected = true;
  if (!connected && error == ERROR_IO_PENDING) {
    if (WaitForSingleObject(event, waitFor(millisecondsUntil(deadline))) == WAIT_OBJECT_0) {
      DWORD ignored = 0;
      connected = GetOverlappedResult(pipe, &overlapped, &ignored, FALSE) != 0;
    } else {
      CancelIoEx(pipe, &overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    }
  }
  CloseHandle(event);
  if (!connected)
    return fail(KV_CLIENT_NO_SERVER,
                "the pipe server at " + accepting + " did not connect to " + own);
  return KV_CLIENT_OK;
}

int ClientConnection::sendAll(const std::string& text, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < text.size()) {
    DWORD count = 0;
    DWORD error = 0;
    char* bytes = const_cast<char*>(text.data() + sent);
    const int waitMs = millisecondsUntil(deadline);
    Io io = m_socket ? socketTransfer(static_cast<SOCKET>(m_write), bytes, text.size() - sent,
                                      true, waitMs, &count, &error)
                     : pipeTransfer(toHandle(m_write), bytes, text.size() - sent, true, waitMs,
                                    &count, &error);
    if (io == Io::TimedOut)
      return fail(KV_CLIENT_TIMEOUT, "timed out sending the request to " + m_peer);
    if (io == Io::Ended)
      return fail(KV_CLIENT_CLOSED, "the server closed the connection (" + m_peer + ")");
    if (io == Io::Failed) {
      if (error == WSAEWOULDBLOCK) continue;
      return fail(KV_CLIENT_ERROR, "write: " + systemMessage(error));
    }
    sent += count;
  }
  return KV_CLIENT_OK;
}

int ClientConnection::readSome(char* buffer, size_t size, size_t* count,
                               Clock::time_point deadline) {
  for (;;) {
    DWORD got = 0;
    DWORD error = 0;
    const int waitMs = millisecondsUntil(deadline);
    Io io = m_socket ? socketTransfer(static_cast<SOCKET>(m_read), buffer, size, false, waitMs,
                                      &got, &error)
                     : pipeTransfer(toHandle(m_read), buffer, size, false, waitMs, &got, &error);
    if (io == Io::TimedOut)
      return fail(KV_CLIENT_TIMEOUT, "timed out waiting for the reply from " + m_peer);
    if (io == Io::Failed) {
      if (error == WSAEWOULDBLOCK) continue;
      return fail(KV_CLIENT_ERROR, "read: " + systemMessage(error));
    }
    *count = io == Io::Ended ? 0 : got;
    return KV_CLIENT_OK;
  }
}
