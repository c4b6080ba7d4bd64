#include "bridge/json.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

const JsonValue* JsonValue::find(const std::string& key) const {
  if (m_type != Type::Object) return nullptr;
  auto it = m_object.find(key);
  return it == m_object.end() ? nullptr : &it->second;
}

const char* jsonTypeName(JsonValue::Type type) {
  switch (type) {
    case JsonValue::Type::Null: return "null";
    case JsonValue::Type::Bool: return "bool";
    case JsonValue::Type::Number: return "number";
    case JsonValue::Type::String: return "string";
    case JsonValue::Type::Array: return "array";
    case JsonValue::Type::Object: return "object";
  }
  return "unknown";
}

size_t utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  uint32_t minimum;
  uint32_t code;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, minimum = 0x80, code = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, minimum = 0x800, code = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3f);
  }
  if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = utf8SequenceLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

namespace {

void appendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

constexpr uint32_t kReplacement = 0xfffd;

class Parser {
 public:
  Parser(std::string_view text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

  bool parseText(JsonValue* value, std::string* error) {
    skipSpace();
    if (!parseValue(value, 0)) {
      *error = m_error + " at byte " + std::to_string(m_pos);
      return false;
    }
    skipSpace();
    if (m_pos != m_text.size()) {
      *error = "unexpected data after the JSON text at byte " + std::to_string(m_pos);
      return false;
    }
    return true;
  }

 private:
  bool fail(const char* reason) {
    m_error = reason;
    return false;
  }
  bool atEnd() const { return m_pos >= m_text.size(); }
  char peek() const { return m_text[m_pos]; }
  void skipSpace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++m_pos;
  }
  bool literal(std::string_view word) {
    if (m_text.substr(m_pos, word.size()) != word) return fail("invalid literal");
    m_pos += word.size();
    return true;
  }

  bool parseValue(JsonValue* value, int depth) {
    if (atEnd()) return fail("unexpected end");
    switch (peek()) {
      case 'n':
        *value = JsonValue();
        return literal("null");
      case 't':
        *value = JsonValue(true);
        return literal("true");
      case 'f':
        *value = JsonValue(false);
        return literal("false");
      case '"': {
        std::string text;
        if (!parseString(&text)) return false;
        *value = JsonValue(std::move(text));
        return true;
      }
      case '[':
        return parseArray(value, depth + 1);
      case '{':
        return parseObject(value, depth + 1);
      default:
        return parseNumber(value);
    }
  }

  bool parseArray(JsonValue* value, int depth) {
    if (depth > m_maxDepth) return fail("nesting too deep");
    ++m_pos;
    JsonValue::Array items;
    skipSpace();
    if (!atEnd() && peek() == ']') {
      ++m_pos;
      *value = JsonValue(std::move(items));
      return true;
    }
    for (;;) {
      skipSpace();
      items.emplace_back();
      if (!parseValue(&items.back(), depth)) return false;
      skipSpace();
      if (atEnd()) return fail("unexpected end");
      if (peek() == ',') {
        ++m_pos;
        continue;
      }
      if (peek() != ']') return fail("expected ',' or ']'");
      ++m_pos;
      *value = JsonValue(std::move(items));
      return true;
    }
  }

  bool parseObject(JsonValue* value, int depth) {
    if (depth > m_maxDepth) return fail("nesting too deep");
    ++m_pos;
    JsonValue::Object members;
    skipSpace();
    if (!atEnd() && peek() == '}') {
      ++m_pos;
      *value = JsonValue(std::move(members));
      return true;
    }
    for (;;) {
      skipSpace();
      if (atEnd() || peek() != '"') return fail("expected a member name");
      std::string key;
      if (!parseString(&key)) return false;
      skipSpace();
      if (atEnd() || peek() != ':') return fail("expected ':'");
      ++m_pos;
      skipSpace();
      JsonValue member;
      if (!parseValue(&member, depth)) return false;
      // A repeated name keeps its last value, as JSON.parse does.
      members[std::move(key)] = std::move(member);
      skipSpace();
      if (atEnd()) return fail("unexpected end");
      if (peek() == ',') {
        ++m_pos;
        continue;
      }
      if (peek() != '}') return fail("expected ',' or '}'");
      ++m_pos;
      *value = JsonValue(std::move(members));
      return true;
    }
  }

