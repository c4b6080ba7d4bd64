#include "bench/fileio/bench_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

extern char** environ;

BenchDir::BenchDir(const std::string& base) {
  std::string pattern = base + "/kv-fileio-bench-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp in " + base);
  m_path = buffer.data();
}

BenchDir::~BenchDir() { removeTree(m_path); }

namespace {

void writeFile(const std::string& path, const char* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

size_t makeSmallFileTree(const std::string& root, size_t files, size_t perFolder) {
  std::mt19937 generator(42);
  std::uniform_int_distribution<size_t> sizes(1, 8192);
  std::string content(8192, '\0');
  for (char& c : content) c = static_cast<char>('a' + generator() % 26);
  ::mkdir(root.c_str(), 0755);
  size_t total = 0;
  const size_t folders = (files + perFolder - 1) / perFolder;
  for (size_t folder = 0; folder < folders; ++folder) {
    // Two levels: groups of ten folders.
    std::string group = root + "/g" + std::to_string(folder / 10);
    ::mkdir(group.c_str(), 0755);
    std::string dir = group + "/d" + std::to_string(folder);
    ::mkdir(dir.c_str(), 0755);
    for (size_t i = 0; i < perFolder && folder * perFolder + i < files; ++i) {
      size_t size = sizes(generator);
      writeFile(dir + "/f" + std::to_string(i) + ".txt", content.data(), size);
      total += size;
    }
  }
  return total;
}

void makeBigFile(const std::string& path, size_t bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  std::vector<uint64_t> block(64 * 1024 / sizeof(uint64_t));
  std::mt19937_64 generator(7);
  size_t written = 0;
  while (written < bytes) {
    for (uint64_t& word : block) word = generator();
    size_t size = std::min(bytes - written, block.size() * sizeof(uint64_t));
    if (::write(fd, block.data(), size) != static_cast<ssize_t>(size)) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    written += size;
  }
  ::close(fd);
}

bool runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void removeTree(const std::string& path) { runProgram({"rm", "-rf", path}); }

bool sameTrees(const std::string& a, const std::string& b) {
  return runProgram({"diff", "-rq", a, b});
}

void settleDisk() { ::sync(); }

void resetPeakResident() {
  // "5" resets the peak resident size (Linux 4.0 and later).
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

long peakResidentKiB() {
  long peak = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
    }
    std::fclose(f);
  }
  return peak;
}

long residentKiB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
