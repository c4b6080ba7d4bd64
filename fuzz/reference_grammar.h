// A second, independent reading of the request grammar for the checker's
// differential fuzzing: recursive descent over the bytes, written from the
// grammar's rules rather than from the checker's table. Its rules, besides
// RFC 4627: at most 19 nested arrays and objects; a number may end right
// after its decimal point; a lone 0 as the integer part takes no exponent
// unless a point comes first; bytes 0x80-0xFF are ordinary characters inside
// strings.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReferenceVerdict {
  enum Kind { Complete, Reject, Incomplete };
  // Where a byte-by-byte feed stops: Complete with the number of bytes that
  // form the first text, Reject with the index of the first byte that cannot
  // continue it, or Incomplete at the end of the input.
  Kind framing;
  size_t offset;
  // The whole input is one text followed by nothing but whitespace.
  bool wholeAccepted;
};

ReferenceVerdict referenceVerdict(const uint8_t* data, size_t size);
