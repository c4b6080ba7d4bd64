#include "tests/support/named_pipe_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the tests' names are ASCII
}

DWORD millisecondsUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

}  // namespace

std::string uniquePipeName(const char* label) {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\kvtest-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter) + "-" + label;
}

bool handOverConnectionData(const std::string& acceptName, const std::string& data,
                            int timeoutMs, unsigned long* failure) {
  auto failed = [&](DWORD code) {
    if (failure) *failure = code;
    return false;
  };
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::wstring wide = widen(acceptName);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    pipe = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    if (millisecondsUntil(deadline) == 0) return failed(WAIT_TIMEOUT);
    // Between two clients the accepting pipe does not exist; while another
    // client hands over its data it is busy.
    if (error == ERROR_PIPE_BUSY)
      WaitNamedPipeW(wide.c_str(), 50);
    else if (error == ERROR_FILE_NOT_FOUND)
      Sleep(5);
    else
      return failed(error);
  }
  DWORD written = 0;
  bool ok = data.empty() ||
            (WriteFile(pipe, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) &&
             written == data.size());
  DWORD writeError = ok ? 0 : GetLastError();
  CloseHandle(pipe);
  return ok || failed(writeError);
}

NamedPipeClient::NamedPipeClient(const char* label) : m_name(uniquePipeName(label)) {
  m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_pipe = CreateNamedPipeW(widen(m_name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                            nullptr);
}

NamedPipeClient::~NamedPipeClient() {
  close();
  if (m_event) CloseHandle(m_event);
}

void NamedPipeClient::close() {
  if (m_pipe != INVALID_HANDLE_VALUE) CloseHandle(m_pipe);
  m_pipe = INVALID_HANDLE_VALUE;
}

bool NamedPipeClient::awaitServer(int timeoutMs) {
  if (!made()) return false;
  OVERLAPPED overlapped = {};
  ResetEvent(m_event);
  overlapped.hEvent = m_event;
  if (ConnectNamedPipe(m_pipe, &overlapped)) return true;
  DWORD error = GetLastError();
  if (error == ERROR_PIPE_CONNECTED) return true;
  if (error != ERROR_IO_PENDING) return false;
  if (WaitForSingleObject(m_event, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    CancelIoEx(m_pipe, &overlapped);
    DWORD ignored;
    GetOverlappedResult(m_pipe, &overlapped, &ignored, TRUE);
    return false;
  }
  DWORD ignored;
  return GetOverlappedResult(m_pipe, &overlapped, &ignored, FALSE) != 0;
}

bool NamedPipeClient::connect(const std::string& acceptName, int timeoutMs) {
  return handOverConnectionData(acceptName, m_name, timeoutMs) && awaitServer(timeoutMs);
}

long NamedPipeClient::transfer(void* buffer, DWORD size, bool writing, int timeoutMs) {
  if (!made()) return -1;
  OVERLAPPED overlapped = {};
  ResetEvent(m_event);
  overlapped.hEvent = m_event;
  DWORD count = 0;
  BOOL done = writing ? WriteFile(m_pipe, buffer, size, &count, &overlapped)
                      : ReadFile(m_pipe, buffer, size, &count, &overlapped);
  if (!done) {
    if (GetLastError() != ERROR_IO_PENDING) return -1;
    if (WaitForSingleObject(m_event, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
      CancelIoEx(m_pipe, &overlapped);
      GetOverlappedResult(m_pipe, &overlapped, &count, TRUE);
      return -3;
    }
    if (!GetOverlappedResult(m_pipe, &overlapped, &count, FALSE)) return -1;
  }
  return static_cast<long>(count);
}

bool NamedPipeClient::send(const std::string& bytes, int timeoutMs) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    long n = transfer(const_cast<char*>(bytes.data() + sent),
                      static_cast<DWORD>(bytes.size() - sent), true, timeoutMs);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string NamedPipeClient::receive(size_t count, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string data;
  char buffer[65536];
  while (data.size() < count) {
    DWORD want = static_cast<DWORD>(std::min(sizeof buffer, count - data.size()));
    long n = transfer(buffer, want, false, static_cast<int>(millisecondsUntil(deadline)));
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

bool NamedPipeClient::closedByPeer(int timeoutMs, std::string* extra) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  bool clean = true;
  for (;;) {
    long n = transfer(buffer, sizeof buffer, false, static_cast<int>(millisecondsUntil(deadline)));
    if (n == -3) return false;
    if (n <= 0) return clean;  // the end of the stream: the server closed
    clean = false;
    if (extra) extra->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace servertest
