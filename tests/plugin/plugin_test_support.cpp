#include "plugin_test_support.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plugintest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvplugin-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  m_path = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : m_saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::optional<std::string>& value) {
  if (m_saved.find(name) == m_saved.end()) {
    const char* old = std::getenv(name.c_str());
    m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string ctimeLine(std::time_t moment) {
  char line[64];
  return ctime_r(&moment, line) ? std::string(line) : std::string();
}

std::string pidPrefixOfThisThread() {
  char prefix[64];
  std::snprintf(
      prefix, sizeof prefix, "(%d, %d): ", static_cast<int>(getpid()),
      static_cast<int>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(pthread_self()))));
  return prefix;
}

bool isDateEntry(const std::string& entry, const std::string& text, std::time_t from,
                 std::time_t to) {
  for (std::time_t moment = from; moment <= to; ++moment) {
    if (entry == ctimeLine(moment) + " " + text + "\n") return true;
  }
  return false;
}

const PluginFile& kvscriptFile() {
  static const PluginFile file{"kvscript", KV_KVSCRIPT_PATH, "application/x-korvel-si-plugin",
                               false};
  return file;
}

const PluginFile& kvfilesFile() {
  static const PluginFile file{"kvfiles", KV_KVFILES_PATH, "application/x-korvel-plugin", false};
  return file;
}

const PluginFile& kvfilesMacosFile() {
  static const PluginFile file{"kvfiles_macos", KV_KVFILES_MACOS_PATH,
                               "application/x-korvel-plugin", true};
  return file;
}

std::unique_ptr<testbrowser::Library> loadPlugin(const PluginFile& file) {
  std::string error;
  auto library = testbrowser::Library::load(file.path, &error);
  EXPECT_TRUE(library) << file.path << ": " << error;
  return library;
}

NPError initializeLibrary(const testbrowser::Library& library, NPNetscapeFuncs* hostFuncs,
                          NPPluginFuncs* pluginFuncs) {
  void* entry = library.symbol("NP_Initialize");
  if (library.convention() == testbrowser::Library::Convention::Linux) {
    return reinterpret_cast<NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*)>(entry)(hostFuncs,
                                                                                  pluginFuncs);
  }
  // The macOS entry set built here reads a second table; null means none.
  return reinterpret_cast<NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*)>(entry)(hostFuncs,
                                                                                nullptr);
}

void expectNoLeaks() {
  testbrowser::LeakReport report = testbrowser::Host::get().ledger();
  EXPECT_TRUE(report.clean()) << report.describe();
}

}  // namespace plugintest
