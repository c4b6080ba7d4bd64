// Shared pieces of the frame's tests: a temporary folder, environment
// variables set for one test, file reading, and the loaded plug-ins.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/test_browser.h"

namespace plugintest {

// A fresh folder under the system's temporary folder, removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// Sets (or, with nullopt, unsets) environment variables for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);
bool fileExists(const std::string& path);

// The ctime form of a moment: "Thu Dec 24 03:22:28 2026\n".
std::string ctimeLine(std::time_t moment);

// "(pid, tid): " of the calling thread, as the Linux log writes it.
std::string pidPrefixOfThisThread();

// Whether `entry` is one date-form entry with `text`, dated between the
// two moments (inclusive).
bool isDateEntry(const std::string& entry, const std::string& text, std::time_t from,
                 std::time_t to);

struct PluginFile {
  const char* label;
  const char* path;
  const char* mimeType;
  bool macosEntrySet;  // NP_GetEntryPoints and the macOS behaviour (log always on)
};

// Test names and failure messages show the plug-in's label.
inline void PrintTo(const PluginFile& file, std::ostream* out) { *out << file.label; }

const PluginFile& kvscriptFile();
const PluginFile& kvfilesFile();        // libkvfiles.so, the Linux deliverable
const PluginFile& kvfilesMacosFile();   // libkvfiles_macos.so, the macOS entry set

// Loads a plug-in and fails the test when it cannot.
std::unique_ptr<testbrowser::Library> loadPlugin(const PluginFile& file);

// Calls the loaded library's NP_Initialize again, in the form of the
// convention it was bound with (the plug-in table only on Linux).
NPError initializeLibrary(const testbrowser::Library& library, NPNetscapeFuncs* hostFuncs,
                          NPPluginFuncs* pluginFuncs);

// Asserts that nothing the plug-in made is still alive.
void expectNoLeaks();

}  // namespace plugintest
