// The pipe primitives on their own: real FIFOs in a temporary folder, the
// other side played by the test with plain system calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "server/pipe.h"
#include "tests/server/pipe_test_support.h"
#include "tests/server/pipe_wire_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/wire_client.h"

namespace servertest {

using testsupport::openDescriptorCount;
using testsupport::LogMark;

namespace {

// The primitives report at the information level; set before main() starts
// any thread (the log reads the environment on every call).
const bool kDebugLog = ::setenv("KORVEL_LOGLEVEL", "debug", 1) == 0;

class PipePrimitives : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kDebugLog);
    ASSERT_FALSE(folder.path().empty());
    m_descriptors = openDescriptorCount();
  }
  void TearDown() override {
    EXPECT_EQ(openDescriptorCount(), m_descriptors) << "descriptors left open";
  }

  TempFolder folder;

 private:
  int m_descriptors = 0;
};

// Runs call on a thread of its own; fails the test instead of hanging when
// it does not return within the time.
template <typename Result>
Result within(int timeoutMs, std::function<Result()> call, bool* returned) {
  std::packaged_task<Result()> task(call);
  std::future<Result> future = task.get_future();
  std::thread thread(std::move(task));
  *returned = future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
  if (!*returned) {
    thread.detach();  // the watchdog ends the process
    ADD_FAILURE() << "the call did not return within " << timeoutMs << " ms";
    return Result();
  }
  thread.join();
  return future.get();
}

TEST_F(PipePrimitives, CreateReplacesStaleFifosWithOwnerOnlyOnes) {
  const std::string name = folder / "stale";
  mode_t old = ::umask(0);
  ASSERT_EQ(::mkfifo((name + ".1").c_str(), 0666), 0);
  ASSERT_EQ(::mkfifo((name + ".2").c_str(), 0666), 0);
  __fullduplex_pipe_t* pipe = pipe_create(name.c_str());
  ::umask(old);
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->type, 1);
  EXPECT_EQ(pipe->path1, name + ".1");
  EXPECT_EQ(pipe->path2, name + ".2");
  for (const char* end : {".1", ".2"}) {
    EXPECT_TRUE(isFifo(name + end)) << end;
    EXPECT_EQ(modeOf(name + end), 0600) << end;
  }
  pipe_close(pipe);
  EXPECT_FALSE(pathExists(name + ".1"));
  EXPECT_FALSE(pathExists(name + ".2"));
}

