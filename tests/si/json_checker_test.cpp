#include "si/json_checker.h"

#include <gtest/gtest.h>

#include <string>

#include "json_feed.h"

using jsonfeed::Framing;

namespace {

struct CheckerCase {
  const char* name;
  std::string text;
  Framing framing;   // byte by byte, stopping at the first complete text
  bool wholeAccept;  // every byte through one checker
};

const Framing::Kind C = Framing::Complete;
const Framing::Kind R = Framing::Reject;
const Framing::Kind I = Framing::Incomplete;

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const CheckerCase kCheckerCases[] = {
    {"empty object", "{}", {C, 2}, true},
    {"empty array", "[]", {C, 2}, true},
    {"whitespace before the text", " \t\r\n[]", {C, 6}, true},
    {"object with members", "{\"a\":[1,{\"b\":null}],\"c\":\"d\"}", {C, 28}, true},
    {"empty input", "", {I, 0}, false},
    {"open array", "[1,2", {I, 4}, false},
    {"top-level string", "\"a\"", {R, 0}, false},
    {"top-level number", "1", {R, 0}, false},
    {"top-level literal", "true", {R, 0}, false},
    {"form feed is not whitespace", "\f[]", {R, 0}, false},
    {"byte order mark", "\xEF\xBB\xBF[]", {R, 0}, false},
    {"nineteen nested brackets", nested(19), {C, 38}, true},
    {"twentieth opening bracket", std::string(20, '['), {R, 19}, false},
    {"nineteen nested objects",
     [] {
       std::string s;
       for (int i = 0; i < 19; ++i) s += "{\"k\":";
       s += "1";
       s += std::string(19, '}');
       return s;
     }(),
     {C, 19 * 5 + 1 + 19},
     true},
    {"comma before closing brace", "{\"a\":1,}", {R, 7}, false},
    {"comma before closing bracket", "[1,]", {R, 3}, false},
    {"key without colon", "{\"a\" 1}", {R, 5}, false},
    {"number key", "{1:2}", {R, 1}, false},
    {"colon in an array", "[1:2]", {R, 2}, false},
    {"mismatched close", "[}", {R, 1}, false},
    {"mismatched close of object", "{\"a\":1]", {R, 6}, false},
    {"number ends after point", "[1.]", {C, 4}, true},
    {"exponent right after point", "[1.e5]", {C, 6}, true},
    {"exponent after lone zero", "[0e1]", {R, 2}, false},
    {"exponent after zero point", "[0.e1]", {C, 6}, true},
    {"exponent after zero fraction", "[0.0e1]", {C, 7}, true},
    {"negative zero", "[-0]", {C, 4}, true},
    {"negative lone zero with exponent", "[-0E+1]", {R, 3}, false},
    {"upper-case exponent with plus", "[1E+2]", {C, 6}, true},
    {"negative fraction with exponent", "[-12.5e-3]", {C, 10}, true},
    {"lone minus", "[-]", {R, 2}, false},
    {"zero then digit", "[01]", {R, 2}, false},
    {"exponent without digits", "[1e]", {R, 3}, false},
    {"leading point", "[.5]", {R, 1}, false},
    {"plus sign", "[+1]", {R, 1}, false},
    {"hex escape in both cases", "[\"\\u00aF\\uABCD\"]", {C, 16}, true},
    {"short hex escape", "[\"\\u00g0\"]", {R, 6}, false},
    {"all simple escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", {C, 20}, true},
    {"backslash x", "[\"\\x\"]", {R, 3}, false},
    {"raw tab in string", "[\"\t\"]", {R, 2}, false},
    {"raw line feed in string", "[\"\n\"]", {R, 2}, false},
    {"DEL and high bytes in string", "[\"\x7F\xC3\"]", {C, 6}, true},
    {"invalid UTF-8 in string", "[\"\xFF\xFE\x80\"]", {C, 7}, true},
    {"high byte outside string", "[\xC3]", {R, 1}, false},
    {"structure characters in string", "[\"{[:,]}\"]", {C, 10}, true},
    {"literals", "[true,false,null]", {C, 17}, true},
    {"literal cut short", "[tru]", {R, 4}, false},
    {"literal misspelt", "[nul1]", {R, 4}, false},
    {"upper-case literal", "[True]", {R, 1}, false},
    {"whitespace after the text", "[] \t\r\n", {C, 2}, true},
    {"brace after the text", "[]{", {C, 2}, false},
    {"second text", "[][]", {C, 2}, false},
    {"string after key in array position", "{\"a\":\"b\" \"c\"}", {R, 9}, false},
};

void PrintTo(const CheckerCase& c, std::ostream* out) { *out << c.name; }

class CheckerTable : public testing::TestWithParam<CheckerCase> {};

TEST_P(CheckerTable, FramesAndAcceptsAsTheGrammarSays) {
  const CheckerCase& c = GetParam();
  EXPECT_EQ(jsonfeed::frame(c.text), c.framing);
  EXPECT_EQ(jsonfeed::acceptsWhole(c.text), c.wholeAccept);
}

INSTANTIATE_TEST_SUITE_P(Grammar, CheckerTable, testing::ValuesIn(kCheckerCases),
                         [](const testing::TestParamInfo<CheckerCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A prefix that leaves the checker in each of its 30 states, in state order.
const char* const kStatePrefixes[30] = {
    "",      "[1 ",    "{",       "{\"a\":1,", "{\"a\"",    "{\"a\":", "[",    "[\"",
    "[\"\\", "[\"\\u", "[\"\\u0", "[\"\\u00",  "[\"\\u000", "[-",      "[0",   "[1",
    "[1.",   "[1e",    "[1e+",    "[1e1",      "[t",        "[tr",     "[tru", "[f",
    "[fa",   "[fal",   "[fals",   "[n",        "[nu",       "[nul",
};

TEST(JsonChecker, ZeroByteIsRejectedInEveryState) {
  for (int state = 0; state < 30; ++state) {
    SCOPED_TRACE(testing::Message()
                 << "state " << state << " after \"" << kStatePrefixes[state] << "\"");
    JSON_checker jc = new_JSON_checker(20);
    for (const char* p = kStatePrefixes[state]; *p; ++p) ASSERT_EQ(JSON_checker_char(jc, *p), 1);
    ASSERT_EQ(jc->state, state);
    EXPECT_EQ(JSON_checker_char(jc, 0), 0);  // frees the checker
  }
}

TEST(JsonChecker, CompleteTextStaysCompleteOnlyThroughWhitespace) {
  JSON_checker jc = new_JSON_checker(20);
  for (char byte : std::string("{\"a\":[]}")) ASSERT_EQ(JSON_checker_char(jc, byte), 1);
  EXPECT_EQ(JSON_checker_done(jc), 1);
  EXPECT_EQ(JSON_checker_done(jc), 1) << "asking must not change the state";
  ASSERT_EQ(JSON_checker_char(jc, ' '), 1);
  EXPECT_EQ(JSON_checker_done(jc), 1);
  EXPECT_EQ(JSON_checker_char(jc, '{'), 0);
}

TEST(JsonChecker, NegativeValueIsRejected) {
  JSON_checker jc = new_JSON_checker(20);
  ASSERT_EQ(JSON_checker_char(jc, '['), 1);
  EXPECT_EQ(JSON_checker_char(jc, -1), 0);
}

TEST(JsonChecker, DepthOneAllowsNoContainer) {
  EXPECT_EQ(jsonfeed::frame("[]", 1), (Framing{Framing::Reject, 0}));
  EXPECT_EQ(jsonfeed::frame("[]", 2), (Framing{Framing::Complete, 2}));
}

// The corpus: every file's whole-input verdict and its byte-by-byte framing,
// against the verdicts the independent oracle wrote beside it.
TEST(JsonCheckerCorpus, WholeFilesGetTheExpectedVerdict) {
  auto rows = jsonfeed::readTsv(jsonfeed::corpusDir() + "/expected.tsv");
  ASSERT_EQ(rows.size(), 318u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    SCOPED_TRACE(row[0] + " (" + row[2] + ")");
    std::string bytes = jsonfeed::readFile(jsonfeed::corpusDir() + "/test_parsing/" + row[0]);
    EXPECT_EQ(jsonfeed::acceptsWhole(bytes) ? "accept" : "reject", row[1]);
  }
}

TEST(JsonCheckerCorpus, ByteByByteFeedStopsWhereExpected) {
  auto rows = jsonfeed::readTsv(jsonfeed::corpusDir() + "/framing.tsv");
  ASSERT_EQ(rows.size(), 318u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    SCOPED_TRACE(row[0]);
    std::string bytes = jsonfeed::readFile(jsonfeed::corpusDir() + "/test_parsing/" + row[0]);
    Framing::Kind kind = row[1] == "complete" ? Framing::Complete
                         : row[1] == "reject" ? Framing::Reject
                                              : Framing::Incomplete;
    EXPECT_EQ(jsonfeed::frame(bytes), (Framing{kind, std::stoul(row[2])}));
  }
}

}  // namespace
