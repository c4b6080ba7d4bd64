// __exc called directly: the message as raised and as logged, the cut of
// long messages, literal percent signs, and the window object's reference.
#include <string>

#include "frame_fixture.h"
#include "plugin/log.h"

namespace {

using testbrowser::Host;

class ExceptionTest : public plugintest::FrameTest {
 protected:
  // Raises through __exc; answers what reached standard error.
  template <typename... Args>
  std::string raise(const char* format, Args... args) {
    ::testing::internal::CaptureStderr();
    __exc(npp(), format, args...);
    return ::testing::internal::GetCapturedStderr();
  }
};

struct MessageCase {
  const char* label;
  std::string argument;
  std::string expected;
};

TEST_F(ExceptionTest, RaisesAndLogsTheFormattedMessageCutAfter4094Characters) {
  const MessageCase cases[] = {
      {"short", "no such file", "no such file"},
      {"percent signs stay literal", "100%s %d %n %%", "100%s %d %n %%"},
      {"exactly the limit", std::string(4094 - 7, 'a'), std::string(4094 - 7, 'a')},
      {"one past the limit", std::string(4095 - 7, 'b'), std::string(4094 - 7, 'b')},
      {"5000 characters", std::string(5000, 'c'), std::string(4094 - 7, 'c')},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.label);
    Host::get().clearException();
    uint32_t windowBefore = Host::get().referenceCount(Host::get().window());
    // "value: " takes 7 of the 4094 characters.
    std::string logged = raise("value: %s", c.argument.c_str());
    const std::string message = "value: " + c.expected;
    EXPECT_TRUE(Host::get().exceptionPending());
    EXPECT_EQ(message, Host::get().lastException());
    EXPECT_EQ("Error: " + message + "\n", logged);
    EXPECT_EQ(windowBefore, Host::get().referenceCount(Host::get().window()))
        << "the window reference is released";
  }
}

TEST_F(ExceptionTest, PercentSignsOfTheFormatAreFormattedOnce) {
  std::string logged = raise("openNode: %d%% of %s", 50, "%s");
  EXPECT_EQ("openNode: 50% of %s", Host::get().lastException());
  EXPECT_EQ("Error: openNode: 50% of %s\n", logged);
}

TEST_F(ExceptionTest, FailedWindowFetchIsLoggedAndRaisesNothing) {
  Host::get().failAt(testbrowser::Fault::WindowObject, 1);
  std::string logged = raise("never seen %d", 1);
  EXPECT_FALSE(Host::get().exceptionPending());
  EXPECT_EQ("Error: Failed to get window object, error =  1\n", logged);
}

TEST_F(ExceptionTest, GoesToTheLogFileWhenEnabled) {
  plugintest::TempDir dir;
  m_env.set("KORVEL_LOG", "on");
  m_env.set("KORVEL_LOGPATH", dir / "korvel.log");
  std::time_t before = std::time(nullptr);
  ::testing::internal::CaptureStdout();
  std::string logged = raise("%s", "50%s");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::time_t after = std::time(nullptr);
  EXPECT_EQ("", logged);
  EXPECT_EQ("50%s\n", out);
  auto file = plugintest::readFile(dir / "korvel.log");
  ASSERT_TRUE(file);
  EXPECT_TRUE(plugintest::isDateEntry(*file, "Error: 50%s", before, after)) << *file;
}

}  // namespace
