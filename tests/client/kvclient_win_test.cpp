// kvclient.exe against kvscript.dll in the test browser, over TCP and named
// pipes, with page script answering on the test's thread; and a Linux
// program on the same loopback reaching the Windows plug-in's port.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/server/support/page_script.h"
#include "tests/support/wire_client.h"
#include "tests/support/named_pipe_client.h"

namespace servertest {

using testsupport::freePort;

namespace {

using testbrowser::Value;

struct Finished {
  bool started = false;
  DWORD exitCode = 0;
  std::string output;  // standard output and standard error together
};

// Runs the command line while page script answers every request with a
// JSON text that holds it; the output goes through a file.
// Wine reports the end of a Unix program late: with outputBytes given, the
// run also counts as done once that much output has arrived.
Finished runServed(PageScript& page, const std::string& commandLine, size_t outputBytes = 0,
                   int timeoutMs = 30000) {
  Finished finished;
  char folder[MAX_PATH + 1] = {};
  GetTempPathA(sizeof folder, folder);
  const std::string outputPath =
      std::string(folder) + "kvclient-out-" + std::to_string(GetTickCount()) + ".txt";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (output == INVALID_HANDLE_VALUE) return finished;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  finished.started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                    nullptr, &startup, &process) != 0;
  CloseHandle(output);
  if (finished.started) {
    page.serve([](const Command& c) { return "{\"reply\":" + c.request + "}"; },
               [&] {
                 if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) return true;
                 WIN32_FILE_ATTRIBUTE_DATA data;
                 return outputBytes > 0 &&
                        GetFileAttributesExA(outputPath.c_str(), GetFileExInfoStandard, &data) &&
                        data.nFileSizeLow >= outputBytes;
               },
               timeoutMs);
    if (WaitForSingleObject(process.hProcess, 5000) != WAIT_OBJECT_0)
      TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &finished.exitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  if (FILE* f = std::fopen(outputPath.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) finished.output.append(buffer, n);
    std::fclose(f);
  }
  std::remove(outputPath.c_str());
  return finished;
}

std::string kvclient() { return std::string("\"") + KV_KVCLIENT_PATH + "\""; }

class KvclientWindows : public testing::Test {
 protected:
  void SetUp() override {
    page.reset(new PageScript());
    ASSERT_TRUE(page->loaded()) << page->loadError();
  }
  void TearDown() override {
    if (page) page->stopServer();
    page.reset();
  }
  std::unique_ptr<PageScript> page;
};

TEST_F(KvclientWindows, GetsPageScriptsRepliesOverTcpAndPipes) {
  int port = freePort();
  const char* user = std::getenv("USERNAME");
  const struct {
    const char* name;
    std::vector<Value> serve;
    std::string arguments;
  } cases[] = {
      {"tcp", {Value(static_cast<int32_t>(port))}, "--tcp " + std::to_string(port)},
      {"default pipe", {}, "--pipe"},
      {"named pipe", {Value("tab7")}, "--pipe tab7"},
      {"full pipe name", {Value(std::string("\\\\.\\pipe\\kv-cr-tab8.") + (user ? user : ""))},
       "--pipe tab8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(page->initServer(c.serve).succeeded());
    Finished run =
        // The C runtime's argument rules: a quote inside an argument is \".
        runServed(*page, kvclient() + " " + c.arguments + " --timeout 20 {\\\"n\\\":1} [2,3]");
    ASSERT_TRUE(run.started) << "CreateProcess failed: " << GetLastError();
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_EQ(run.output, "{\"reply\":{\"n\":1}}\n{\"reply\":[2,3]}\n");
    ASSERT_TRUE(page->stopServer().succeeded());
  }
}

TEST_F(KvclientWindows, SaysSoWhenNoServerIsThere) {
  const struct {
    const char* name;
    std::string arguments;
  } cases[] = {
      {"no port", "--tcp " + std::to_string(freePort())},
      {"no pipe", "--pipe kvtest-nobody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Finished run = runServed(*page, kvclient() + " " + c.arguments + " --timeout 3 []");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 3u) << run.output;
    EXPECT_NE(run.output.find("kvclient: no "), std::string::npos) << run.output;
  }
}

TEST_F(KvclientWindows, ALinuxProgramReachesTheWindowsPluginsPort) {
  // Wine starts Unix programs too, on the same loopback.
  int port = freePort();
  ASSERT_TRUE(page->initServer(port).succeeded());
  const std::string script =
      "import socket,sys;s=socket.create_connection(('127.0.0.1'," + std::to_string(port) +
      "),10);s.sendall(b'{\\\"from\\\":\\\"linux\\\"}');d=b''\n"
      "while len(d)<26:\n c=s.recv(100)\n if not c:break\n d+=c\nsys.stdout.write(d.decode())";
  const std::string expected = "{\"reply\":{\"from\":\"linux\"}}";
  Finished run = runServed(*page, "/usr/bin/python3 -c \"" + script + "\"", expected.size());
  if (!run.started) GTEST_SKIP() << "this system cannot start /usr/bin/python3 from Windows";
  EXPECT_EQ(run.output, expected);
}

}  // namespace
}  // namespace servertest
