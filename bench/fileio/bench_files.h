// Files for the file-access benchmark: trees and big files to copy, the
// baseline commands, a stopwatch and the process's memory high-water mark.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

class Stopwatch {
 public:
  Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

 private:
  std::chrono::steady_clock::time_point m_start;
};

// A fresh folder under base, removed with everything in it at the end.
class BenchDir {
 public:
  explicit BenchDir(const std::string& base);
  ~BenchDir();
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// A tree of `files` small files (sizes 1 B to 8 KiB) spread over folders of
// at most `perFolder` files, two levels deep. Answers the bytes written.
size_t makeSmallFileTree(const std::string& root, size_t files, size_t perFolder);

// A file of `bytes` non-repeating bytes, written through a small buffer so
// that the writer's memory stays flat.
void makeBigFile(const std::string& path, size_t bytes);

// Runs a program with arguments and waits; true when it exited with 0.
bool runProgram(const std::vector<std::string>& argv);

// Removes a tree with "rm -rf" (outside every timed section).
void removeTree(const std::string& path);

// Whether two trees hold the same names and bytes ("diff -r").
bool sameTrees(const std::string& a, const std::string& b);

// Writes back dirty pages so that one run's writeback does not land in the
// next run's timing.
void settleDisk();

// Starts a new peak of resident memory (VmHWM) from the current size.
void resetPeakResident();
// The process's peak resident memory since the last reset, in KiB.
long peakResidentKiB();
// The process's resident memory right now, in KiB.
long residentKiB();

// The median of the values.
double median(std::vector<double> values);
