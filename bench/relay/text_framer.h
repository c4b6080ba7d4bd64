// Frames a byte stream into JSON texts with the product's checker, as the
// request handler does, so that the baselines pay the same framing cost.
#pragma once

#include <string>
#include <vector>

#include "si/json_checker.h"

class TextFramer {
 public:
  TextFramer();
  ~TextFramer();
  TextFramer(const TextFramer&) = delete;
  TextFramer& operator=(const TextFramer&) = delete;

  // Appends complete texts to *texts; false when a byte was rejected.
  bool feed(const char* data, size_t length, std::vector<std::string>* texts);

 private:
  JSON_checker m_checker;
  std::string m_text;
};
