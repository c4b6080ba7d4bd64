// kvhost: runs page script against the NPAPI plug-ins, as a browser page.
#include <cstdio>
#include <exception>

#include "command_line.h"
#include "page_host.h"

int main(int argc, char** argv) {
  kvhost::CommandLine line;
  std::string error;
  if (!kvhost::parseCommandLine(argc, argv, &line, &error)) {
    std::fprintf(stderr, "kvhost: %s\n%s", error.c_str(), kvhost::kUsage);
    return 2;
  }
  if (line.help) {
    std::fputs(kvhost::kUsage, stdout);
    return 0;
  }
  try {
    kvhost::PageHost host(line);
    return host.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kvhost: %s\n", e.what());
    return 1;
  }
}
