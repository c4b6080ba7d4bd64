// File-access benchmark: the real libkvfiles.so through the test browser,
// against the plain tools on the same bytes in the same run.
//   - copyTo of a tree of thousands of small files against cp -r
//   - copyTo of one big file against cp, and the copy's peak memory
//   - readTextFile / writeTextFile of a big text against plain read / write
// Each pair runs alternately, several times; the medians are compared.
// Prints figures; exits non-zero only when a call failed or a copy differed.
//
// Usage: kv_fileio_bench [--quick] [--dir PATH]   (PATH default: TMPDIR or /tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/fileio/bench_files.h"
#include "bench/fileio/plugin_session.h"
#include "host/test_browser.h"

namespace {

struct Settings {
  size_t smallFiles = 5000;
  size_t filesPerFolder = 100;
  size_t bigFileMiB = 300;
  size_t textMiB = 100;
  int runs = 5;
  std::string base;
};

bool g_failed = false;

void check(const std::string& error, const char* what) {
  if (!error.empty()) {
    std::printf("FAILED: %s: %s\n", what, error.c_str());
    g_failed = true;
  }
}

void report(const char* what, double product, double baseline, const char* baselineName,
            double target) {
  double ratio = product / baseline;
  std::printf("  %-34s %8.1f ms   %-22s %8.1f ms   ratio %.2f   target <= %.2f: %s\n", what,
              product * 1e3, baselineName, baseline * 1e3, ratio, target,
              ratio <= target ? "met" : "MISSED");
}

// Times product and baseline alternately; prepare runs untimed before each.
template <typename Product, typename Baseline, typename Prepare>
void compare(const Settings& settings, const char* what, const char* baselineName, double target,
             Product product, Baseline baseline, Prepare prepare) {
  std::vector<double> ours, theirs;
  for (int run = 0; run < settings.runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      // Alternate which side goes first, so neither always meets a warmer cache.
      bool oursNow = (run + side) % 2 == 0;
      prepare();
      settleDisk();
      Stopwatch watch;
      if (oursNow)
        product();
      else
        baseline();
      (oursNow ? ours : theirs).push_back(watch.seconds());
    }
  }
  report(what, median(ours), median(theirs), baselineName, target);
}

void smallFileTree(PluginSession& session, const Settings& settings) {
  BenchDir dir(settings.base);
  const std::string src = dir / "src", dst = dir / "dst";
  size_t bytes = makeSmallFileTree(src, settings.smallFiles, settings.filesPerFolder);
  std::printf("copy of a tree of %zu small files (%.1f MiB) in %zu folders\n", settings.smallFiles,
              bytes / 1048576.0,
              (settings.smallFiles + settings.filesPerFolder - 1) / settings.filesPerFolder);
  check(session.copy(src, dst), "copyTo of the tree");
  if (!sameTrees(src, dst)) check("the copy differs from its source", "copyTo of the tree");
  compare(
      settings, "copyTo", "cp -r --reflink=never", 1.25,
      [&] { check(session.copy(src, dst), "copyTo"); },
      [&] {
        runProgram({"cp", "-r", "--reflink=never", src, dst});
      },
      [&] { removeTree(dst); });
}

std::string chunkedCopy(const std::string& from, const std::string& to, size_t chunk) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> buffer(chunk);
  bool ok = in >= 0 && out >= 0;
  ssize_t n;
  while (ok && (n = ::read(in, buffer.data(), chunk)) > 0) ok = ::write(out, buffer.data(), n) == n;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok ? "" : "chunked copy failed";
}

