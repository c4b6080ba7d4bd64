// The bridge's own JSON reader and writer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bridge/json.h"

namespace {

TEST(Json, ReadsAndWritesBackWhatScriptsSend) {
  struct Case {
    const char* text;
    const char* written;  // compact, members sorted
  };
  const Case cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"[1, -2.5, 1e3, 0.1, 4294967295, -0]", "[1,-2.5,1000,0.10000000000000001,4294967295,-0]"},
      {"{\"b\":1,\"a\":[],\"c\":{}}", "{\"a\":[],\"b\":1,\"c\":{}}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"\"\\u00e9\\ud83d\\ude00\\n\\t\\\"\\\\\\/\"", "\"\xc3\xa9\xf0\x9f\x98\x80\\n\\t\\\"\\\\/\""},
      {"\"\\u0001\\u001f\"", "\"\\u0001\\u001f\""},
      // A lone surrogate, which a script string can hold, has no UTF-8 form.
      {"\"a\\ud800b\\udc00\"", "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\""},
      {"\"\\ud800\\u0041\"", "\"\xef\xbf\xbd" "A\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonValue value;
    std::string error;
    ASSERT_TRUE(parseJson(c.text, &value, &error)) << error;
    EXPECT_EQ(writeJson(value), c.written);
  }
}

TEST(Json, RefusesWhatIsNotJsonOrNotUtf8) {
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  const std::string cases[] = {
      "", " ", "{", "[1,]", "{\"a\"}", "{\"a\":}", "01", "1.", "-", "1e", "+1", "nul", "tru",
      "\"unterminated", "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"a\nb\"", std::string("\"\0\"", 3),
      "[1] [2]", "{} x",
      "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
      deep,
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    JsonValue value;
    std::string error;
    EXPECT_FALSE(parseJson(text, &value, &error));
    EXPECT_FALSE(error.empty());
  }
  const std::string limit = std::string(64, '[') + std::string(64, ']');
  JsonValue value;
  std::string error;
  EXPECT_TRUE(parseJson(limit, &value, &error)) << error;
}

TEST(Json, WritesOnlyValidUtf8) {
  std::string out;
  appendJsonString("a\xff" "b\xc3", &out);
  EXPECT_EQ(out, "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"");
  EXPECT_EQ(writeJson(JsonValue(std::nan(""))), "null");
}

}  // namespace
