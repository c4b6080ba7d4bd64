// kvclient's command line:
//   kvclient --tcp PORT [--timeout SECONDS] [JSON...]
//   kvclient --pipe [NAME | /full/path] [--timeout SECONDS] [JSON...]
// Without JSON arguments the requests are read from standard input.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
  enum class Transport { None, Tcp, Pipe };
  Transport transport = Transport::None;
  int port = 0;
  std::string pipeName;        // empty: the default pipe
  double timeoutSeconds = 30;  // 0: no limit
  bool help = false;
  std::vector<std::string> requests;

  // False with the reason in *error.
  bool parse(int argc, char** argv, std::string* error);

  // The time limit in milliseconds for the client library (0: none).
  int timeoutMs() const;
};

// The usage text, for --help and after a usage error.
const char* commandLineUsage();
