#include "bench/relay/text_framer.h"

namespace {
const int kDepth = 20;
}

TextFramer::TextFramer() : m_checker(new_JSON_checker(kDepth)) {}

TextFramer::~TextFramer() {
  if (m_checker) JSON_checker_delete(m_checker);
}

bool TextFramer::feed(const char* data, size_t length, std::vector<std::string>* texts) {
  for (size_t i = 0; i < length; ++i) {
    if (!m_checker) m_checker = new_JSON_checker(kDepth);
    if (!JSON_checker_char(m_checker, static_cast<unsigned char>(data[i]))) {
      m_checker = nullptr;  // a rejection frees it
      return false;
    }
    m_text.push_back(data[i]);
    if (JSON_checker_done(m_checker)) {
      JSON_checker_delete(m_checker);
      m_checker = nullptr;
      texts->push_back(std::move(m_text));
      m_text.clear();
    }
  }
  return true;
}
