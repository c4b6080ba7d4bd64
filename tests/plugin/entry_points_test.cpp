// The exported entry points of both plug-ins, called as a browser calls
// them: the host table's acceptance and copy, the plug-in table's size and
// filling, NP_GetValue and the registration strings.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "plugin_test_support.h"

namespace {

using plugintest::PluginFile;

using InitializeTwoTables = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
using GetEntryPoints = NPError (*)(NPPluginFuncs*);
using GetValue = NPError (*)(void*, NPPVariable, void*);
using GetMIMEDescription = const char* (*)();

// The table's byte size up to and including setvalue on this target.
constexpr size_t kPluginTableThroughSetvalue = offsetof(NPPluginFuncs, setvalue) + sizeof(void*);
// The host table must reach NPN_SetException.
constexpr size_t kHostTableThroughSetexception =
    offsetof(NPNetscapeFuncs, setexception) + sizeof(void*);

// `bytes` of memory that end exactly at an inaccessible page: a read or
// write past the end faults at once.
class GuardedBlock {
 public:
  explicit GuardedBlock(size_t bytes) : m_page(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* base =
        mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
      ADD_FAILURE() << "mmap failed";
      return;
    }
    m_base = static_cast<char*>(base);
    mprotect(m_base + m_page, m_page, PROT_NONE);
    m_data = m_base + m_page - bytes;
  }
  ~GuardedBlock() {
    if (m_base) munmap(m_base, 2 * m_page);
  }
  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(m_data);
  }

 private:
  size_t m_page;
  char* m_base = nullptr;
  char* m_data = nullptr;
};

class EntryPointsTest : public ::testing::TestWithParam<PluginFile> {
 protected:
  void SetUp() override {
    m_library = plugintest::loadPlugin(GetParam());
    ASSERT_TRUE(m_library);
  }

  void TearDown() override {
    // Bind the real host table again, whatever a case left behind.
    NPPluginFuncs pluginFuncs{};
    pluginFuncs.size = sizeof pluginFuncs;
    initialize(testbrowser::Host::get().functions(), &pluginFuncs);
    m_library.reset();
    plugintest::expectNoLeaks();
  }

  bool twoTables() const { return !GetParam().macosEntrySet; }

  NPError initialize(NPNetscapeFuncs* hostFuncs, NPPluginFuncs* pluginFuncs) {
    return plugintest::initializeLibrary(*m_library, hostFuncs, pluginFuncs);
  }

  // A copy of the test browser's host table with the given header fields.
  static NPNetscapeFuncs hostTable(uint16_t version, uint16_t size) {
    NPNetscapeFuncs table = *testbrowser::Host::get().functions();
    table.version = version;
    table.size = size;
    return table;
  }

  std::unique_ptr<testbrowser::Library> m_library;
};

struct HostTableCase {
  const char* label;
  uint16_t version;
  size_t size;
  NPError expected;
};

TEST_P(EntryPointsTest, HostTableIsAcceptedByMajorVersionAndScriptingEntries) {
  const HostTableCase cases[] = {
      {"major version 1", 256, sizeof(NPNetscapeFuncs), NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"minor 255", 255, sizeof(NPNetscapeFuncs), NPERR_NO_ERROR},
      {"minor 19", 19, sizeof(NPNetscapeFuncs), NPERR_NO_ERROR},
      {"minor 0", 0, sizeof(NPNetscapeFuncs), NPERR_NO_ERROR},
      {"ends one byte before setexception's end", 29, kHostTableThroughSetexception - 1,
       NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"ends before the scripting entries", 13, offsetof(NPNetscapeFuncs, getstringidentifier),
       NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"ends right after setexception", 29, kHostTableThroughSetexception, NPERR_NO_ERROR},
  };
  for (const HostTableCase& c : cases) {
    SCOPED_TRACE(c.label);
    NPNetscapeFuncs table = hostTable(c.version, static_cast<uint16_t>(c.size));
    NPPluginFuncs pluginFuncs{};
    pluginFuncs.size = sizeof pluginFuncs;
    EXPECT_EQ(c.expected, initialize(&table, &pluginFuncs));
    if (c.expected != NPERR_NO_ERROR && twoTables()) {
      // Nothing is filled when the host table is refused.
      EXPECT_EQ(nullptr, pluginFuncs.newp);
      EXPECT_EQ(sizeof pluginFuncs, pluginFuncs.size);
    }
  }
}

TEST_P(EntryPointsTest, MissingHostTableIsRefused) {
  NPPluginFuncs pluginFuncs{};
  pluginFuncs.size = sizeof pluginFuncs;
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, initialize(nullptr, &pluginFuncs));
  EXPECT_EQ(nullptr, pluginFuncs.newp);
}

