#include "client/command_line.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// A JSON request begins with "{" or "[", possibly after whitespace; a pipe
// name never does here.
bool looksLikeJson(const char* argument) {
  while (*argument == ' ' || *argument == '\t' || *argument == '\n' || *argument == '\r')
    ++argument;
  return *argument == '{' || *argument == '[';
}

bool parseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && std::isfinite(*value);
}

}  // namespace

const char* commandLineUsage() {
  return "usage: kvclient --tcp PORT [--timeout SECONDS] [--max-reply BYTES] [JSON...]\n"
         "       kvclient --pipe [NAME | /full/path] [--timeout SECONDS] [--max-reply BYTES]\n"
         "                [JSON...]\n"
         "\n"
         "Sends each JSON request (an object or array) to the scripting-interface\n"
         "plug-in's server and prints each reply on a line of its own as it arrives.\n"
         "Without JSON arguments the requests are read from standard input, as a\n"
         "stream of JSON texts.\n"
         "\n"
         "  --tcp PORT         the server's port on 127.0.0.1\n"
         "  --pipe [NAME]      the pipe server; no NAME: \"default\"; NAME is\n"
         "                     ~/.Korvel/kv-cr-NAME.sock, or a full path beginning with /\n"
         "  --timeout SECONDS  the limit for the whole exchange, from the start to the\n"
         "                     last reply: connecting (a busy server is waited for),\n"
         "                     every request and its reply (default 30; 0: no limit)\n"
         "  --max-reply BYTES  the longest reply taken (default 268435456, 256 MiB)\n"
         "\n"
         "Exit status: 0 all replies printed; 1 failure; 2 wrong usage; 3 no server\n"
         "(or it did not take the connection); 4 the server closed the connection\n"
         "without a reply; 5 timed out; 6 a request or reply is not a JSON text;\n"
         "7 a reply longer than --max-reply.\n";
}

int CommandLine::timeoutMs() const {
  if (timeoutSeconds <= 0) return 0;
  double ms = std::ceil(timeoutSeconds * 1000);
  return ms > 2147483647.0 ? 0 : static_cast<int>(ms);
}

bool CommandLine::parse(int argc, char** argv, std::string* error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (optionsEnded || looksLikeJson(argument)) {
      requests.push_back(argument);
      continue;
    }
    if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      help = true;
    } else if (std::strcmp(argument, "--tcp") == 0) {
      double value = 0;
      if (i + 1 >= argc || !parseNumber(argv[i + 1], &value) || value != std::floor(value) ||
          value < 1 || value > 65535) {
        *error = "--tcp needs a port number (1-65535)";
        return false;
      }
      port = static_cast<int>(value);
      transport = Transport::Tcp;
      ++i;
    } else if (std::strcmp(argument, "--pipe") == 0) {
      transport = Transport::Pipe;
      if (i + 1 < argc && argv[i + 1][0] != '-' && !looksLikeJson(argv[i + 1]))
        pipeName = argv[++i];
    } else if (std::strcmp(argument, "--timeout") == 0) {
      if (i + 1 >= argc || !parseNumber(argv[i + 1], &timeoutSeconds) || timeoutSeconds < 0) {
        *error = "--timeout needs a number of seconds";
        return false;
      }
      ++i;
    } else if (std::strcmp(argument, "--max-reply") == 0) {
      double value = 0;
      if (i + 1 >= argc || !parseNumber(argv[i + 1], &value) || value != std::floor(value) ||
          value < 1 || value > 1e15) {
        *error = "--max-reply needs a number of bytes (at least 1)";
        return false;
      }
      maxReplyBytes = static_cast<size_t>(value);
      ++i;
    } else {
      *error = std::string("unknown argument: ") + argument;
      return false;
    }
  }
  if (help) return true;
  if (transport == Transport::None) {
    *error = "say --tcp PORT or --pipe [NAME]";
    return false;
  }
  return true;
}
