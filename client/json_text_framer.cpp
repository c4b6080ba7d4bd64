#include "client/json_text_framer.h"

#include <cstring>

namespace {

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool continuesNumber(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

void JsonTextFramer::reset() { *this = JsonTextFramer(); }

JsonTextFramer::Step JsonTextFramer::feed(char c) {
  switch (m_state) {
    case State::Start:
      if (isWhitespace(c)) return Step::More;
      m_opening = c;
      if (c == '{' || c == '[') {
        m_state = State::Container;
        m_depth = 1;
        return Step::More;
      }
      if (c == '"') {
        m_state = State::String;
        return Step::More;
      }
      if (c == 't' || c == 'f' || c == 'n') {
        m_state = State::Literal;
        m_literal = c == 't' ? "true" : c == 'f' ? "false" : "null";
        m_matched = 1;
        return Step::More;
      }
      if (c == '-' || (c >= '0' && c <= '9')) {
        m_state = State::Number;
        return Step::More;
      }
      return Step::Rejected;

    case State::Container:
      if (m_inString) {
        if (m_escaped)
          m_escaped = false;
        else if (c == '\\')
          m_escaped = true;
        else if (c == '"')
          m_inString = false;
        return Step::More;
      }
      if (c == '"') {
        m_inString = true;
      } else if (c == '{' || c == '[') {
        ++m_depth;
      } else if (c == '}' || c == ']') {
        if (--m_depth == 0) {
          reset();
          return Step::Complete;
        }
      }
      return Step::More;

    case State::String:
      if (m_escaped) {
        m_escaped = false;
      } else if (c == '\\') {
        m_escaped = true;
      } else if (c == '"') {
        reset();
        return Step::Complete;
      }
      return Step::More;

    case State::Literal:
      if (c != m_literal[m_matched]) return Step::Rejected;
      if (++m_matched == std::strlen(m_literal)) {
        reset();
        return Step::Complete;
      }
      return Step::More;

    case State::Number:
      if (continuesNumber(c)) return Step::More;
      reset();
      return Step::Ended;
  }
  return Step::Rejected;
}