TEST_P(EntryPointsTest, HostTableIsReadOnlyAsFarAsItsSize) {
  // A host table that ends right after setexception, at a guard page: any
  // read past its size faults.
  GuardedBlock block(kHostTableThroughSetexception);
  NPNetscapeFuncs* table = block.as<NPNetscapeFuncs>();
  std::memcpy(table, testbrowser::Host::get().functions(), kHostTableThroughSetexception);
  table->size = static_cast<uint16_t>(kHostTableThroughSetexception);
  NPPluginFuncs pluginFuncs{};
  pluginFuncs.size = sizeof pluginFuncs;
  ASSERT_EQ(NPERR_NO_ERROR, initialize(table, &pluginFuncs));

  // The library works on the copy: an instance hands out its top object.
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  EXPECT_EQ(NPERR_NO_ERROR, instance.newError());
  EXPECT_NE(nullptr, instance.scriptable());
}

// A Unix browser scans its plug-in folders with NP_GetValue(NULL, name) and
// then the description, before NP_Initialize, and drops a library that
// refuses either. Everything else still needs an instance.
TEST_P(EntryPointsTest, GetValueWithoutInstanceAnswersNameAndDescriptionOnly) {
  auto getValue = reinterpret_cast<GetValue>(m_library->symbol("NP_GetValue"));
  ASSERT_NE(nullptr, getValue);
  // The instance's answers are the ones to match.
  testbrowser::Instance instance(*m_library, GetParam().mimeType);
  const NPPluginFuncs& funcs = m_library->pluginFuncs();
  struct Case {
    NPPVariable variable;
    NPError expected;
  };
  const Case cases[] = {
      {NPPVpluginNameString, NPERR_NO_ERROR},
      {NPPVpluginDescriptionString, NPERR_NO_ERROR},
      {NPPVpluginScriptableNPObject, NPERR_INVALID_INSTANCE_ERROR},
      {NPPVpluginWindowBool, NPERR_INVALID_INSTANCE_ERROR},
      {NPPVpluginNeedsXEmbed, NPERR_INVALID_INSTANCE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.variable));
    const char* untouched = "untouched";
    const char* value = untouched;
    EXPECT_EQ(c.expected, getValue(nullptr, c.variable, &value));
    if (c.expected != NPERR_NO_ERROR) {
      EXPECT_EQ(untouched, value);
      continue;
    }
    const char* fromInstance = nullptr;
    ASSERT_EQ(NPERR_NO_ERROR, funcs.getvalue(instance.npp(), c.variable, &fromInstance));
    EXPECT_STREQ(fromInstance, value);
  }
  // No place to write the answer to: nothing is written, and no crash.
  EXPECT_NE(NPERR_NO_ERROR, getValue(nullptr, NPPVpluginNameString, nullptr));
}

TEST_P(EntryPointsTest, ShutdownAnswersNoError) {
  auto shutdown = reinterpret_cast<NPError (*)()>(m_library->symbol("NP_Shutdown"));
  ASSERT_NE(nullptr, shutdown);
  EXPECT_EQ(NPERR_NO_ERROR, shutdown());
}

INSTANTIATE_TEST_SUITE_P(Plugins, EntryPointsTest,
                         ::testing::Values(plugintest::kvscriptFile(), plugintest::kvfilesFile(),
                                           plugintest::kvfilesMacosFile()),
                         [](const auto& info) { return std::string(info.param.label); });

struct Registration {
  PluginFile file;
  const char* mimeDescription;
  const char* name;
  const char* description;
};

void PrintTo(const Registration& r, std::ostream* out) { *out << r.file.label; }

class RegistrationTest : public ::testing::TestWithParam<Registration> {};