TEST_F(PipePrimitives, CreateNeverRemovesWhatIsNotAFifo) {
  struct Case {
    const char* end;  // where the user's file stands
    bool folder;      // a folder instead of a plain file
    const char* message;
  } cases[] = {
      {".1", false, "error (mkfifo)1 17"},
      {".2", false, "error (mkfifo)2 17"},
      {".1", true, "error (mkfifo)1 17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.end) + (c.folder ? " folder" : " file"));
    const std::string name = folder / "thesis";
    const std::string taken = name + c.end;
    if (c.folder) {
      ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    } else {
      ASSERT_TRUE(writeFile(taken, "chapter one"));
    }
    LogMark mark;
    EXPECT_EQ(pipe_create(name.c_str()), nullptr);
    EXPECT_TRUE(mark.contains("Can not create pipe " + name + ", " + c.message)) << mark.text();
    // The user's entry is untouched, and nothing of ours is left.
    struct stat info;
    ASSERT_EQ(::lstat(taken.c_str(), &info), 0);
    EXPECT_EQ(S_ISDIR(info.st_mode), c.folder);
    for (const char* end : {".1", ".2"}) {
      if (name + end != taken) {
        EXPECT_FALSE(pathExists(name + end)) << end;
      }
    }
    if (c.folder)
      ::rmdir(taken.c_str());
    else
      ::unlink(taken.c_str());
  }
}

// In a shared folder (sticky, world-writable) another account may have
// made FIFOs at the two paths first. They cannot be removed, and using
// them would admit whoever made them: the create fails instead.
TEST_F(PipePrimitives, CreateRefusesFifosOfAnotherAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play the other account";
  ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
  const std::string shared = folder / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string name = shared + "/kv";
  struct Case {
    const char* foreign;  // the ends made by the other account
  } cases[] = {{".1"}, {".2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreign);
    const std::string taken = name + c.foreign;
    ASSERT_EQ(::mkfifo(taken.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(taken.c_str(), 0666), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // This account: "nobody".
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
      __fullduplex_pipe_t* pipe = pipe_create(name.c_str());
      if (pipe) pipe_close(pipe);
      ::_exit(pipe ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "pipe_create used the other account's FIFO";
    struct stat info;
    ASSERT_EQ(::lstat(taken.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the other account's FIFO is left as it was";
    ::unlink((name + ".1").c_str());
    ::unlink((name + ".2").c_str());
  }
}

TEST_F(PipePrimitives, MisusedCallsFailWithTheirMessages) {
  const std::string name = folder / "client";
  ASSERT_TRUE(makeFifoPair(name));
  int reader = ::open((name + ".1").c_str(), O_RDONLY | O_NONBLOCK);
  __fullduplex_pipe_t* client = pipe_open(name.c_str());
  ASSERT_NE(client, nullptr);
  char byte = 0;
  struct Case {
    const char* what;
    std::function<bool()> fails;
    const char* message;
  } cases[] = {
      {"create without a name", [] { return pipe_create(nullptr) == nullptr; },
       "Can not create pipe with empty name"},
      {"open without a name", [] { return pipe_open(nullptr) == nullptr; },
       "Can not open pipe with empty name"},
      {"accept on null", [] { return pipe_accept(nullptr, 0) == -1; },
       "pipe_accept: null argument"},
      {"accept on a client-type pipe", [&] { return pipe_accept(client, 0) == -1; },
       "Can not accept on client-type pipe"},
      {"read from null", [&] { return pipe_read(nullptr, &byte, 1, 0) == -1; },
       "pipe_read error: bad pipe"},
      {"write to null", [&] { return pipe_write(nullptr, &byte, 1, 0) == -1; },
       "pipe_write error: bad pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogMark mark;
    EXPECT_TRUE(c.fails());
    EXPECT_TRUE(mark.contains(c.message)) << mark.text();
  }
  pipe_close(client);
  ::close(reader);
}

TEST_F(PipePrimitives, OpenUsesOnlyFifosAndFailsAtOnceOtherwise) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    int error;
  } cases[] = {
      {"missing", [](const std::string&) {}, ENOENT},
      {"plain files",
       [](const std::string& n) {
         writeFile(n + ".1", "keep");
         writeFile(n + ".2", "keep");
       },
       EINVAL},
      {"a FIFO and a plain file",
       [](const std::string& n) {
         ::mkfifo((n + ".1").c_str(), 0600);
         writeFile(n + ".2", "keep");
       },
       EINVAL},
      {"a device",
       [](const std::string& n) {
         ::symlink("/dev/null", (n + ".1").c_str());
         ::symlink("/dev/null", (n + ".2").c_str());
       },
       EINVAL},
      {"folders",
       [](const std::string& n) {
         ::mkdir((n + ".1").c_str(), 0700);
         ::mkdir((n + ".2").c_str(), 0700);
       },
       EINVAL},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = folder / ("n" + std::to_string(index++));
    c.make(name);
    LogMark mark;
    Stopwatch clock;
    EXPECT_EQ(pipe_open(name.c_str(), nullptr, 10000), nullptr);
    EXPECT_LT(clock.ms(), 1000) << "no wait for a path that is not a FIFO pair";
    EXPECT_TRUE(mark.contains("Can not open pipe " + name + ", error " + std::to_string(c.error)))
        << mark.text();
  }
  // Plain files were neither truncated nor written.
  FILE* f = std::fopen((folder / "n1.1").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[8] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 4u);
  std::fclose(f);
  EXPECT_STREQ(text, "keep");
}

TEST_F(PipePrimitives, OpenGivesUpWhenTheOtherSideNeverOpens) {
  const std::string name = folder / "never";
  ASSERT_TRUE(makeFifoPair(name));
  LogMark mark;
  Stopwatch clock;
  EXPECT_EQ(pipe_open(name.c_str(), nullptr, 300), nullptr);
  EXPECT_GE(clock.ms(), 300);
  EXPECT_LT(clock.ms(), 3000);
  EXPECT_TRUE(mark.contains("Can not open pipe " + name + ", error " + std::to_string(ETIMEDOUT)))
      << mark.text();
}

TEST_F(PipePrimitives, ServerTypeReadsWhatTheClientWroteUntilItCloses) {
  const std::string name = folder / "accept";
  __fullduplex_pipe_t* pipe = pipe_create(name.c_str());
  ASSERT_NE(pipe, nullptr);
  std::promise<std::string> received;
  std::thread server([&] {
    std::string data;
    if (pipe_accept(pipe, 0) == 0) {
      char buffer[3];  // small: the data arrives in several reads
      int n;
      while ((n = pipe_read(pipe, buffer, sizeof buffer, 0)) > 0) data.append(buffer, n);
      if (n < 0) data = "read failed";
    }
    received.set_value(data);
  });
  AcceptingPipe client(name);
  EXPECT_TRUE(client.handOver("one\ntwo\n"));
  std::future<std::string> result = received.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), "one\ntwo\n");
  server.join();
  pipe_close(pipe);
  EXPECT_FALSE(pathExists(name + ".1"));
  EXPECT_FALSE(pathExists(name + ".2"));
}

// A client that opened name.1 just before pipe_remove goes on to open
// name.2 for reading: that must still work, or the client fails its
// handshake although the server reads its data.
TEST_F(PipePrimitives, RemoveShutsTheEntryButNotTheSecondFifo) {
  const std::string name = folder / "entry";
  __fullduplex_pipe_t* pipe = pipe_create(name.c_str());
  ASSERT_NE(pipe, nullptr);
  std::promise<int> accepted;
  std::thread server([&] { accepted.set_value(pipe_accept(pipe, 0)); });
  AcceptingPipe first(name);
  ASSERT_TRUE(first.open());
  ASSERT_TRUE(first.write("a\n"));
  std::future<int> result = accepted.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), 0);
  server.join();
  int joining = ::open((name + ".1").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(joining, 0);

  pipe_remove(pipe);
  EXPECT_FALSE(pathExists(name + ".1")) << "no new client can join";
  int second = ::open((name + ".2").c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_GE(second, 0) << "errno " << errno;
  if (second >= 0) ::close(second);
  ::close(joining);
  first.close();

  pipe_close(pipe);
  EXPECT_FALSE(pathExists(name + ".1"));
  EXPECT_FALSE(pathExists(name + ".2"));
}

TEST_F(PipePrimitives, ClientTypeTalksBothWaysAndRemovesNothing) {
  const std::string name = folder / "own";
  ASSERT_TRUE(makeFifoPair(name));
  // The other side: reads name.1 (opened first, as a client does), writes name.2.
  int fromServer = ::open((name + ".1").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fromServer, 0);
  __fullduplex_pipe_t* pipe = pipe_open(name.c_str());
  ASSERT_NE(pipe, nullptr);
  EXPECT_EQ(pipe->type, 0);
  int toServer = ::open((name + ".2").c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(toServer, 0) << "pipe_open reads name.2";

  ASSERT_EQ(::write(toServer, "[1]", 3), 3);
  char buffer[16] = {};
  EXPECT_EQ(pipe_read(pipe, buffer, sizeof buffer, 0), 3);
  EXPECT_STREQ(buffer, "[1]");
  EXPECT_EQ(pipe_write(pipe, "[2]", 3, 0), 3);
  EXPECT_EQ(::read(fromServer, buffer, sizeof buffer), 3);
  ::close(toServer);
  EXPECT_EQ(pipe_read(pipe, buffer, sizeof buffer, 0), 0) << "the other side closed its end";

  pipe_close(pipe);
  ::close(fromServer);
  EXPECT_TRUE(isFifo(name + ".1"));
  EXPECT_TRUE(isFifo(name + ".2"));
}

TEST_F(PipePrimitives, AWriteToAReaderThatHasGoneFailsWithoutASignal) {
  const std::string name = folder / "gone";
  ASSERT_TRUE(makeFifoPair(name));
  int fromServer = ::open((name + ".1").c_str(), O_RDONLY | O_NONBLOCK);
  __fullduplex_pipe_t* pipe = pipe_open(name.c_str());
  ASSERT_NE(pipe, nullptr);
  ::close(fromServer);
  // SIGPIPE keeps its default action, which would end this process.
  bool returned = false;
  int error = within<int>(
      10000,
      [&] {
        int n = pipe_write(pipe, "[]", 2, 0);
        int saved = errno;
        sigset_t pending;
        sigpending(&pending);
        return n == -1 && !sigismember(&pending, SIGPIPE) ? saved : -1;
      },
      &returned);
  EXPECT_EQ(error, EPIPE);
  pipe_close(pipe);
}

// A signal handler without SA_RESTART, as a browser may install one.
void ignoreSignal(int) {}

TEST_F(PipePrimitives, InterruptedWaitsAreResumed) {
  struct sigaction action = {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous;
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  const std::string name = folder / "eintr";
  ASSERT_TRUE(makeFifoPair(name));
  int fromServer = ::open((name + ".1").c_str(), O_RDONLY | O_NONBLOCK);
  __fullduplex_pipe_t* pipe = pipe_open(name.c_str());
  ASSERT_NE(pipe, nullptr);
  int toServer = ::open((name + ".2").c_str(), O_WRONLY | O_NONBLOCK);

  std::promise<int> read;
  std::atomic<bool> started{false};
  std::thread reader([&] {
    char buffer[8];
    started = true;
    read.set_value(pipe_read(pipe, buffer, sizeof buffer, 0));
  });
  while (!started) std::this_thread::yield();
  for (int i = 0; i < 20; ++i) {
    pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(::write(toServer, "{}", 2), 2);
  std::future<int> result = read.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(result.get(), 2);
  reader.join();

  pipe_close(pipe);
  ::close(toServer);
  ::close(fromServer);
  ::sigaction(SIGUSR1, &previous, nullptr);
}

// Every wait of the primitives ends soon after the cancel channel is
// signalled, with ECANCELED.
TEST_F(PipePrimitives, CancelEndsEveryWait) {
  struct Case {
    const char* what;
    // Sets the wait up and answers the call that waits; cleanup undoes it.
    std::function<std::function<int()>(const std::string&, pipe_cancel_t*, std::function<void()>*)>
        prepare;
  } cases[] = {
      {"accept waiting for a client",
       [](const std::string& name, pipe_cancel_t* cancel, std::function<void()>* cleanup) {
         __fullduplex_pipe_t* pipe = pipe_create(name.c_str(), cancel);
         *cleanup = [pipe] { pipe_close(pipe); };
         return [pipe] { return pipe_accept(pipe, 0); };
       }},
      {"open waiting for the client's reader",
       [](const std::string& name, pipe_cancel_t* cancel, std::function<void()>*) {
         makeFifoPair(name);
         return
             [name, cancel] { return pipe_open(name.c_str(), cancel, 60000) == nullptr ? -1 : 0; };
       }},
      {"read waiting for bytes",
       [](const std::string& name, pipe_cancel_t* cancel, std::function<void()>* cleanup) {
         makeFifoPair(name);
         int other = ::open((name + ".1").c_str(), O_RDONLY | O_NONBLOCK);
         __fullduplex_pipe_t* pipe = pipe_open(name.c_str(), cancel);
         int writer = ::open((name + ".2").c_str(), O_WRONLY | O_NONBLOCK);
         *cleanup = [=] {
           pipe_close(pipe);
           ::close(other);
           ::close(writer);
         };
         return [pipe] {
           char buffer[16];
           return pipe_read(pipe, buffer, sizeof buffer, 0);
         };
       }},
      {"write waiting for room",
       [](const std::string& name, pipe_cancel_t* cancel, std::function<void()>* cleanup) {
         makeFifoPair(name);
         int other = ::open((name + ".1").c_str(), O_RDONLY | O_NONBLOCK);
         __fullduplex_pipe_t* pipe = pipe_open(name.c_str(), cancel);
         *cleanup = [=] {
           pipe_close(pipe);
           ::close(other);
         };
         return [pipe] {
           // The other side never reads: the FIFO fills up.
           std::string block(65536, 'x');
           for (;;) {
             if (pipe_write(pipe, block.data(), static_cast<int>(block.size()), 0) < 0) return -1;
           }
         };
       }},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pipe_cancel_t* cancel = pipe_cancel_create();
    ASSERT_NE(cancel, nullptr);
    std::function<void()> cleanup = [] {};
    std::function<int()> call =
        c.prepare(folder / ("c" + std::to_string(index++)), cancel, &cleanup);
    std::promise<std::pair<int, int>> outcome;
    std::thread waiter([&] {
      int result = call();
      outcome.set_value({result, errno});
    });
    std::future<std::pair<int, int>> done = outcome.get_future();
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the call should wait";
    Stopwatch clock;
    pipe_cancel_signal(cancel);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(clock.ms(), 1000);
    std::pair<int, int> result = done.get();
    EXPECT_EQ(result.first, -1);
    EXPECT_EQ(result.second, ECANCELED);
    waiter.join();
    cleanup();
    pipe_cancel_close(cancel);
  }
}

}  // namespace
}  // namespace servertest
