#include "reference_grammar.h"

namespace {

constexpr int kMaxOpen = 19;

class Parser {
 public:
  Parser(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // Parses leading whitespace and one top-level container. False: stopped at
  // m_pos (a byte that does not fit, or the end of the input).
  bool text() {
    whitespace();
    if (atEnd()) return false;
    if (peek() == '{') return object(1);
    if (peek() == '[') return array(1);
    return false;
  }
  void whitespace() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
      ++m_pos;
  }
  bool atEnd() const { return m_pos >= m_size; }
  size_t pos() const { return m_pos; }

 private:
  uint8_t peek() const { return m_data[m_pos]; }
  bool take(uint8_t byte) {
    if (atEnd() || peek() != byte) return false;
    ++m_pos;
    return true;
  }
  static bool isDigit(uint8_t b) { return b >= '0' && b <= '9'; }
  static bool isHex(uint8_t b) {
    return isDigit(b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
  }
  bool takeDigits() {  // zero or more
    while (!atEnd() && isDigit(peek())) ++m_pos;
    return true;
  }

  bool object(int open) {
    if (open > kMaxOpen) return false;  // stops at the bracket itself
    ++m_pos;
    whitespace();
    if (take('}')) return true;
    for (;;) {
      if (!string()) return false;
      whitespace();
      if (!take(':')) return false;
      whitespace();
      if (!value(open)) return false;
      whitespace();
      if (take('}')) return true;
      if (!take(',')) return false;
      whitespace();
    }
  }

  bool array(int open) {
    if (open > kMaxOpen) return false;
    ++m_pos;
    whitespace();
    if (take(']')) return true;
    for (;;) {
      if (!value(open)) return false;
      whitespace();
      if (take(']')) return true;
      if (!take(',')) return false;
      whitespace();
    }
  }

  bool value(int open) {
    if (atEnd()) return false;
    switch (peek()) {
      case '{':
        return object(open + 1);
      case '[':
        return array(open + 1);
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool literal(const char* word) {
    for (const char* p = word; *p; ++p) {
      if (!take(static_cast<uint8_t>(*p))) return false;
    }
    return true;
  }

  bool string() {
    if (!take('"')) return false;
    for (;;) {
      if (atEnd()) return false;
      uint8_t b = peek();
      if (b < 0x20) return false;
      ++m_pos;
      if (b == '"') return true;
      if (b != '\\') continue;
      if (atEnd()) return false;
      switch (peek()) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++m_pos;
          break;
        case 'u':
          ++m_pos;
          for (int i = 0; i < 4; ++i) {
            if (atEnd() || !isHex(peek())) return false;
            ++m_pos;
          }
          break;
        default:
          return false;
      }
    }
  }

  bool number() {
    take('-');
    if (atEnd()) return false;
    if (take('0')) {
      // A lone zero: only a point may follow within the number.
      if (!take('.')) return true;
      takeDigits();
      return exponent();
    }
    if (!isDigit(peek())) return false;
    takeDigits();
    if (take('.')) takeDigits();  // no digit needed after the point
    return exponent();
  }

  bool exponent() {
    if (!take('e') && !take('E')) return true;
    if (!take('+')) take('-');
    if (atEnd() || !isDigit(peek())) return false;
    takeDigits();
    return true;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace

ReferenceVerdict referenceVerdict(const uint8_t* data, size_t size) {
  Parser parser(data, size);
  if (!parser.text()) {
    if (parser.atEnd()) return {ReferenceVerdict::Incomplete, size, false};
    return {ReferenceVerdict::Reject, parser.pos(), false};
  }
  size_t end = parser.pos();
  parser.whitespace();
  return {ReferenceVerdict::Complete, end, parser.atEnd()};
}
