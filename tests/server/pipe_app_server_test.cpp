// The pipe server's names and folder: where the accepting pipe is made,
// with which modes, and what happens to what already stands there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/server/pipe_server_fixture.h"
#include "tests/server/support/log_capture.h"
#include "tests/server/support/wire_client.h"

namespace servertest {
namespace {


TEST(ParseConnectionData, SplitsAtNewlinesAndDropsEmptyLines) {
  struct Case {
    const char* data;
    std::vector<std::string> names;
  } cases[] = {
      {"", {}},
      {"\n\n\n", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"b\n\na\n", {"b", "a"}},
      {"\na\nb", {"a", "b"}},
      {"/tmp/x y\n", {"/tmp/x y"}},
      {"a\r\n", {"a\r"}},  // only "\n" separates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(PipeAppServer::parseConnectionData(c.data), c.names);
  }
}

using PipeServerNames = PipeServerTest;

TEST_F(PipeServerNames, TheAcceptingPipeIsNamedAfterTheGivenName) {
  const std::string absolute = folder / "elsewhere";
  struct Case {
    const char* given;
    std::string expected;
    bool folderMade;
  } cases[] = {
      {nullptr, homePath + "/.Korvel/kv-cr-default.sock", true},
      {"", homePath + "/.Korvel/kv-cr-default.sock", true},
      {"work", homePath + "/.Korvel/kv-cr-work.sock", true},
      {absolute.c_str(), absolute, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given ? c.given : "(null)");
    ::rmdir((homePath + "/.Korvel").c_str());
    ASSERT_TRUE(startServer(c.given));
    EXPECT_EQ(acceptName(), c.expected);
    EXPECT_TRUE(eventually([&] { return isFifo(c.expected + ".1") && isFifo(c.expected + ".2"); }));
    EXPECT_EQ(pathExists(homePath + "/.Korvel"), c.folderMade);
    std::unique_ptr<PipeWireClient> client = connectClient("client");
    ASSERT_TRUE(client);
    EXPECT_EQ(roundTrip(*client, "[\"hi\"]", "{\"ok\":1}"), "{\"ok\":1}");
    // The connection ends by itself first: a stop that finds it running
    // closes the exchange, which all the cases share.
    client.reset();
    EXPECT_TRUE(eventually([&] { return !holdsOpen(folder / "client."); }));
    server.reset();
    EXPECT_FALSE(pathExists(c.expected + ".1")) << "stop() removes the accepting FIFOs";
    EXPECT_FALSE(pathExists(c.expected + ".2"));
  }
}

TEST_F(PipeServerNames, OnlyTheOwnerCanReachThePipeWhateverTheUmask) {
  mode_t old = ::umask(0);
  bool started = startServer();
  ::umask(old);
  ASSERT_TRUE(started);
  EXPECT_EQ(modeOf(homePath + "/.Korvel"), 0700);
  ASSERT_TRUE(eventually([&] { return isFifo(acceptName() + ".2"); }));
  EXPECT_EQ(modeOf(acceptName() + ".1"), 0600);
  EXPECT_EQ(modeOf(acceptName() + ".2"), 0600);
}

TEST_F(PipeServerNames, AWiderFolderIsNarrowedAndReported) {
  const std::string korvel = homePath + "/.Korvel";
  ASSERT_EQ(::mkdir(korvel.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(korvel.c_str(), 0755), 0);
  LogMark mark;
  ASSERT_TRUE(startServer());
  EXPECT_EQ(modeOf(korvel), 0700);
  EXPECT_TRUE(mark.contains(korvel + " is open to other accounts (mode 755), narrowed to 700"))
      << mark.text();
}

// Another account must neither own the folder nor lead us elsewhere through
// a link: either could remove or replace the accepting FIFOs.
TEST_F(PipeServerNames, AFolderOfAnotherAccountOrALinkFailsTheStart) {
  const std::string korvel = homePath + "/.Korvel";
  const std::string elsewhere = folder / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::function<bool()> plant;
    std::string logged;
  } cases[] = {
      {"link", [&] { return ::symlink(elsewhere.c_str(), korvel.c_str()) == 0; },
       korvel + " is a symbolic link, not used"},
      {"another account's folder",
       [&] { return ::mkdir(korvel.c_str(), 0700) == 0 && ::chown(korvel.c_str(), 65534, 65534) == 0; },
       korvel + " belongs to another account (uid 65534), not used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(korvel.c_str());
    ::rmdir(korvel.c_str());
    if (!c.plant()) {
      // Only root can give a folder away.
      if (::geteuid() != 0) {
        std::printf("skipped the case %s: needs root\n", c.what);
        continue;
      }
      FAIL() << "could not plant the " << c.what;
    }
    LogMark mark;
    EXPECT_FALSE(startServer());
    EXPECT_TRUE(mark.contains(c.logged)) << mark.text();
    server.reset();
    EXPECT_TRUE(::access((elsewhere + "/kv-cr-default.sock.1").c_str(), F_OK) != 0);
  }
  ::unlink(korvel.c_str());
  ::rmdir(korvel.c_str());
}

TEST_F(PipeServerNames, APlainFileNamedLikeTheFolderIsReplaced) {
  const std::string korvel = homePath + "/.Korvel";
  ASSERT_TRUE(writeFile(korvel, "not a folder"));
  ASSERT_TRUE(startServer());
  struct stat info;
  ASSERT_EQ(::stat(korvel.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  std::unique_ptr<PipeWireClient> client = connectClient("client");
  ASSERT_TRUE(client);
  EXPECT_EQ(roundTrip(*client, "{}", "[]"), "[]");
}

// start() in a child process that cannot write to its home folder: as the
// account "nobody" when the tests run as root (root may write anywhere).
TEST_F(PipeServerNames, AnUnwritableHomeFailsTheStart) {
  const std::string logFolder = folder / "log";
  ASSERT_EQ(::mkdir(logFolder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(logFolder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(homePath.c_str(), 0555), 0);
  const std::string logPath = logFolder + "/child.log";
  const bool dropToNobody = ::geteuid() == 0;

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("KORVEL_LOGPATH", logPath.c_str(), 1);
    if (dropToNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    ThreadProxy exchange;
    KorvelPipeServer pipes(&exchange, "cr", nullptr);
    ::_exit(pipes.start() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "start() should have failed (10: could not drop to nobody)";
  FILE* f = std::fopen(logPath.c_str(), "rb");
  ASSERT_NE(f, nullptr) << "the child wrote no log";
  std::string log(4096, '\0');
  log.resize(std::fread(&log[0], 1, log.size(), f));
  std::fclose(f);
  EXPECT_NE(log.find("Server::start() could not create ~/.Korvel dir, error 13"), std::string::npos)
      << log;
  EXPECT_FALSE(pathExists(homePath + "/.Korvel"));
  ::chmod(homePath.c_str(), 0700);
}

TEST_F(PipeServerNames, StopBeforeStartAndTwiceIsHarmless) {
  server.reset(new KorvelPipeServer(&proxy, "cr", "never"));
  server->stop();
  server->stop();
  EXPECT_FALSE(server->start()) << "a stopped server is not started again";
  EXPECT_FALSE(pathExists(homePath + "/.Korvel"));

  ASSERT_TRUE(startServer());
  EXPECT_FALSE(server->start()) << "a running server is not started twice";
  EXPECT_NE(server->getAcceptingThread(), thread_id_t(0));
  server->stop();
  EXPECT_EQ(server->getAcceptingThread(), thread_id_t(0));
  EXPECT_FALSE(pathExists(acceptName() + ".1"));
  server->stop();
}

}  // namespace
}  // namespace servertest
