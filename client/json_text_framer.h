// Finds where one JSON text ends in a byte stream that may arrive in
// pieces. It frames, it does not validate: inside an object or array only
// strings and brackets are followed; a top-level string, literal or
// number is followed to its end. A number has no end of its own: it ends at
// the first byte that cannot continue it.
#pragma once

#include <cstddef>
#include <string>

class JsonTextFramer {
 public:
  enum class Step {
    More,      // the byte belongs to the text, which is not complete yet
    Complete,  // the byte completed the text
    Ended,     // the text (a number) ended before this byte, which is not part of it
    Rejected,  // no JSON text can go on with this byte
  };

  // Feeds one byte. Whitespace before a text is skipped (Step::More).
  Step feed(char byte);

  // True when bytes other than leading whitespace were fed since the last
  // complete text.
  bool inText() const { return m_state != State::Start; }
  // The first byte of the text being framed.
  char opening() const { return m_opening; }

  // Starts over for the next text.
  void reset();

 private:
  enum class State { Start, Container, String, Literal, Number };

  State m_state = State::Start;
  char m_opening = 0;
  size_t m_depth = 0;       // open brackets, in a container
  bool m_inString = false;  // in a container: inside a string
  bool m_escaped = false;   // inside a string: the byte follows a backslash
  const char* m_literal = nullptr;
  size_t m_matched = 0;  // bytes of the literal seen
};
