// kvscript.dll's entry points as a Windows browser calls them: found by
// name and by ordinal, with the declared calling convention (stdcall on
// i686: a wrong one would unbalance the stack here), and their answers to
// tables that are too small, missing or of a newer major version.
#include <windows.h>

#include <gtest/gtest.h>

#include <npfunctions.h>

#include <cstddef>
#include <cstring>

namespace {

class EntryPoints : public testing::Test {
 protected:
  void SetUp() override {
    m_library = LoadLibraryA(KV_KVSCRIPT_PATH);
    ASSERT_NE(m_library, nullptr) << "LoadLibrary failed, error " << GetLastError();
    getEntryPoints = reinterpret_cast<NP_GetEntryPointsFunc>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "NP_GetEntryPoints")));
    initialize = reinterpret_cast<NP_InitializeFunc>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "NP_Initialize")));
    shutdown = reinterpret_cast<NP_ShutdownFunc>(
        reinterpret_cast<void*>(GetProcAddress(m_library, "NP_Shutdown")));
    ASSERT_TRUE(getEntryPoints && initialize && shutdown);
  }
  void TearDown() override {
    if (m_library) FreeLibrary(m_library);
  }

  NP_GetEntryPointsFunc getEntryPoints = nullptr;
  NP_InitializeFunc initialize = nullptr;
  NP_ShutdownFunc shutdown = nullptr;

 private:
  HMODULE m_library = nullptr;
};

TEST_F(EntryPoints, OrdinalsOneTwoThreeAreTheNamedEntryPoints) {
  HMODULE module = GetModuleHandleA(KV_KVSCRIPT_PATH);
  ASSERT_NE(module, nullptr);
  const char* names[] = {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"};
  for (int ordinal = 1; ordinal <= 3; ++ordinal) {
    SCOPED_TRACE(names[ordinal - 1]);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal))),
              reinterpret_cast<void*>(GetProcAddress(module, names[ordinal - 1])));
  }
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(4)), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NP_GetValue"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "NP_GetMIMEDescription"), nullptr);
}

TEST_F(EntryPoints, GetEntryPointsFillsTablesThatReachSetvalue) {
  // 60 bytes on 32-bit Windows; on 64-bit the entries up to setvalue take
  // more, and a smaller table is not written past its end.
  const uint16_t minimum = offsetof(NPPluginFuncs, setvalue) + sizeof(NPP_SetValueProcPtr);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(minimum, 60);
  }
  const struct {
    uint16_t size;
    NPError expected;
  } cases[] = {{static_cast<uint16_t>(minimum - 1), NPERR_INVALID_FUNCTABLE_ERROR},
               {minimum, NPERR_NO_ERROR},
               {sizeof(NPPluginFuncs), NPERR_NO_ERROR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    NPPluginFuncs table;
    std::memset(&table, 0xAB, sizeof table);
    table.size = c.size;
    table.javaClass = &table;  // must come back empty
    ASSERT_EQ(getEntryPoints(&table), c.expected);
    EXPECT_EQ(table.size, c.size);
    if (c.expected != NPERR_NO_ERROR) {
      EXPECT_EQ(table.javaClass, &table) << "nothing written";
      continue;
    }
    EXPECT_EQ(table.version, 23);
    EXPECT_EQ(table.javaClass, nullptr);
    for (void* entry : {reinterpret_cast<void*>(table.newp), reinterpret_cast<void*>(table.event),
                        reinterpret_cast<void*>(table.getvalue),
                        reinterpret_cast<void*>(table.setvalue)})
      EXPECT_NE(entry, nullptr);
  }
  EXPECT_EQ(getEntryPoints(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
}

TEST_F(EntryPoints, InitializeTakesHostTablesOfMajorVersionZero) {
  const struct {
    uint16_t version;
    NPError expected;
  } cases[] = {{19, NPERR_NO_ERROR}, {255, NPERR_NO_ERROR}, {256, NPERR_INCOMPATIBLE_VERSION_ERROR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    NPNetscapeFuncs host = {};
    host.size = sizeof host;
    host.version = c.version;
    EXPECT_EQ(initialize(&host), c.expected);
  }
  EXPECT_EQ(initialize(nullptr), NPERR_INVALID_FUNCTABLE_ERROR);
  EXPECT_EQ(shutdown(), NPERR_NO_ERROR);
}

}  // namespace