void bigFile(PluginSession& session, const Settings& settings) {
  BenchDir dir(settings.base);
  const std::string src = dir / "big", dst = dir / "copy";
  // A quarter-size file first: the peak memory must not grow with the size.
  const size_t sizes[] = {settings.bigFileMiB / 4, settings.bigFileMiB};
  for (size_t mib : sizes) {
    makeBigFile(src, mib << 20);
    ::unlink(dst.c_str());
    settleDisk();
    resetPeakResident();
    long before = residentKiB();
    check(session.copy(src, dst), "copyTo of the big file");
    long peak = peakResidentKiB();
    std::printf(
        "copy of one file of %zu MiB: resident %ld KiB before, peak %ld KiB during the copy "
        "(+%ld KiB)\n",
        mib, before, peak, peak - before);
    if (!runProgram({"cmp", "-s", src, dst})) check("the copy differs", "copyTo of the big file");
  }
  compare(
      settings, "copyTo", "cp --reflink=never", 1.2,
      [&] { check(session.copy(src, dst), "copyTo"); },
      [&] {
        runProgram({"cp", "--reflink=never", src, dst});
      },
      [&] { ::unlink(dst.c_str()); });
  // For reference: the copy's own fallback where the kernel cannot move the
  // data, a read/write loop through one 256 KiB buffer, without the plug-in.
  compare(
      settings, "read/write loop, 256 KiB buffer", "cp --reflink=never", 1.2,
      [&] { check(chunkedCopy(src, dst, 256 * 1024), "chunked copy"); },
      [&] {
        runProgram({"cp", "--reflink=never", src, dst});
      },
      [&] { ::unlink(dst.c_str()); });
}

// Reads the whole file into fresh memory, as any reader of a whole file does.
std::string plainRead(const std::string& path, size_t* length) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open " + path;
  struct stat st;
  ::fstat(fd, &st);
  const size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[]> bytes(new char[size]);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes.get() + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  *length = done;
  return done == size ? "" : "short read";
}

std::string plainWrite(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return "open " + path;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size() ? "" : "short write";
}

std::string fileBytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void textFiles(PluginSession& session, const Settings& settings) {
  BenchDir dir(settings.base);
  const std::string ours = dir / "ours.txt", plain = dir / "plain.txt";
  std::string text;
  text.reserve(settings.textMiB << 20);
  for (size_t line = 0; text.size() + 80 <= (settings.textMiB << 20); ++line)
    text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
  const std::string marked = "\xEF\xBB\xBF" + text;
  const testbrowser::Value script(text);
  std::printf("text file of %.1f MiB\n", text.size() / 1048576.0);

  std::string error;
  const std::vector<testbrowser::Value> writeArguments =
      session.textArguments(ours, &script, &error);
  const std::vector<testbrowser::Value> readArguments =
      session.textArguments(ours, nullptr, &error);
  check(error, "openNode");
  check(session.writeText(writeArguments), "writeTextFile");
  if (fileBytes(ours) != marked) check("the file differs from mark + text", "writeTextFile");
  check(plainWrite(plain, marked), "plain write");
  compare(
      settings, "writeTextFile", "plain write", 1.5,
      [&] { check(session.writeText(writeArguments), "writeTextFile"); },
      [&] { check(plainWrite(plain, marked), "plain write"); }, [] {});

  size_t length = 0;
  check(session.readText(readArguments, &length), "readTextFile");
  if (length != text.size()) check("the text read differs in length", "readTextFile");
  compare(
      settings, "readTextFile", "plain read", 1.5,
      [&] { check(session.readText(readArguments, &length), "readTextFile"); },
      [&] { check(plainRead(plain, &length), "plain read"); }, [] {});
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  const char* tmp = std::getenv("TMPDIR");
  settings.base = tmp && *tmp ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      settings.smallFiles = 1000;
      settings.bigFileMiB = 32;
      settings.textMiB = 16;
      settings.runs = 3;
    } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
      settings.base = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--dir PATH]\n", argv[0]);
      return 2;
    }
  }
  std::printf("kvfiles benchmark in %s, median of %d runs each\n", settings.base.c_str(),
              settings.runs);
  {
    PluginSession session;
    std::string error;
    if (!session.load(&error)) {
      std::printf("FAILED: cannot load %s: %s\n", KV_KVFILES_PATH, error.c_str());
      return 1;
    }
    smallFileTree(session, settings);
    bigFile(session, settings);
    textFiles(session, settings);
  }
  testbrowser::LeakReport leaks = testbrowser::Host::get().ledger();
  if (!leaks.clean()) check(leaks.describe(), "leak report");
  return g_failed ? 1 : 0;
}
