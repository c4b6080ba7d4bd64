// The Linux log, called directly: the environment rules with the
// environment set per case, and the file entries checked byte for byte.
#include "log/log.h"

#include <ctime>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "plugin_test_support.h"

namespace {

using plugintest::ScopedEnv;
using plugintest::TempDir;
using std::nullopt;
using std::optional;
using std::string;

struct Captured {
  string out;
  string err;
};

template <typename Call>
Captured capture(Call call) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  call();
  Captured c;
  c.err = ::testing::internal::GetCapturedStderr();
  c.out = ::testing::internal::GetCapturedStdout();
  return c;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_env.set("KORVEL_LOGPATH", m_logPath);
    m_env.set("KORVEL_LOG", nullopt);
    m_env.set("KORVEL_LOGLEVEL", nullopt);
    m_env.set("HOME", m_dir.path());
  }

  optional<string> logFile() const { return plugintest::readFile(m_logPath); }

  TempDir m_dir;
  string m_logPath = m_dir / "korvel.log";
  ScopedEnv m_env;
};

struct SwitchCase {
  optional<string> value;
  bool enabled;
};

const SwitchCase kLogSwitch[] = {
    {"on", true},   {"ON", true},   {"On", true},     {"true", true}, {"TRUE", true},
    {"tRuE", true}, {"1", false},   {"yes", false},   {"", false},    {"off", false},
    {"onn", false}, {" on", false}, {nullopt, false},
};

TEST_F(LogTest, ErrorGoesToTheFileInDateFormWhenKorvelLogIsOnOrTrue) {
  for (const SwitchCase& c : kLogSwitch) {
    SCOPED_TRACE("KORVEL_LOG=" + c.value.value_or("(unset)"));
    std::remove(m_logPath.c_str());
    m_env.set("KORVEL_LOG", c.value);
    std::time_t before = std::time(nullptr);
    Captured io = capture([] { __logerr("disk %s at %d%%", "full", 99); });
    std::time_t after = std::time(nullptr);
    if (c.enabled) {
      auto file = logFile();
      ASSERT_TRUE(file);
      EXPECT_TRUE(plugintest::isDateEntry(*file, "Error: disk full at 99%", before, after))
          << *file;
      EXPECT_EQ("disk full at 99%\n", io.out);
      EXPECT_EQ("", io.err);
    } else {
      EXPECT_FALSE(logFile());
      EXPECT_EQ("", io.out);
      EXPECT_EQ("Error: disk full at 99%\n", io.err);
    }
  }
}

struct InfoCase {
  optional<string> log;
  optional<string> level;
  bool written;  // anything at all
  bool toFile;
};

TEST_F(LogTest, InformationIsWrittenOnlyAtDebugLevelInPidForm) {
  const InfoCase cases[] = {
      {"on", nullopt, false, false},    {"on", "info", false, false},
      {"on", "", false, false},         {"on", "debug", true, true},
      {"on", "DEBUG", true, true},      {"true", "Debug", true, true},
      {nullopt, "debug", true, false},  {"no", "debug", true, false},
      {nullopt, nullopt, false, false},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE("KORVEL_LOG=" + c.log.value_or("(unset)") +
                 " KORVEL_LOGLEVEL=" + c.level.value_or("(unset)"));
    std::remove(m_logPath.c_str());
    m_env.set("KORVEL_LOG", c.log);
    m_env.set("KORVEL_LOGLEVEL", c.level);
    Captured io = capture([] { __loginf("pipe %s opened (%u)", "korvel-0", 3u); });
    EXPECT_EQ("", io.err);
    EXPECT_EQ(c.written ? "pipe korvel-0 opened (3)\n" : "", io.out);
    if (c.toFile) {
      EXPECT_EQ(plugintest::pidPrefixOfThisThread() + "pipe korvel-0 opened (3)\n", logFile());
    } else {
      EXPECT_FALSE(logFile());
    }
  }
}