TEST_P(RegistrationTest, RegistersItsMimeTypeNameAndDescription) {
  const Registration& expected = GetParam();
  {
    auto library = plugintest::loadPlugin(expected.file);
    ASSERT_TRUE(library);
    auto mime = reinterpret_cast<GetMIMEDescription>(library->symbol("NP_GetMIMEDescription"));
    ASSERT_NE(nullptr, mime);
    EXPECT_STREQ(expected.mimeDescription, mime());
    EXPECT_EQ(expected.mimeDescription, library->mimeDescription());

    // The name and description are the instance's answers, and the ones the
    // browser reads while it scans its folders.
    EXPECT_EQ(expected.name, library->name());
    EXPECT_EQ(expected.description, library->description());
    testbrowser::Instance instance(*library, expected.file.mimeType);
    const char* name = nullptr;
    const char* description = nullptr;
    const NPPluginFuncs& funcs = library->pluginFuncs();
    EXPECT_EQ(NPERR_NO_ERROR, funcs.getvalue(instance.npp(), NPPVpluginNameString, &name));
    EXPECT_EQ(NPERR_NO_ERROR,
              funcs.getvalue(instance.npp(), NPPVpluginDescriptionString, &description));
    EXPECT_STREQ(expected.name, name);
    EXPECT_STREQ(expected.description, description);
  }
  plugintest::expectNoLeaks();
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, RegistrationTest,
    ::testing::Values(
        Registration{plugintest::kvscriptFile(),
                     "application/x-korvel-si-plugin::Korvel Scripting Interface Plugin",
                     "Korvel SI", "Korvel Scripting Interface Plugin"},
        Registration{plugintest::kvfilesFile(), "application/x-korvel-plugin::Korvel Plugin",
                     "Korvel", "Korvel Plugin"},
        Registration{plugintest::kvfilesMacosFile(), "application/x-korvel-plugin::Korvel Plugin",
                     "Korvel", "Korvel Plugin"}),
    [](const auto& info) { return std::string(info.param.file.label); });

// The Linux libraries fill the plug-in table in NP_Initialize.
class LinuxPluginTable : public ::testing::TestWithParam<PluginFile> {};

TEST_P(LinuxPluginTable, InitializeWritesTheTableUpToSetvalue) {
  auto library = plugintest::loadPlugin(GetParam());
  ASSERT_TRUE(library);
  auto initialize = reinterpret_cast<InitializeTwoTables>(library->symbol("NP_Initialize"));
  ASSERT_NE(nullptr, initialize);

  // A browser table of exactly the size written, at a guard page.
  GuardedBlock block(kPluginTableThroughSetvalue);
  NPPluginFuncs* table = block.as<NPPluginFuncs>();
  std::memset(table, 0xA5, kPluginTableThroughSetvalue);
  void* const sentinel = reinterpret_cast<void*>(table->setvalue);
  ASSERT_EQ(NPERR_NO_ERROR, initialize(testbrowser::Host::get().functions(), table));

  EXPECT_EQ(kPluginTableThroughSetvalue, table->size);
  EXPECT_EQ(23, table->version);
  EXPECT_NE(nullptr, table->newp);
  EXPECT_NE(nullptr, table->destroy);
  EXPECT_NE(nullptr, table->setwindow);
  EXPECT_NE(nullptr, table->newstream);
  EXPECT_NE(nullptr, table->destroystream);
  EXPECT_NE(nullptr, table->asfile);
  EXPECT_NE(nullptr, table->writeready);
  EXPECT_NE(nullptr, table->write);
  EXPECT_NE(nullptr, table->print);
  EXPECT_EQ(nullptr, table->event);
  EXPECT_NE(nullptr, table->urlnotify);
  EXPECT_EQ(nullptr, table->javaClass);
  EXPECT_NE(nullptr, table->getvalue);
  EXPECT_EQ(sentinel, reinterpret_cast<void*>(table->setvalue));
}

TEST_P(LinuxPluginTable, MissingPluginTableIsRefused) {
  auto library = plugintest::loadPlugin(GetParam());
  ASSERT_TRUE(library);
  auto initialize = reinterpret_cast<InitializeTwoTables>(library->symbol("NP_Initialize"));
  ASSERT_NE(nullptr, initialize);
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR,
            initialize(testbrowser::Host::get().functions(), nullptr));
}

TEST_P(LinuxPluginTable, HasNoGetEntryPoints) {
  auto library = plugintest::loadPlugin(GetParam());
  ASSERT_TRUE(library);
  EXPECT_EQ(nullptr, library->symbol("NP_GetEntryPoints"));
}

INSTANTIATE_TEST_SUITE_P(Plugins, LinuxPluginTable,
                         ::testing::Values(plugintest::kvscriptFile(), plugintest::kvfilesFile()),
                         [](const auto& info) { return std::string(info.param.label); });

// The macOS library hands out its table through NP_GetEntryPoints.
struct EntryPointsCase {
  const char* label;
  size_t size;
  NPError expected;
};

