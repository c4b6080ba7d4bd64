// Each built library's dynamic symbol table lists exactly the entry points
// of its platform's table; everything else is hidden.
#include <cstdio>
#include <set>
#include <sstream>

#include "plugin_test_support.h"

namespace {

// The defined dynamic symbols, as `nm -D --defined-only` lists them.
std::set<std::string> definedDynamicSymbols(const std::string& path, std::string* error) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *error = "cannot run nm";
    return names;
  }
  std::string output;
  char buffer[512];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  int status = pclose(pipe);
  if (status != 0) {
    *error = "nm failed: " + output;
    return names;
  }
  // Lines read "<address> <type> <name>[@version]".
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

struct ExportCase {
  const char* label;
  const char* path;
  std::set<std::string> expected;
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.label; }

class ExportsTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportsTest, ExportsExactlyThePlatformsEntryPoints) {
  std::string error;
  std::set<std::string> exported = definedDynamicSymbols(GetParam().path, &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_EQ(GetParam().expected, exported);
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, ExportsTest,
    ::testing::Values(
        // Linux: the two-table NP_Initialize, NP_GetValue, no NP_GetEntryPoints.
        ExportCase{"kvscript",
                   KV_KVSCRIPT_PATH,
                   {"NP_Initialize", "NP_Shutdown", "NP_GetValue", "NP_GetMIMEDescription"}},
        ExportCase{"kvfiles",
                   KV_KVFILES_PATH,
                   {"NP_Initialize", "NP_Shutdown", "NP_GetValue", "NP_GetMIMEDescription"}},
        // macOS: NP_GetEntryPoints and the one-table NP_Initialize.
        ExportCase{"kvfiles_macos",
                   KV_KVFILES_MACOS_PATH,
                   {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown", "NP_GetValue",
                    "NP_GetMIMEDescription"}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