TEST_F(LogTest, EntriesAreAppended) {
  m_env.set("KORVEL_LOG", "on");
  m_env.set("KORVEL_LOGLEVEL", "debug");
  {
    std::FILE* f = std::fopen(m_logPath.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs("kept\n", f);
    std::fclose(f);
  }
  capture([] {
    __loginf("one");
    __loginf("two");
  });
  string prefix = plugintest::pidPrefixOfThisThread();
  EXPECT_EQ("kept\n" + prefix + "one\n" + prefix + "two\n", logFile());
}

struct PathCase {
  const char* label;
  optional<string> logPath;
  optional<string> home;
  string expected;
};

TEST_F(LogTest, LogFilePathFollowsKorvelLogPathThenHome) {
  const PathCase cases[] = {
      {"full path", "/var/tmp/x/kv.txt", "/home/u", "/var/tmp/x/kv.txt"},
      {"empty path counts as unset", "", "/home/u", "/home/u/korvel.log"},
      {"home folder", nullopt, "/home/u", "/home/u/korvel.log"},
      {"no home: the root folder", nullopt, nullopt, "/korvel.log"},
      {"empty home", nullopt, "", "/korvel.log"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    m_env.set("KORVEL_LOGPATH", c.logPath);
    m_env.set("HOME", c.home);
    EXPECT_EQ(c.expected, __log_file());
  }
}

TEST_F(LogTest, DefaultPathIsInHome) {
  m_env.set("KORVEL_LOGPATH", "");
  m_env.set("KORVEL_LOG", "true");
  capture([] { __logerr("x"); });
  auto file = plugintest::readFile(m_dir / "korvel.log");
  ASSERT_TRUE(file);
  EXPECT_NE(string::npos, file->find(" Error: x\n"));
}

TEST_F(LogTest, UnopenableFileIsReportedOnEveryCallAndNoFolderIsMade) {
  const string missingFolder = m_dir / "missing";
  const string path = missingFolder + "/korvel.log";
  m_env.set("KORVEL_LOGPATH", path);
  m_env.set("KORVEL_LOG", "on");
  m_env.set("KORVEL_LOGLEVEL", "debug");
  const string notice = "Can not open log file " + path + "\n";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Captured error = capture([] { __logerr("lost %d", 1); });
    EXPECT_EQ(notice + "Error: lost 1\n", error.err);
    EXPECT_EQ("", error.out);
    Captured info = capture([] { __loginf("lost %d", 2); });
    EXPECT_EQ(notice, info.err);
    EXPECT_EQ("lost 2\n", info.out);
  }
  EXPECT_FALSE(plugintest::fileExists(missingFolder));
}

TEST_F(LogTest, ThreadsLogAtOnceAndEveryEntryIsWhole) {
  m_env.set("KORVEL_LOG", "on");
  m_env.set("KORVEL_LOGLEVEL", "debug");
  constexpr int kThreads = 4;
  constexpr int kEntries = 40;
  std::vector<string> prefixes(kThreads);
  capture([&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &prefixes] {
        prefixes[t] = plugintest::pidPrefixOfThisThread();
        for (int i = 0; i < kEntries; ++i) {
          __loginf("thread %d entry %d %s", t, i, "info");
          __logerr("thread %d entry %d %s", t, i, "error");
        }
      });
    }
    for (auto& thread : threads) thread.join();
  });
  auto file = logFile();
  ASSERT_TRUE(file);
  std::set<string> expectedInfo;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEntries; ++i) {
      expectedInfo.insert(prefixes[t] + "thread " + std::to_string(t) + " entry " +
                          std::to_string(i) + " info");
    }
  }
  std::set<string> info;
  size_t errors = 0;
  std::istringstream lines(*file);
  string line;
  while (std::getline(lines, line)) {
    if (line.rfind("(", 0) == 0) {
      EXPECT_TRUE(info.insert(line).second) << "twice: " << line;
    } else if (line.rfind(" Error: thread ", 0) == 0) {
      ++errors;
    } else {
      // A date line: 24 characters of the ctime form.
      EXPECT_EQ(24u, line.size()) << line;
    }
  }
  EXPECT_EQ(expectedInfo, info);
  EXPECT_EQ(static_cast<size_t>(kThreads * kEntries), errors);
}

}  // namespace
