// The wire client's reading, written once over the twins' readSome
// (wire_client_posix.cpp, wire_client_win.cpp).
#include "tests/support/wire_client.h"

#include <algorithm>
#include <chrono>

namespace testsupport {
namespace {

// Milliseconds left until the deadline, at least 0.
int remaining(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

WireClient::~WireClient() { close(); }

std::string WireClient::receive(size_t count, int timeoutMs) {
  std::string data;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[65536];
  while (data.size() < count) {
    int n = readSome(buffer, std::min(sizeof buffer, count - data.size()), remaining(deadline));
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
    int n = readSome(buffer, sizeof buffer, remaining(deadline));
    if (n < 0) return false;
    if (n == 0) return clean;
    clean = false;
    if (extra) extra->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace testsupport
