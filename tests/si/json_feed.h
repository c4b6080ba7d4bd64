// Feeding a byte string to a fresh checker the way the request handler does,
// and reading the JSONTestSuite corpus copied beside the tests.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace jsonfeed {

// Where a byte-by-byte feed stops: the first byte after which the text is
// complete (offset = bytes taken), the first rejected byte (offset = its
// index), or neither (offset = size).
struct Framing {
  enum Kind { Complete, Reject, Incomplete } kind;
  size_t offset;
  bool operator==(const Framing& other) const {
    return kind == other.kind && offset == other.offset;
  }
};
std::ostream& operator<<(std::ostream& out, const Framing& framing);

Framing frame(const std::string& bytes, int depth = 20);

// The whole string through one checker: every byte accepted and the text
// complete at the end.
bool acceptsWhole(const std::string& bytes, int depth = 20);

std::string readFile(const std::string& path);

// One line of a TSV file: its tab-separated fields (a trailing empty field
// kept).
std::vector<std::vector<std::string>> readTsv(const std::string& path);

std::string corpusDir();

}  // namespace jsonfeed
