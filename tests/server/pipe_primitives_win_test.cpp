// The Windows pipe primitives on real named pipes: the cancel channel and
// the time-outs end every wait, the accepting pipe admits only its own
// account and only its own creator, and a client pipe named in connection
// data is opened only in the local pipe namespace.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "server/pipe.h"
#include "tests/support/named_pipe_client.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct PipeDeleter {
  void operator()(__fullduplex_pipe_t* pipe) const {
    if (pipe) pipe_close(pipe);
  }
};
using Pipe = std::unique_ptr<__fullduplex_pipe_t, PipeDeleter>;

struct CancelDeleter {
  void operator()(pipe_cancel_t* cancel) const { pipe_cancel_close(cancel); }
};
using Cancel = std::unique_ptr<pipe_cancel_t, CancelDeleter>;

struct HandleCloser {
  void operator()(void* handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A plain client end of a pipe that pipe_create made.
Handle openClientEnd(const std::string& name) {
  HANDLE h = CreateFileW(wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
}

// A server-type pipe with a client end connected to it.
struct ConnectedPair {
  Pipe server;
  Handle client;
};

ConnectedPair connectedPair(pipe_cancel_t* cancel) {
  std::string name = uniquePipeName("pair");
  ConnectedPair pair;
  pair.server.reset(pipe_create(name.c_str(), cancel));
  if (!pair.server) return pair;
  pair.client = openClientEnd(name);
  // The client came before the accept: ERROR_PIPE_CONNECTED counts as success.
  if (!pair.client || pipe_accept(pair.server.get(), 0) != 0) pair.server.reset();
  return pair;
}

// Wine's ntdll exports its version; Windows' does not.
bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// What a primitive answered on its own thread, with that thread's error.
struct Outcome {
  int result;
  DWORD error;
};

TEST(PipePrimitives, TheCancelChannelEndsEveryWait) {
  std::vector<char> big(1 << 20, 'w');  // far beyond the 512-byte buffers
  const struct {
    const char* name;
    bool connected;
    std::function<int(__fullduplex_pipe_t*)> wait;
  } cases[] = {
      {"accept without a client", false,
       [](__fullduplex_pipe_t* p) { return pipe_accept(p, 0); }},
      {"read without data", true,
       [](__fullduplex_pipe_t* p) {
         char buffer[16];
         return pipe_read(p, buffer, sizeof buffer, 0);
       }},
      {"write that nobody reads", true,
       [&big](__fullduplex_pipe_t* p) {
         int result;
         while ((result = pipe_write(p, big.data(), static_cast<int>(big.size()), 0)) > 0) {
         }
         return result;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel cancel(pipe_cancel_create());
    ConnectedPair pair;
    if (c.connected) {
      pair = connectedPair(cancel.get());
    } else {
      pair.server.reset(pipe_create(uniquePipeName("cancel").c_str(), cancel.get()));
    }
    ASSERT_TRUE(pair.server);
    __fullduplex_pipe_t* pipe = pair.server.get();
    auto wait = c.wait;
    std::future<Outcome> outcome = std::async(std::launch::async, [pipe, wait] {
      int result = wait(pipe);
      return Outcome{result, GetLastError()};
    });
    EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "returned before the signal";
    auto signalled = Clock::now();
    pipe_cancel_signal(cancel.get());
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    Outcome o = outcome.get();
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.error, static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_LT(msSince(signalled), 1000);
    // Once signalled, the channel ends every later wait at once.
    EXPECT_EQ(c.wait(pipe), -1);
  }
}

TEST(PipePrimitives, APositiveTimeOutEndsTheWaitWithMinusThree) {
  const struct {
    const char* name;
    bool connected;
    std::function<int(__fullduplex_pipe_t*)> wait;
  } cases[] = {
      {"accept", false, [](__fullduplex_pipe_t* p) { return pipe_accept(p, 1); }},
      {"read", true,
       [](__fullduplex_pipe_t* p) {
         char buffer[16];
         return pipe_read(p, buffer, sizeof buffer, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Cancel cancel(pipe_cancel_create());
    ConnectedPair pair;
    if (c.connected)
      pair = connectedPair(cancel.get());
    else
      pair.server.reset(pipe_create(uniquePipeName("timeout").c_str(), cancel.get()));
    ASSERT_TRUE(pair.server);
    auto started = Clock::now();
    EXPECT_EQ(c.wait(pair.server.get()), -3);
    long long waited = msSince(started);
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 3000);
  }
}

TEST(PipePrimitives, ReadsWhatTheClientWroteAndZeroOnceItHasGone) {
  Cancel cancel(pipe_cancel_create());
  ConnectedPair pair = connectedPair(cancel.get());
  ASSERT_TRUE(pair.server);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pair.client.get(), "[1,2]", 5, &written, nullptr));
  char buffer[64] = {};
  ASSERT_EQ(pipe_read(pair.server.get(), buffer, sizeof buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "[1,2]");
  ASSERT_EQ(pipe_write(pair.server.get(), "ok", 2, 5), 2);
  char reply[2] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(pair.client.get(), reply, 2, &read, nullptr));
  EXPECT_EQ(std::string(reply, read), "ok");
  pair.client.reset();
  EXPECT_EQ(pipe_read(pair.server.get(), buffer, sizeof buffer, 5), 0);
}

TEST(PipePrimitives, AClientThatWroteAndClosedBeforeTheAcceptIsStillRead) {
  // A connection-data client may be done before the server calls accept.
  std::string name = uniquePipeName("early");
  const std::string data = "\\\\.\\pipe\\x\n";
  Pipe server(pipe_create(name.c_str(), nullptr));
  ASSERT_TRUE(server);
  {
    Handle client = openClientEnd(name);
    ASSERT_TRUE(client);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client.get(), data.data(), static_cast<DWORD>(data.size()), &written,
                          nullptr));
  }
  ASSERT_EQ(pipe_accept(server.get(), 5), 0);
  char buffer[64] = {};
  EXPECT_EQ(pipe_read(server.get(), buffer, sizeof buffer, 5), static_cast<int>(data.size()));
  EXPECT_EQ(std::string(buffer, data.size()), data);
  EXPECT_EQ(pipe_read(server.get(), buffer, sizeof buffer, 5), 0);
}

TEST(PipePrimitives, AnotherCreatorOfTheNameMakesTheCreateFail) {
  // Someone (here: the test) made the name first and waits for the browser's
  // clients: the first-instance flag refuses to join that pipe.
  std::string name = uniquePipeName("squatter");
  Handle squatter(CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                   PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr));
  ASSERT_NE(squatter.get(), INVALID_HANDLE_VALUE);
  Pipe pipe(pipe_create(name.c_str(), nullptr));
  if (pipe && runningUnderWine())
    GTEST_SKIP() << "Wine does not enforce FILE_FLAG_FIRST_PIPE_INSTANCE; Windows refuses the "
                    "create with ERROR_ACCESS_DENIED";
  EXPECT_FALSE(pipe);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(PipePrimitives, TheAcceptingPipesDaclAdmitsTheUserAlone) {
  Pipe pipe(pipe_create(uniquePipeName("dacl").c_str(), nullptr));
  ASSERT_TRUE(pipe);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetSecurityInfo(static_cast<HANDLE>(pipe->handle), SE_KERNEL_OBJECT,
                                DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                                &descriptor);
  std::unique_ptr<void, decltype(&LocalFree)> release(descriptor, &LocalFree);
  if (error != ERROR_SUCCESS || dacl == nullptr)
    GTEST_SKIP() << "this system does not report the pipe's DACL (error " << error << ")";

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  Handle tokenHandle(token);
  alignas(8) unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  PSID userSid = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;

  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), userSid));
}