  bool parseHex4(uint32_t* code) {
    if (m_text.size() - m_pos < 4) return fail("truncated \\u escape");
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
      char c = m_text[m_pos++];
      result <<= 4;
      if (c >= '0' && c <= '9') result |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') result |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') result |= static_cast<uint32_t>(c - 'A' + 10);
      else return fail("invalid \\u escape");
    }
    *code = result;
    return true;
  }

  bool parseString(std::string* out) {
    ++m_pos;  // the opening quote
    for (;;) {
      if (atEnd()) return fail("unterminated string");
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++m_pos;
        return true;
      }
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        ++m_pos;
        if (atEnd()) return fail("unterminated string");
        const char e = m_text[m_pos++];
        switch (e) {
          case '"': out->push_back('"'); break;
          case '\\': out->push_back('\\'); break;
          case '/': out->push_back('/'); break;
          case 'b': out->push_back('\b'); break;
          case 'f': out->push_back('\f'); break;
          case 'n': out->push_back('\n'); break;
          case 'r': out->push_back('\r'); break;
          case 't': out->push_back('\t'); break;
          case 'u': {
            uint32_t code;
            if (!parseHex4(&code)) return false;
            if (code >= 0xd800 && code <= 0xdbff && m_text.substr(m_pos, 2) == "\\u") {
              size_t save = m_pos;
              m_pos += 2;
              uint32_t low;
              if (!parseHex4(&low)) return false;
              if (low >= 0xdc00 && low <= 0xdfff) {
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
              } else {
                m_pos = save;  // the second escape stands on its own
              }
            }
            // A lone surrogate, which a script string may hold, has no UTF-8
            // form; the browser's own conversion gives U+FFFD too.
            if (code >= 0xd800 && code <= 0xdfff) code = kReplacement;
            appendUtf8(code, out);
            break;
          }
          default:
            return fail("invalid escape");
        }
        continue;
      }
      const size_t length = utf8SequenceLength(m_text, m_pos);
      if (length == 0) return fail("invalid UTF-8");
      out->append(m_text.data() + m_pos, length);
      m_pos += length;
    }
  }

  bool parseNumber(JsonValue* value) {
    const size_t start = m_pos;
    if (!atEnd() && peek() == '-') ++m_pos;
    if (atEnd()) return fail("invalid value");
    if (peek() == '0') {
      ++m_pos;
    } else if (peek() >= '1' && peek() <= '9') {
      while (!atEnd() && peek() >= '0' && peek() <= '9') ++m_pos;
    } else {
      return fail("invalid value");
    }
    if (!atEnd() && peek() == '.') {
      ++m_pos;
      if (atEnd() || !(peek() >= '0' && peek() <= '9')) return fail("invalid number");
      while (!atEnd() && peek() >= '0' && peek() <= '9') ++m_pos;
    }
    if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
      ++m_pos;
      if (!atEnd() && (peek() == '+' || peek() == '-')) ++m_pos;
      if (atEnd() || !(peek() >= '0' && peek() <= '9')) return fail("invalid number");
      while (!atEnd() && peek() >= '0' && peek() <= '9') ++m_pos;
    }
    // strtod needs a terminated copy; numbers are short.
    std::string digits(m_text.substr(start, m_pos - start));
    *value = JsonValue(std::strtod(digits.c_str(), nullptr));
    return true;
  }

  std::string_view m_text;
  size_t m_pos = 0;
  int m_maxDepth;
  std::string m_error;
};

void appendNumber(double number, std::string* out) {
  if (!std::isfinite(number)) {
    out->append("null");
    return;
  }
  char buffer[32];
  if (number == std::floor(number) && std::fabs(number) <= 9007199254740992.0) {
    std::snprintf(buffer, sizeof buffer, "%.0f", number);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.17g", number);
  }
  out->append(buffer);
}

}  // namespace

bool parseJson(std::string_view text, JsonValue* value, std::string* error, int maxDepth) {
  Parser parser(text, maxDepth);
  return parser.parseText(value, error);
}

void appendJsonString(std::string_view text, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('"');
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        default:
          if (c < 0x20) {
            out->append("\\u00");
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
          } else {
            out->push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const size_t length = utf8SequenceLength(text, i);
    if (length == 0) {
      appendUtf8(kReplacement, out);
      ++i;
    } else {
      out->append(text.data() + i, length);
      i += length;
    }
  }
  out->push_back('"');
}

void appendJson(const JsonValue& value, std::string* out) {
  switch (value.type()) {
    case JsonValue::Type::Null: out->append("null"); break;
    case JsonValue::Type::Bool: out->append(value.asBool() ? "true" : "false"); break;
    case JsonValue::Type::Number: appendNumber(value.asNumber(), out); break;
    case JsonValue::Type::String: appendJsonString(value.asString(), out); break;
    case JsonValue::Type::Array: {
      out->push_back('[');
      bool first = true;
      for (const JsonValue& item : value.asArray()) {
        if (!first) out->push_back(',');
        first = false;
        appendJson(item, out);
      }
      out->push_back(']');
      break;
    }
    case JsonValue::Type::Object: {
      out->push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.asObject()) {
        if (!first) out->push_back(',');
        first = false;
        appendJsonString(key, out);
        out->push_back(':');
        appendJson(member, out);
      }
      out->push_back('}');
      break;
    }
  }
}

std::string writeJson(const JsonValue& value) {
  std::string out;
  appendJson(value, &out);
  return out;
}
