// The macOS log through the kvfiles_macos library: always on, both levels in the
// date form, whatever KORVEL_LOG and KORVEL_LOGLEVEL say.
#include <ctime>

#include "plugin_test_support.h"

namespace {

using std::nullopt;
using std::optional;
using std::string;

struct MacLogCase {
  const char* label;
  optional<string> log;
  optional<string> level;
  optional<string> logPath;  // "" counts as unset
};

void PrintTo(const MacLogCase& c, std::ostream* out) { *out << c.label; }

class MacLogTest : public ::testing::TestWithParam<MacLogCase> {};

TEST_P(MacLogTest, LoadingAppendsTheEntryPointsToKorvelLogInHome) {
  const MacLogCase& c = GetParam();
  plugintest::TempDir home;
  plugintest::ScopedEnv env;
  env.set("HOME", home.path());
  env.set("KORVEL_LOG", c.log);
  env.set("KORVEL_LOGLEVEL", c.level);
  env.set("KORVEL_LOGPATH", c.logPath);

  std::time_t before = std::time(nullptr);
  ::testing::internal::CaptureStdout();
  {
    auto library = plugintest::loadPlugin(plugintest::kvfilesMacosFile());
    ASSERT_TRUE(library);
  }
  string out = ::testing::internal::GetCapturedStdout();
  std::time_t after = std::time(nullptr);

  EXPECT_EQ("NP_GetEntryPoints\nNP_Initialize\n", out);
  auto file = plugintest::readFile(home.file("korvel.log"));
  ASSERT_TRUE(file) << "no korvel.log in HOME";
  // Two entries of two lines each: the date line, then the text behind a blank.
  size_t split = file->find('\n', file->find('\n') + 1) + 1;
  EXPECT_TRUE(plugintest::isDateEntry(file->substr(0, split), "NP_GetEntryPoints", before, after))
      << *file;
  EXPECT_TRUE(plugintest::isDateEntry(file->substr(split), "NP_Initialize", before, after))
      << *file;
  plugintest::expectNoLeaks();
}

INSTANTIATE_TEST_SUITE_P(Environments, MacLogTest,
                         ::testing::Values(MacLogCase{"nothing_set", nullopt, nullopt, nullopt},
                                           MacLogCase{"log_off_level_info", "off", "info", nullopt},
                                           MacLogCase{"log_on_level_debug", "on", "debug", nullopt},
                                           MacLogCase{"empty_log_path", "", "", ""}),
                         [](const auto& info) { return string(info.param.label); });

}  // namespace
