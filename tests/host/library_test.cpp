// Loading and unloading as each platform's browser binds a plug-in: the
// order of the entry points, registration strings with their fallback, the
// plug-in table honoured up to its size, and unloading after NP_Shutdown.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using testbrowser::Library;

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool isMapped(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// The fixture's entry points append their names to this file.
class Journal {
 public:
  Journal() {
    char pattern[] = "/tmp/kv-host-journal-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) ::close(fd);
    m_path = pattern;
    setenv("KV_FIXTURE_JOURNAL", m_path.c_str(), 1);
  }
  ~Journal() {
    unsetenv("KV_FIXTURE_JOURNAL");
    std::remove(m_path.c_str());
  }
  std::string read() const {
    std::ifstream in(m_path);
    std::string line, all;
    while (std::getline(in, line)) all += (all.empty() ? "" : " ") + line;
    return all;
  }

 private:
  std::string m_path;
};

struct Variant {
  const char* label;
  const char* path;
  Library::Convention convention;
  const char* loadSequence;
  bool named;
};

// Names the case in test output instead of its bytes.
void PrintTo(const Variant& c, std::ostream* os) { *os << c.label; }

const Variant kVariants[] = {
    {"Unix", KV_FIXTURE_PLUGIN_PATH, Library::Convention::Linux,
     "NP_GetMIMEDescription NP_GetValue NP_GetValue NP_Initialize", true},
    {"UnixNameless", KV_FIXTURE_PLUGIN_NAMELESS_PATH, Library::Convention::Linux,
     "NP_GetMIMEDescription NP_GetValue NP_GetValue NP_Initialize", false},
    {"MacOS", KV_FIXTURE_PLUGIN_MACOS_PATH, Library::Convention::MacOS,
     "NP_GetMIMEDescription NP_GetValue NP_GetValue NP_GetEntryPoints NP_Initialize", true},
};

class LibraryLoadTest : public HostTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(LibraryLoadTest, BindsInThePlatformsOrderAndUnloadsAfterShutdown) {
  const Variant& v = GetParam();
  Journal journal;
  {
    auto library = loadLibrary(v.path);
    ASSERT_TRUE(library);
    EXPECT_EQ(v.convention, library->convention());
    EXPECT_EQ(v.loadSequence, journal.read());
    EXPECT_EQ("application/x-kv-fixture:fix:Fixture Plugin", library->mimeDescription());
    // Without registration strings before an instance, a browser shows the file name.
    EXPECT_EQ(v.named ? "Fixture" : fileName(v.path), library->name());
    EXPECT_EQ(v.named ? "Fixture Plugin for the test browser" : "", library->description());
    EXPECT_TRUE(isMapped(v.path));
  }
  EXPECT_EQ(std::string(v.loadSequence) + " NP_Shutdown", journal.read());
  EXPECT_FALSE(isMapped(v.path));
}

TEST_P(LibraryLoadTest, AnInstanceWorksWhateverTheBinding) {
  auto library = loadLibrary(GetParam().path);
  ASSERT_TRUE(library);
  testbrowser::Instance instance(*library, "application/x-kv-fixture");
  EXPECT_EQ("Fixture", instance.stringValue(NPPVpluginNameString));
  NPObject* top = instance.scriptable();
  ASSERT_NE(nullptr, top);
  EXPECT_TRUE(testbrowser::invoke(top, "echo", {testbrowser::Value(true)}).value.asBool());
}

INSTANTIATE_TEST_SUITE_P(Variants, LibraryLoadTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.label); });

using LibraryTest = HostTest;

TEST_F(LibraryTest, APluginTableIsHonouredOnlyAsFarAsItsSize) {
  auto library = loadLibrary(KV_FIXTURE_PLUGIN_SHORT_PATH);
  ASSERT_TRUE(library);
  EXPECT_EQ(offsetof(NPPluginFuncs, getvalue), library->rawPluginFuncs().size);
  EXPECT_NE(nullptr, library->rawPluginFuncs().getvalue) << "the plug-in wrote it";
  EXPECT_EQ(nullptr, library->pluginFuncs().getvalue) << "but its size does not cover it";
  EXPECT_NE(nullptr, library->pluginFuncs().setwindow);
  testbrowser::Instance instance(*library, "application/x-kv-fixture");
  EXPECT_EQ(NPERR_NO_ERROR, instance.newError());
  EXPECT_EQ(nullptr, instance.scriptable());
}

TEST_F(LibraryTest, AFullTableIsSeenAsWritten) {
  auto library = loadLibrary(KV_FIXTURE_PLUGIN_PATH);
  ASSERT_TRUE(library);
  const NPPluginFuncs& raw = library->rawPluginFuncs();
  const NPPluginFuncs& seen = library->pluginFuncs();
  EXPECT_EQ(sizeof(NPPluginFuncs), raw.size) << "the browser offers its whole table";
  EXPECT_EQ(raw.newp, seen.newp);
  EXPECT_EQ(raw.getvalue, seen.getvalue);
  EXPECT_EQ(nullptr, seen.event);
}

TEST_F(LibraryTest, ThePlatformTableOffersEveryEntry) {
  EXPECT_EQ(sizeof(NPNetscapeFuncs), npn->size);
  EXPECT_EQ((NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR, npn->version);
  // Every entry after the two header fields is filled.
  const char* first = reinterpret_cast<const char*>(&npn->geturl);
  const char* end = reinterpret_cast<const char*>(npn) + sizeof(NPNetscapeFuncs);
  for (const char* p = first; p < end; p += sizeof(void*)) {
    void* entry = nullptr;
    std::memcpy(&entry, p, sizeof entry);
    EXPECT_NE(nullptr, entry) << "entry at offset " << (p - reinterpret_cast<const char*>(npn));
  }
}

TEST_F(LibraryTest, LoadFailuresSayWhy) {
  struct Case {
    const char* path;
    Library::Convention convention;
    const char* inMessage;
  } cases[] = {
      {"/nonexistent/libnothing.so", Library::Convention::Auto,
       "cannot load /nonexistent/libnothing.so"},
      {"libm.so.6", Library::Convention::Auto, "lacks the entry points of the Linux convention"},
      {KV_FIXTURE_PLUGIN_PATH, Library::Convention::MacOS,
       "lacks the entry points of the macOS convention"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(nullptr, Library::load(c.path, &error, c.convention));
    EXPECT_NE(std::string::npos, error.find(c.inMessage)) << error;
  }
}

TEST_F(LibraryTest, ALibraryWithLiveObjectsStaysMapped) {
  // In a child process: the library cannot be unloaded there afterwards.
  // Re-executed rather than forked, as sanitizer runtimes keep threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto library = loadLibrary(KV_FIXTURE_PLUGIN_PATH);
        auto instance =
            std::make_unique<testbrowser::Instance>(*library, "application/x-kv-fixture");
        testbrowser::CallResult kept = testbrowser::invoke(instance->scriptable(), "makeObject");
        instance.reset();
        library.reset();
        bool mapped = isMapped(KV_FIXTURE_PLUGIN_PATH);
        kept = testbrowser::CallResult();  // its deallocate still has code to run
        std::exit(mapped && host.ledger().clean() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "1 object\\(s\\) of .* still alive");
}

}  // namespace
}  // namespace hosttest
