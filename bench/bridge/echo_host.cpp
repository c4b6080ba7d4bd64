// The bare native-messaging echo for the bridge benchmark: started by the
// browser, it sends pings that the extension sends straight back, with 1
// and with 16 in flight, and writes the round trips (microseconds) to the
// file named by KV_BENCH_ECHO_OUT: one line "<in flight> <us>" per ping.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool writeAll(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(STDOUT_FILENO, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAll(char* data, size_t size) {
  while (size > 0) {
    ssize_t n = read(STDIN_FILENO, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A message the size of the load client's command message.
bool sendPing(uint32_t n) {
  const std::string json = "{\"clientId\":1,\"request\":\"{\\\"cmd\\\":\\\"mirror\\\",\\\"n\\\":" +
                           std::to_string(n) + "}\",\"type\":\"command\"}";
  const uint32_t length = static_cast<uint32_t>(json.size());
  return writeAll(reinterpret_cast<const char*>(&length), 4) && writeAll(json.data(), json.size());
}

bool receiveOne() {
  uint32_t length;
  if (!readAll(reinterpret_cast<char*>(&length), 4)) return false;
  std::vector<char> body(length);
  return readAll(body.data(), length);
}

}  // namespace

int main() {
  const char* out = std::getenv("KV_BENCH_ECHO_OUT");
  const int count = std::getenv("KV_BENCH_COUNT") ? std::atoi(std::getenv("KV_BENCH_COUNT")) : 3000;
  if (out == nullptr) return 2;
  std::string lines;
  for (int inFlight : {1, 16}) {
    std::vector<Clock::time_point> sent;
    uint32_t next = 0;
    size_t received = 0;
    // Sends keep `inFlight` pings outstanding; replies come back in order.
    while (received < static_cast<size_t>(count)) {
      while (sent.size() - received < static_cast<size_t>(inFlight) &&
             sent.size() < static_cast<size_t>(count)) {
        sent.push_back(Clock::now());
        if (!sendPing(next++)) return 1;
      }
      if (!receiveOne()) return 1;
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() -
                                                                            sent[received]);
      lines += std::to_string(inFlight) + " " + std::to_string(us.count()) + "\n";
      ++received;
    }
  }
  const std::string temporary = std::string(out) + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "w");
  if (!f) return 1;
  std::fwrite(lines.data(), 1, lines.size(), f);
  std::fclose(f);
  std::rename(temporary.c_str(), out);
  // Stays until the browser closes the channel.
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
