// kvclient: sends JSON requests to the scripting-interface plug-in's server
// and prints page script's replies. See commandLineUsage().
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "client/command_line.h"
#include "client/json_text_framer.h"
#include "client/kvclient.h"
#include "client/process_guard.h"

namespace {

const int kExitFailure = 1;
const int kExitUsage = 2;

// --timeout bounds the whole exchange: each call gets what is left of it.
class Budget {
 public:
  explicit Budget(int timeoutMs)
      : m_limited(timeoutMs > 0),
        m_end(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}
  // For the client library: 0 is no limit there, so a spent budget is 1 ms.
  int leftMs() const {
    if (!m_limited) return 0;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    m_end - std::chrono::steady_clock::now())
                    .count();
    return static_cast<int>(std::max<long long>(1, std::min<long long>(left, 2147483647)));
  }

 private:
  bool m_limited;
  std::chrono::steady_clock::time_point m_end;
};

int exitCodeFor(int status) {
  switch (status) {
    case KV_CLIENT_OK:
      return 0;
    case KV_CLIENT_NO_SERVER:
      return 3;
    case KV_CLIENT_CLOSED:
      return 4;
    case KV_CLIENT_TIMEOUT:
      return 5;
    case KV_CLIENT_BAD_TEXT:
      return 6;
    case KV_CLIENT_TOO_LARGE:
      return 7;
    default:
      return kExitFailure;
  }
}

int report(kv_client* client, int status) {
  std::fprintf(stderr, "kvclient: %s\n", kv_client_error(client));
  return exitCodeFor(status);
}

// Sends one request and prints its reply; an exit code.
int exchange(kv_client* client, const std::string& request, const Budget& budget) {
  char* reply = nullptr;
  size_t length = 0;
  int status = kv_client_request(client, request.data(), request.size(), &reply, &length,
                                 budget.leftMs());
  if (status != KV_CLIENT_OK) return report(client, status);
  std::fwrite(reply, 1, length, stdout);
  std::fputc('\n', stdout);
  kv_client_free(reply);
  if (std::fflush(stdout) != 0) {
    std::perror("kvclient: standard output");
    return kExitFailure;
  }
  return 0;
}

bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Requests from standard input, each sent as soon as it is complete.
int exchangeStandardInput(kv_client* client, const Budget& budget) {
  JsonTextFramer framer;
  std::string request;
  long long offset = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::perror("kvclient: standard input");
      return kExitFailure;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i, ++offset) {
      const char c = buffer[i];
      if (!framer.inText() && !isWhitespace(c) && c != '{' && c != '[') {
        std::fprintf(stderr, "kvclient: standard input: no JSON object or array at byte %lld\n",
                     offset);
        return 6;
      }
      JsonTextFramer::Step step = framer.feed(c);
      if (framer.inText() || step == JsonTextFramer::Step::Complete) request.push_back(c);
      if (step == JsonTextFramer::Step::Complete) {
        int code = exchange(client, request, budget);
        if (code != 0) return code;
        request.clear();
      }
    }
  }
  if (framer.inText()) {
    std::fprintf(stderr, "kvclient: standard input ends inside a JSON text\n");
    return 6;
  }
  return 0;
}

int run(const CommandLine& line) {
  kv_client* client = kv_client_create();
  if (!client) {
    std::fprintf(stderr, "kvclient: out of memory\n");
    return kExitFailure;
  }
  guardClient(client);
  const Budget budget(line.timeoutMs());
  kv_client_set_max_reply(client, line.maxReplyBytes);
  int status = line.transport == CommandLine::Transport::Tcp
                   ? kv_client_connect_tcp(client, line.port, budget.leftMs())
                   : kv_client_connect_pipe(client, line.pipeName.c_str(), budget.leftMs());
  int code = 0;
  if (status != KV_CLIENT_OK) {
    code = report(client, status);
  } else if (line.requests.empty()) {
    code = exchangeStandardInput(client, budget);
  } else {
    for (const std::string& request : line.requests) {
      code = exchange(client, request, budget);
      if (code != 0) break;
    }
  }
  // Removed before the guard goes: a signal in between leaves nothing.
  kv_client_remove_fifos(client);
  guardClient(nullptr);
  kv_client_close(client);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  std::string error;
  if (!line.parse(argc, argv, &error)) {
    std::fprintf(stderr, "kvclient: %s\n%s", error.c_str(), commandLineUsage());
    return kExitUsage;
  }
  if (line.help) {
    std::fputs(commandLineUsage(), stdout);
    return 0;
  }
  installProcessGuards();
  try {
    return run(line);
  } catch (...) {
    std::fprintf(stderr, "kvclient: out of memory\n");
    return kExitFailure;
  }
}