TEST(MacPluginTable, GetEntryPointsAcceptsTablesThatReachSetvalue) {
  auto library = plugintest::loadPlugin(plugintest::kvfilesMacosFile());
  ASSERT_TRUE(library);
  auto getEntryPoints = reinterpret_cast<GetEntryPoints>(library->symbol("NP_GetEntryPoints"));
  ASSERT_NE(nullptr, getEntryPoints);

  const EntryPointsCase cases[] = {
      {"empty", 0, NPERR_INVALID_FUNCTABLE_ERROR},
      {"59 bytes", 59, NPERR_INVALID_FUNCTABLE_ERROR},
      // 60 bytes reach setvalue only on a 32-bit target.
      {"60 bytes", 60, sizeof(void*) == 4 ? NPERR_NO_ERROR : NPERR_INVALID_FUNCTABLE_ERROR},
      {"one byte short of setvalue's end", kPluginTableThroughSetvalue - 1,
       NPERR_INVALID_FUNCTABLE_ERROR},
      {"ends right after setvalue", kPluginTableThroughSetvalue, NPERR_NO_ERROR},
      {"the whole published table", sizeof(NPPluginFuncs), NPERR_NO_ERROR},
  };
  for (const EntryPointsCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<unsigned char> table(sizeof(NPPluginFuncs), 0xA5);
    auto* funcs = reinterpret_cast<NPPluginFuncs*>(table.data());
    funcs->size = static_cast<uint16_t>(c.size);
    std::vector<unsigned char> before = table;
    ASSERT_EQ(c.expected, getEntryPoints(funcs));
    if (c.expected != NPERR_NO_ERROR) {
      EXPECT_EQ(before, table) << "a refused table is left untouched";
      continue;
    }
    EXPECT_EQ(c.size, funcs->size) << "the size is the browser's";
    EXPECT_EQ(23, funcs->version);
    EXPECT_NE(nullptr, funcs->newp);
    EXPECT_NE(nullptr, funcs->event);
    EXPECT_EQ(nullptr, funcs->javaClass);
    EXPECT_NE(nullptr, funcs->getvalue);
    EXPECT_NE(nullptr, funcs->setvalue);
    // Nothing after setvalue is written.
    EXPECT_TRUE(std::equal(table.begin() + kPluginTableThroughSetvalue, table.end(),
                           before.begin() + kPluginTableThroughSetvalue));
  }
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, getEntryPoints(nullptr));
}

TEST(MacPluginTable, GetEntryPointsWritesNothingPastSetvalue) {
  auto library = plugintest::loadPlugin(plugintest::kvfilesMacosFile());
  ASSERT_TRUE(library);
  auto getEntryPoints = reinterpret_cast<GetEntryPoints>(library->symbol("NP_GetEntryPoints"));
  ASSERT_NE(nullptr, getEntryPoints);
  GuardedBlock block(kPluginTableThroughSetvalue);
  NPPluginFuncs* table = block.as<NPPluginFuncs>();
  table->size = static_cast<uint16_t>(kPluginTableThroughSetvalue);
  EXPECT_EQ(NPERR_NO_ERROR, getEntryPoints(table));
  EXPECT_NE(nullptr, table->setvalue);
}

// A Unix browser calls NP_Initialize(host, plugin) on every library and
// then uses the plug-in table at once: the macOS entry set built here fills
// it as NP_GetEntryPoints does, or refuses a table too small for it.
TEST(MacPluginTable, InitializeWithASecondTableFillsItOrRefuses) {
  auto library = plugintest::loadPlugin(plugintest::kvfilesMacosFile());
  ASSERT_TRUE(library);
  auto initialize = reinterpret_cast<InitializeTwoTables>(library->symbol("NP_Initialize"));
  ASSERT_NE(nullptr, initialize);
  NPNetscapeFuncs* host = testbrowser::Host::get().functions();

  NPPluginFuncs table{};
  table.size = sizeof table;
  ASSERT_EQ(NPERR_NO_ERROR, initialize(host, &table));
  EXPECT_EQ(sizeof table, table.size);
  EXPECT_EQ(23, table.version);
  EXPECT_EQ(library->pluginFuncs().newp, table.newp);
  EXPECT_EQ(library->pluginFuncs().getvalue, table.getvalue);
  EXPECT_NE(nullptr, table.event);
  EXPECT_NE(nullptr, table.setvalue);

  std::vector<unsigned char> tooSmall(sizeof(NPPluginFuncs), 0xA5);
  reinterpret_cast<NPPluginFuncs*>(tooSmall.data())->size = 59;
  std::vector<unsigned char> before = tooSmall;
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR,
            initialize(host, reinterpret_cast<NPPluginFuncs*>(tooSmall.data())));
  EXPECT_EQ(before, tooSmall) << "a refused table is left untouched";

  // A refused host table leaves the plug-in table empty as well.
  NPPluginFuncs untouched{};
  untouched.size = sizeof untouched;
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, initialize(nullptr, &untouched));
  EXPECT_EQ(nullptr, untouched.newp);
}

}  // namespace
