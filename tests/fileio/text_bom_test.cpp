// The byte-order mark, byte for byte: only a leading UTF-8 mark on a text
// longer than three bytes goes; every other byte stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "fileio/text_file.h"

namespace {

using namespace std::string_literals;

struct MarkCase {
  const char* what;
  std::string in;
  std::string out;
};

const MarkCase kMarkCases[] = {
    {"empty text", ""s, ""s},
    {"first mark byte alone", "\xEF"s, "\xEF"s},
    {"two mark bytes", "\xEF\xBB"s, "\xEF\xBB"s},
    {"the mark alone keeps it", "\xEF\xBB\xBF"s, "\xEF\xBB\xBF"s},
    {"mark and one byte",
     "\xEF\xBB\xBF"
     "a"s,
     "a"s},
    {"mark and text",
     "\xEF\xBB\xBF"
     "abc"s,
     "abc"s},
    {"only the first of two marks", "\xEF\xBB\xBF\xEF\xBB\xBF"s, "\xEF\xBB\xBF"s},
    {"mark not at the start", "a\xEF\xBB\xBF"s, "a\xEF\xBB\xBF"s},
    {"mark and a NUL byte", "\xEF\xBB\xBF\0x"s, "\0x"s},
    {"near miss in the last byte",
     "\xEF\xBB\xBE"
     "a"s,
     "\xEF\xBB\xBE"
     "a"s},
    {"near miss in the first byte",
     "\xEE\xBB\xBF"
     "a"s,
     "\xEE\xBB\xBF"
     "a"s},
    {"UTF-16 little-endian mark",
     "\xFF\xFE"
     "a\0"s,
     "\xFF\xFE"
     "a\0"s},
    {"UTF-16 big-endian mark", "\xFE\xFF\0a"s, "\xFE\xFF\0a"s},
    {"UTF-32 big-endian mark", "\0\0\xFE\xFF"s, "\0\0\xFE\xFF"s},
    {"UTF-32 little-endian mark", "\xFF\xFE\0\0"s, "\xFF\xFE\0\0"s},
    {"plain text", "abcd"s, "abcd"s},
};

TEST(TextBom, DetectBOMRemovesOnlyALeadingUTF8MarkOnLongerTexts) {
  for (const MarkCase& c : kMarkCases) {
    SCOPED_TRACE(c.what);
    std::string text = c.in;
    EXPECT_EQ(kEncodingUTF8, detectBOM(text));
    EXPECT_EQ(c.out, text);
  }
}

TEST(TextBom, UTF8FromCharsetCopiesTheTextForEveryCode) {
  const std::string text =
      "\xFF\xFE"
      "a\0b\xEF\xBB\xBF"s;
  for (int code : {kEncodingUTF8, 0, 2, -1}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(text, UTF8FromCharset(code, text));
  }
}

}  // namespace
