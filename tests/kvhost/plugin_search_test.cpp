// Where kvhost looks for plug-ins, and how it reads their MIME types.
#include <gtest/gtest.h>

#include "plugin_catalog.h"
#include "plugin_folders.h"

namespace kvhost {
namespace {

using Folders = std::vector<std::string>;

TEST(PluginSearchFolders, FollowTheBrowsersOrderEachOnce) {
  struct Case {
    const char* what;
    FolderSources sources;
    Folders expected;
  } cases[] = {
      {"every source, in order",
       {{"/cli/a", "/cli/b"},
        "/moz/1:/moz/2",
        "/home/u",
        {"/usr/lib/mozilla/plugins"},
        {"/build/plugin"}},
       {"/cli/a", "/cli/b", "/moz/1", "/moz/2", "/home/u/.mozilla/plugins",
        "/usr/lib/mozilla/plugins", "/build/plugin"}},
      {"empty MOZ_PLUGIN_PATH entries and a missing HOME are skipped",
       {{}, ":/moz::/moz2:", "", {"/sys"}, {}},
       {"/moz", "/moz2", "/sys"}},
      {"a folder named twice keeps its first place; trailing slashes do not make it new",
       {{"/x/"}, "/y:/x", "/h", {"/y", "/usr/lib/mozilla/plugins"}, {"/h/.mozilla/plugins"}},
       {"/x", "/y", "/h/.mozilla/plugins", "/usr/lib/mozilla/plugins"}},
      {"nothing at all", {{}, "", "", {}, {}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pluginSearchFolders(c.sources), c.expected);
  }
}

TEST(PluginSearchFolders, OnlyTheBuildTreeKvhostSearchesTheBuildFolders) {
  // This test binary is not the kvhost of the build tree.
  EXPECT_TRUE(currentFolderSources({}).buildFolders.empty());
}

TEST(MimeDescription, ReadsEveryEntry) {
  struct Case {
    const char* text;
    std::vector<std::vector<std::string>> expected;  // type, extensions, description
  } cases[] = {
      {"application/x-korvel-si-plugin::Korvel Scripting Interface Plugin",
       {{"application/x-korvel-si-plugin", "", "Korvel Scripting Interface Plugin"}}},
      {"a/b:x,y:First;c/d::Second", {{"a/b", "x,y", "First"}, {"c/d", "", "Second"}}},
      {"a/b", {{"a/b", "", ""}}},
      {"a/b::one: with a colon;;", {{"a/b", "", "one: with a colon"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::vector<std::string>> got;
    for (const MimeType& m : parseMimeDescription(c.text))
      got.push_back({m.type, m.extensions, m.description});
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace kvhost
