// The host-call copy and the minor-version gates of the wrappers.
#include <cstring>

#include "frame_fixture.h"

namespace {

int g_hostCalls = 0;

NPError hostGetURLNotify(NPP, const char*, const char*, void*) { return ++g_hostCalls, 42; }
NPError hostPostURLNotify(NPP, const char*, const char*, uint32_t, const char*, NPBool, void*) {
  return ++g_hostCalls, 42;
}
NPError hostNewStream(NPP, NPMIMEType, const char*, NPStream**) { return ++g_hostCalls, 42; }
NPError hostDestroyStream(NPP, NPStream*, NPReason) { return ++g_hostCalls, 42; }
int32_t hostWrite(NPP, NPStream*, int32_t, void*) { return ++g_hostCalls, 42; }

class NpnGateTest : public plugintest::FrameTest {
 protected:
  void bindHostOfMinor(uint16_t minor) {
    NPNetscapeFuncs table = *testbrowser::Host::get().functions();
    table.version = minor;
    table.geturlnotify = hostGetURLNotify;
    table.posturlnotify = hostPostURLNotify;
    table.newstream = hostNewStream;
    table.destroystream = hostDestroyStream;
    table.write = hostWrite;
    copyHostFunctions(&table);
  }
};

struct GateCase {
  const char* label;
  int (*call)();
  uint16_t firstMinor;  // the first minor version that reaches the host
  int refused;          // the answer below it
};

TEST_F(NpnGateTest, OldHostsAreRefusedBeforeTheHostIsCalled) {
  const GateCase cases[] = {
      {"NPN_GetURLNotify", [] { return int(NPN_GetURLNotify(nullptr, "u", nullptr, nullptr)); }, 9,
       NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"NPN_PostURLNotify",
       [] { return int(NPN_PostURLNotify(nullptr, "u", nullptr, 0, "", false, nullptr)); }, 9,
       NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"NPN_NewStream",
       [] {
         NPStream* stream = nullptr;
         char type[] = "text/plain";
         return int(NPN_NewStream(nullptr, type, "_blank", &stream));
       },
       8, NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"NPN_DestroyStream", [] { return int(NPN_DestroyStream(nullptr, nullptr, NPRES_DONE)); }, 8,
       NPERR_INCOMPATIBLE_VERSION_ERROR},
      {"NPN_Write", [] { return int(NPN_Write(nullptr, nullptr, 0, nullptr)); }, 8, -1},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.label);
    for (uint16_t minor : {uint16_t(0), uint16_t(c.firstMinor - 1), c.firstMinor, uint16_t(29)}) {
      SCOPED_TRACE(minor);
      bindHostOfMinor(minor);
      g_hostCalls = 0;
      bool reaches = minor >= c.firstMinor;
      EXPECT_EQ(reaches ? 42 : c.refused, c.call());
      EXPECT_EQ(reaches ? 1 : 0, g_hostCalls);
    }
  }
}

TEST_F(NpnGateTest, CopyStopsAfterSetExceptionAndLeavesTheJavaEntriesEmpty) {
  NPNetscapeFuncs table;
  std::memset(&table, 0x5A, sizeof table);  // every slot non-null
  table.size = sizeof table;
  table.version = 29;
  copyHostFunctions(&table);
  EXPECT_EQ(sizeof table, NPNFuncs.size) << "the host's size";
  EXPECT_EQ(29, NPNFuncs.version);
  EXPECT_EQ(table.geturl, NPNFuncs.geturl);
  EXPECT_EQ(table.setexception, NPNFuncs.setexception);
  EXPECT_EQ(nullptr, NPNFuncs.getJavaEnv);
  EXPECT_EQ(nullptr, NPNFuncs.getJavaPeer);
  EXPECT_EQ(nullptr, NPNFuncs.pushpopupsenabledstate);
  EXPECT_EQ(nullptr, NPNFuncs.enumerate);
  // The asynchronous call is the one later entry taken: it delivers page
  // script's listener.
  EXPECT_EQ(table.pluginthreadasynccall, NPNFuncs.pluginthreadasynccall);
  EXPECT_EQ(nullptr, NPNFuncs.construct);
  copyHostFunctions(testbrowser::Host::get().functions());
}

TEST_F(NpnGateTest, EntriesBeyondTheHostsSizeStayEmpty) {
  NPNetscapeFuncs table;
  std::memset(&table, 0x5A, sizeof table);
  table.version = 29;
  table.size = offsetof(NPNetscapeFuncs, memalloc);  // ends before memalloc
  copyHostFunctions(&table);
  EXPECT_EQ(table.uagent, NPNFuncs.uagent);
  EXPECT_EQ(nullptr, NPNFuncs.memalloc);
  EXPECT_EQ(nullptr, NPNFuncs.setexception);
  // The wrappers of empty entries answer failure instead of calling.
  EXPECT_EQ(nullptr, NPN_MemAlloc(16));
  EXPECT_EQ(nullptr, NPN_CreateObject(npp(), nullptr));
  NPObject* window = nullptr;
  EXPECT_EQ(NPERR_INVALID_FUNCTABLE_ERROR, NPN_GetValue(npp(), NPNVWindowNPObject, &window));
  copyHostFunctions(testbrowser::Host::get().functions());
}

}  // namespace