TEST(PipePrimitives, OpensOnlyPipesInTheLocalNamespace) {
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string file = std::string(folder) + "kvtest-not-a-pipe.txt";
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("precious", f);
  std::fclose(f);

  NamedPipeClient real("real");
  ASSERT_TRUE(real.made());
  const struct {
    const char* name;
    std::string path;
  } refused[] = {
      {"a plain file", file},
      {"a device", "\\\\.\\NUL"},
      {"the namespace itself", "\\\\.\\pipe\\"},
      {"another machine's pipe", "\\\\otherhost\\pipe\\x"},
      {"a device path to the pipe", "\\\\?\\pipe\\" + real.name().substr(9)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    Pipe pipe(pipe_open(c.path.c_str(), nullptr, 100));
    EXPECT_FALSE(pipe);
  }
  f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, f), 8u);
  std::fclose(f);
  EXPECT_STREQ(text, "precious");
  std::remove(file.c_str());

  // Upper case is the same namespace.
  std::string upper = "\\\\.\\PIPE\\" + real.name().substr(9);
  Pipe pipe(pipe_open(upper.c_str(), nullptr, 1000));
  EXPECT_TRUE(pipe);
}

TEST(PipePrimitives, OpeningABusyPipeWaitsForAFreeInstanceUpToItsLimit) {
  NamedPipeClient client("busy");
  ASSERT_TRUE(client.made());
  // The client's one instance is taken by a first connection.
  Pipe first(pipe_open(client.name().c_str(), nullptr, 1000));
  ASSERT_TRUE(first);
  auto started = Clock::now();
  Pipe second(pipe_open(client.name().c_str(), nullptr, 500));
  EXPECT_FALSE(second);
  long long waited = msSince(started);
  EXPECT_GE(waited, 400);
  EXPECT_LT(waited, 3000);
}

}  // namespace
}  // namespace servertest
