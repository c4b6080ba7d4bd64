// kvhost's command line: what belongs to kvhost and what to the script.
#include "command_line.h"

#include <gtest/gtest.h>

namespace kvhost {
namespace {

bool parse(std::vector<const char*> args, CommandLine* line, std::string* error) {
  args.insert(args.begin(), "kvhost");
  return parseCommandLine(static_cast<int>(args.size()), args.data(), line, error);
}

TEST(CommandLine, EverythingAfterTheScriptBelongsToIt) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      parse({"--plugins", "/a", "--check-leaks", "page.js", "--port", "5", "--plugins", "x"}, &line,
            &error))
      << error;
  EXPECT_EQ(line.script, "page.js");
  EXPECT_EQ(line.pluginFolders, std::vector<std::string>{"/a"});
  EXPECT_TRUE(line.checkLeaks);
  EXPECT_EQ(line.scriptArgs, (std::vector<std::string>{"--port", "5", "--plugins", "x"}));
}

TEST(CommandLine, NumbersAsDoublesIsOffUnlessAsked) {
  CommandLine plain, doubles;
  std::string error;
  ASSERT_TRUE(parse({"page.js", "--numbers-as-doubles"}, &plain, &error)) << error;
  EXPECT_FALSE(plain.numbersAsDoubles) << "after the script it is the script's";
  ASSERT_TRUE(parse({"--numbers-as-doubles", "page.js"}, &doubles, &error)) << error;
  EXPECT_TRUE(doubles.numbersAsDoubles);
}

TEST(CommandLine, StorageEntriesKeepTheirOrderAndSplitAtTheFirstEquals) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      parse({"--storage", "k=v=w", "--storage-file", "s.json", "--storage", "e=", "-", "--", "x"},
            &line, &error))
      << error;
  ASSERT_EQ(line.storage.size(), 3u);
  EXPECT_EQ(line.storage[0].key, "k");
  EXPECT_EQ(line.storage[0].value, "v=w");
  EXPECT_EQ(line.storage[1].kind, StorageSetting::Kind::File);
  EXPECT_EQ(line.storage[1].key, "s.json");
  EXPECT_EQ(line.storage[2].value, "");
  EXPECT_EQ(line.script, "-");  // "-" is a file name, not an option
}

TEST(CommandLine, RefusesWhatCannotRun) {
  struct Case {
    std::vector<const char*> args;
    const char* error;
  } cases[] = {
      {{}, "no script given"},
      {{"--check-leaks"}, "no script given"},
      {{"--plugins"}, "--plugins needs a value"},
      {{"--storage", "novalue", "a.js"}, "--storage expects KEY=VALUE, got \"novalue\""},
      {{"--storage", "=v", "a.js"}, "--storage expects KEY=VALUE, got \"=v\""},
      {{"--frobnicate", "a.js"}, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CommandLine line;
    std::string error;
    EXPECT_FALSE(parse(c.args, &line, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(CommandLine, ListNeedsNoScript) {
  CommandLine line;
  std::string error;
  EXPECT_TRUE(parse({"--list", "--plugins", "/p"}, &line, &error)) << error;
  EXPECT_TRUE(line.list);
}

}  // namespace
}  // namespace kvhost
