// kvclient's command line:
//   kvclient --tcp PORT [--timeout SECONDS] [--max-reply BYTES] [JSON...]
//   kvclient --pipe [NAME | /full/path] [--timeout SECONDS] [--max-reply BYTES] [JSON...]
// Without JSON arguments the requests are read from standard input.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CommandLine {
  enum class Transport { None, Tcp, Pipe };
  Transport transport = Transport::None;
  int port = 0;
  std::string pipeName;        // empty: the default pipe
  double timeoutSeconds = 30;  // for the whole exchange; 0: no limit
  size_t maxReplyBytes = size_t(256) << 20;
  bool help = false;
  std::vector<std::string> requests;

  // False with the reason in *error.
  bool parse(int argc, char** argv, std::string* error);

  // The time limit in milliseconds for the client library (0: none).
  int timeoutMs() const;
};

// The usage text, for --help and after a usage error.
const char* commandLineUsage();
