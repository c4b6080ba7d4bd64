// Host memory: accounting of every block, frees of foreign memory reported,
// and fault injection counted per call kind.
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using MemoryTest = HostTest;

TEST_F(MemoryTest, EveryBlockIsAccountedUntilFreed) {
  const uint32_t sizes[] = {0, 1, 17, 4096};
  std::vector<void*> blocks;
  size_t bytes = 0;
  for (uint32_t size : sizes) {
    void* b = npn->memalloc(size);
    ASSERT_NE(nullptr, b) << size;
    blocks.push_back(b);
    bytes += size;
    EXPECT_EQ(blocks.size(), host.ledger().liveBlocks);
    EXPECT_EQ(bytes, host.ledger().liveBytes);
  }
  EXPECT_NE(blocks[0], blocks[1]) << "a zero-byte block is still a block of its own";
  for (void* b : blocks) npn->memfree(b);
  EXPECT_EQ(0u, host.ledger().liveBytes);
  EXPECT_EQ(0u, npn->memflush(1024));
}

TEST_F(MemoryTest, ALeakedBlockIsShownWithItsText) {
  char* s = static_cast<char*>(npn->memalloc(6));
  std::memcpy(s, "leak!", 6);
  std::string text = host.ledger().describe();
  EXPECT_NE(std::string::npos, text.find("6 bytes \"leak!.\"")) << text;
  npn->memfree(s);
}

TEST_F(MemoryTest, FreeingForeignMemoryIsCountedAndLeftAlone) {
  static char notHostMemory[8];
  npn->memfree(notHostMemory);
  npn->memfree(nullptr);  // nothing to free, not a fault
  EXPECT_EQ(1u, host.ledger().foreignFrees);
  host.clearLedgerErrors();
}

TEST_F(MemoryTest, TheLedgerKeepsCountWhileThreadsAllocateAndRetain) {
  // Plug-ins call the host from the browser's thread, but their server
  // threads run meanwhile; the ledger must stay exact under any interleaving.
  NPObject* shared = host.createPageObject({});
  const int kThreads = 4, kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        void* b = npn->memalloc(16);
        npn->retainobject(shared);
        npn->memfree(b);
        npn->releaseobject(shared);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(1u, host.referenceCount(shared));
  EXPECT_EQ(0u, host.ledger().liveBlocks);
  npn->releaseobject(shared);
}

// One call of each kind that can be made to fail; true when it succeeded.
// What a successful call hands out is given back at once.
struct FaultKind {
  const char* name;
  testbrowser::Fault kind;
  bool (*call)(NPNetscapeFuncs* npn, NPP page);
};

// Names the case in test output instead of its bytes.
void PrintTo(const FaultKind& c, std::ostream* os) { *os << c.name; }

NPClass emptyClass = [] {
  NPClass cls{};
  cls.structVersion = NP_CLASS_STRUCT_VERSION;
  return cls;
}();

const FaultKind kFaultKinds[] = {
    {"CreateObject", testbrowser::Fault::CreateObject,
     [](NPNetscapeFuncs* npn, NPP page) {
       NPObject* o = npn->createobject(page, &emptyClass);
       npn->releaseobject(o);
       return o != nullptr;
     }},
    {"MemAlloc", testbrowser::Fault::MemAlloc,
     [](NPNetscapeFuncs* npn, NPP) {
       void* b = npn->memalloc(3);
       npn->memfree(b);
       return b != nullptr;
     }},
    {"WindowObject", testbrowser::Fault::WindowObject,
     [](NPNetscapeFuncs* npn, NPP page) {
       NPObject* window = nullptr;
       NPError e = npn->getvalue(page, NPNVWindowNPObject, &window);
       if (e == NPERR_NO_ERROR) npn->releaseobject(window);
       return e == NPERR_NO_ERROR;
     }},
};

class FaultTest : public HostTest, public ::testing::WithParamInterface<FaultKind> {
 protected:
  // Which of the next calls fail, as a string of '+' (succeeded) and '-'.
  std::string nextCalls(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += GetParam().call(npn, &page) ? '+' : '-';
    return out;
  }
};

TEST_P(FaultTest, OnlyTheNthCallFromNowFails) {
  const auto kind = GetParam().kind;
  nextCalls(2);  // calls before arming do not count towards n
  struct Case {
    int nth;
    const char* expected;
  } cases[] = {{1, "-+++"}, {2, "+-++"}, {4, "+++-"}, {0, "++++"}, {-3, "++++"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("nth " + std::to_string(c.nth));
    host.failAt(kind, c.nth);
    EXPECT_EQ(c.expected, nextCalls(4));
  }
}

TEST_P(FaultTest, ClearingDisarmsAndCallsAreCountedEitherWay) {
  const auto kind = GetParam().kind;
  uint64_t before = host.callCount(kind);
  host.failAt(kind, 2);
  host.clearFaults();
  EXPECT_EQ("+++", nextCalls(3));
  host.failAt(kind, 1);
  EXPECT_EQ("-", nextCalls(1));
  EXPECT_EQ(before + 4, host.callCount(kind));
}

TEST_P(FaultTest, KindsAreArmedIndependently) {
  for (const FaultKind& other : kFaultKinds)
    if (other.kind != GetParam().kind) host.failAt(other.kind, 1);
  EXPECT_EQ("++", nextCalls(2));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultTest, ::testing::ValuesIn(kFaultKinds),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hosttest
