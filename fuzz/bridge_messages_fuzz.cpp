// kvbridge's input side under arbitrary bytes: the framing (any lengths,
// cut anywhere), the JSON reader and the message dispatch. Every answer
// must be one valid UTF-8 JSON object with a "type". Messages that would
// start servers or touch files are left out: they are not input handling.
// Then the request cutting on the same bytes: each part within its cap,
// the parts joining to the request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/bridge.h"
#include "bridge/framing.h"
#include "bridge/json.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkAnswer(const std::string& json) {
  check(isValidUtf8(json));
  JsonValue value;
  std::string error;
  check(parseJson(json, &value, &error));
  check(value.find("type") != nullptr && value.find("type")->isString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t step = 1 + data[0] % 16;  // how the stream is cut
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  Bridge bridge(checkAnswer, [] {});
  MessageReader reader(4096);
  std::string payload;
  uint64_t declared;
  for (size_t i = 0; i < length; i += step) {
    reader.feed(bytes + i, step < length - i ? step : length - i);
    for (;;) {
      const MessageReader::Next next = reader.next(&payload, &declared);
      if (next == MessageReader::Next::None) break;
      if (next == MessageReader::Next::Oversized) {
        check(declared > 4096);
        bridge.handleOversized(declared);
        continue;
      }
      check(payload.size() <= 4096);
      JsonValue message;
      std::string error;
      if (parseJson(payload, &message, &error)) {
        const JsonValue* type = message.find("type");
        if (type && type->isString() &&
            (type->asString() == "initServer" || type->asString() == "file"))
          continue;
      }
      bridge.handleMessage(payload);
    }
  }

  // The cutting, with a cap small enough to cut often.
  const std::string request(bytes, length);
  const size_t cap = 80 + data[0];
  std::string joined;
  const auto parts = commandMessages(12345, request, cap);
  for (size_t i = 0; i < parts.size(); ++i) {
    check(parts[i].size() <= cap);
    JsonValue part;
    std::string error;
    check(parseJson(parts[i], &part, &error));
    const JsonValue* more = part.find("more");
    check((more != nullptr) == (i + 1 < parts.size()));
    joined += part.find("request")->asString();
  }
  // Valid UTF-8 comes back unchanged; anything else as valid UTF-8.
  check(isValidUtf8(joined));
  if (isValidUtf8(request)) check(joined == request);
  return 0;
}
