// Fuzzing of the request handler's framing: a byte stream cut into chunks in
// any way must file the same requests, in the same order, and end the same
// way, as the stream read in full-size pieces and as the stream split into
// texts by a fresh checker one text after another.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "si/json_checker.h"
#include "si/korvel_request_handler.h"
#include "si/thread_proxy.h"

namespace {

struct Conversation {
  std::vector<std::string> filed;
  bool closed = false;
  bool operator==(const Conversation& o) const { return filed == o.filed && closed == o.closed; }
};

Conversation converse(ThreadProxy& proxy, const std::string& stream,
                      const std::vector<size_t>& chunkSizes) {
  Conversation conversation;
  KorvelRequestHandler handler(&proxy);
  size_t at = 0;
  size_t nextChunk = 0;
  for (;;) {
    if (handler.needMoreData()) {
      if (at == stream.size()) break;
      size_t size = chunkSizes[nextChunk++ % chunkSizes.size()];
      size = std::min(size, stream.size() - at);
      std::string chunk = stream.substr(at, size);
      at += size;
      if (!handler.processRequestBytes(&chunk[0], static_cast<unsigned int>(chunk.size()))) {
        conversation.closed = true;
        break;
      }
      continue;
    }
    if (!handler.handleRequest()) {
      conversation.closed = true;
      break;
    }
    RequestList requests = proxy.takeRequests();
    if (requests.size() != 1) std::abort();
    conversation.filed.push_back(requests[0].second);
    proxy.fileResponse(requests[0].first, "r");
    if (handler.getResponse() != "r") std::abort();
  }
  return conversation;
}

// Texts one after another, each found by a fresh checker.
Conversation oracle(const std::string& stream) {
  Conversation conversation;
  size_t at = 0;
  while (at < stream.size()) {
    JSON_checker jc = new_JSON_checker(20);
    size_t i = at;
    bool complete = false;
    for (; i < stream.size(); ++i) {
      if (!JSON_checker_char(jc, static_cast<unsigned char>(stream[i]))) {
        conversation.closed = true;
        return conversation;
      }
      if (JSON_checker_done(jc)) {
        complete = true;
        break;
      }
    }
    JSON_checker_delete(jc);
    if (!complete) break;
    conversation.filed.push_back(stream.substr(at, i + 1 - at));
    at = i + 1;
  }
  return conversation;
}

void report(const char* what, const Conversation& got, const Conversation& expected) {
  std::fprintf(stderr, "%s: %zu requests (closed %d), expected %zu (closed %d)\n", what,
               got.filed.size(), got.closed, expected.filed.size(), expected.closed);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Rejections are logged; keep the log out of the way of the fuzzer's
  // output.
  setenv("KORVEL_LOG", "on", 1);
  setenv("KORVEL_LOGPATH", "/dev/null", 1);
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // The first four bytes choose the chunking, the rest is the stream.
  uint32_t seed = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
  std::string stream(reinterpret_cast<const char*>(data + 4), size - 4);
  std::mt19937 random(seed);
  std::vector<size_t> sizes;
  for (int i = 0; i < 16; ++i) sizes.push_back(1 + random() % (i % 2 ? 3 : 64));

  ThreadProxy proxy;
  Conversation expected = oracle(stream);
  Conversation reads = converse(proxy, stream, {4096});
  if (!(reads == expected)) report("full reads", reads, expected);
  Conversation chunked = converse(proxy, stream, sizes);
  if (!(chunked == expected)) report("random chunks", chunked, expected);
  Conversation bytes = converse(proxy, stream, {1});
  if (!(bytes == expected)) report("byte by byte", bytes, expected);
  return 0;
}
