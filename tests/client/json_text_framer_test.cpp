// Where a JSON text ends, fed byte by byte as a reply may arrive.
#include "client/json_text_framer.h"

#include <gtest/gtest.h>

#include <string>

namespace clienttest {
namespace {

using Step = JsonTextFramer::Step;

// Feeds the bytes until the framer stops; answers the step and the index
// of the byte it stopped at (the size when it wants more).
std::pair<Step, size_t> frame(const std::string& bytes) {
  JsonTextFramer framer;
  for (size_t i = 0; i < bytes.size(); ++i) {
    Step step = framer.feed(bytes[i]);
    if (step != Step::More) return {step, i};
  }
  return {Step::More, bytes.size()};
}

TEST(JsonTextFramer, FindsTheEndOfEachKindOfText) {
  struct Case {
    std::string bytes;
    Step step;
    size_t at;
  } cases[] = {
      {"{}", Step::Complete, 1},
      {"  \r\n\t[1,2]", Step::Complete, 9},
      {"{\"a\":[1,{\"b\":\"]}\"}]}tail", Step::Complete, 19},
      {"[\"\\\"]\"]", Step::Complete, 6},  // an escaped quote does not end the string
      {"[\"\\\\\"]", Step::Complete, 5},   // an escaped backslash does not escape the quote
      {"\"a ] } string\"", Step::Complete, 13},
      {"true", Step::Complete, 3},
      {"null,", Step::Complete, 3},
      {"false", Step::Complete, 4},
      {"-12.5e+3 ", Step::Ended, 8},
      {"42]", Step::Ended, 2},
      {"[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]", Step::Complete, 47},  // no depth limit
      {"[1,", Step::More, 3},
      {"\"open", Step::More, 5},
      {"tru", Step::More, 3},
      {"reply:{}", Step::Rejected, 0},
      {"tree", Step::Rejected, 2},
      {"}", Step::Rejected, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::pair<Step, size_t> result = frame(c.bytes);
    EXPECT_EQ(static_cast<int>(result.first), static_cast<int>(c.step));
    EXPECT_EQ(result.second, c.at);
  }
}

TEST(JsonTextFramer, StartsOverAfterEachText) {
  JsonTextFramer framer;
  std::string stream = "[1] {\"a\":\"}\"}\n\"s\"";
  int complete = 0;
  for (char c : stream) {
    if (framer.feed(c) == Step::Complete) ++complete;
  }
  EXPECT_EQ(complete, 3);
  EXPECT_FALSE(framer.inText());
}

}  // namespace
}  // namespace clienttest
