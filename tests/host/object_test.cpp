// Object life through the host table: creation through the class's
// allocate entry, reference counting, deallocation at zero, and the ledger's
// view of it, including the faults it must report rather than crash on.
#include <string>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

struct Counted : NPObject {
  NPP npp = nullptr;
};

int g_allocations = 0;
int g_deallocations = 0;
NPClass* g_allocatedWith = nullptr;

NPObject* allocateCounted(NPP npp, NPClass* cls) {
  ++g_allocations;
  g_allocatedWith = cls;
  auto* o = new Counted();
  o->npp = npp;
  return o;
}

void deallocateCounted(NPObject* o) {
  ++g_deallocations;
  delete static_cast<Counted*>(o);
}

NPClass makeClass(NPAllocateFunctionPtr allocate, NPDeallocateFunctionPtr deallocate) {
  NPClass cls{};
  cls.structVersion = NP_CLASS_STRUCT_VERSION;
  cls.allocate = allocate;
  cls.deallocate = deallocate;
  return cls;
}

NPClass countedClass = makeClass(allocateCounted, deallocateCounted);
NPClass plainClass = makeClass(nullptr, nullptr);  // no allocate, no deallocate

class ObjectTest : public HostTest {
 protected:
  void SetUp() override {
    g_allocations = g_deallocations = 0;
    g_allocatedWith = nullptr;
  }
};

TEST_F(ObjectTest, CreateObjectGoesThroughAllocateWithOneReference) {
  NPObject* o = npn->createobject(&page, &countedClass);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(1, g_allocations);
  EXPECT_EQ(&countedClass, g_allocatedWith);
  EXPECT_EQ(&page, static_cast<Counted*>(o)->npp);
  EXPECT_EQ(&countedClass, o->_class);
  EXPECT_EQ(1u, o->referenceCount);
  EXPECT_EQ(1u, host.referenceCount(o));
  EXPECT_EQ(1u, host.ledger().liveObjects);
  npn->releaseobject(o);
  EXPECT_EQ(1, g_deallocations);
}

TEST_F(ObjectTest, DeallocateRunsOnceWhenTheLastReferenceGoes) {
  for (int extra : {0, 1, 3}) {
    SCOPED_TRACE(std::to_string(extra) + " extra references");
    g_deallocations = 0;
    NPObject* o = npn->createobject(&page, &countedClass);
    for (int i = 0; i < extra; ++i) EXPECT_EQ(o, npn->retainobject(o));
    EXPECT_EQ(uint32_t(1 + extra), host.referenceCount(o));
    for (int i = 0; i < extra; ++i) npn->releaseobject(o);
    EXPECT_EQ(0, g_deallocations);
    EXPECT_EQ(1u, host.referenceCount(o));
    npn->releaseobject(o);
    EXPECT_EQ(1, g_deallocations);
    EXPECT_EQ(0u, host.referenceCount(o));
  }
}

TEST_F(ObjectTest, AClassWithoutAllocateGetsAPlainObjectFreedAtZero) {
  NPObject* o = npn->createobject(&page, &plainClass);
  ASSERT_NE(nullptr, o);
  EXPECT_EQ(&plainClass, o->_class);
  EXPECT_EQ(1u, o->referenceCount);
  npn->releaseobject(o);  // AddressSanitizer reports it if it is not freed
}

TEST_F(ObjectTest, CreateObjectRefusesAMissingInstanceOrClass) {
  EXPECT_EQ(nullptr, npn->createobject(nullptr, &countedClass));
  EXPECT_EQ(nullptr, npn->createobject(&page, nullptr));
  EXPECT_EQ(0, g_allocations);
}

TEST_F(ObjectTest, ReleaseAndRetainOfADeadObjectAreCountedAndNotFollowed) {
  NPObject* o = npn->createobject(&page, &countedClass);
  npn->releaseobject(o);
  npn->releaseobject(o);  // a double release: reported, never a use after free
  npn->retainobject(o);
  EXPECT_EQ(1, g_deallocations);
  testbrowser::LeakReport report = host.ledger();
  EXPECT_EQ(2u, report.badReferenceCalls);
  EXPECT_FALSE(report.clean());
  npn->releaseobject(nullptr);  // no object, no fault
  EXPECT_EQ(2u, host.ledger().badReferenceCalls);
  host.clearLedgerErrors();
}

TEST_F(ObjectTest, TheWindowSurvivesAnOverRelease) {
  NPObject* window = nullptr;
  ASSERT_EQ(NPERR_NO_ERROR, npn->getvalue(&page, NPNVWindowNPObject, &window));
  EXPECT_EQ(host.window(), window);
  EXPECT_EQ(2u, host.referenceCount(window));
  npn->releaseobject(window);
  npn->releaseobject(window);  // the host's own reference is not the plug-in's to drop
  EXPECT_EQ(1u, host.referenceCount(window));
  EXPECT_EQ(1u, host.ledger().badReferenceCalls);
  host.clearLedgerErrors();
  EXPECT_TRUE(testbrowser::hasProperty(window, "localStorage"));
}

TEST_F(ObjectTest, TheReportNamesWhatIsStillAlive) {
  NPObject* o = npn->createobject(&page, &countedClass);
  NPObject* window = nullptr;
  npn->getvalue(&page, NPNVWindowNPObject, &window);
  testbrowser::LeakReport report = host.ledger();
  EXPECT_EQ(1u, report.liveObjects);
  EXPECT_EQ(1u, report.leakedReferences);
  EXPECT_FALSE(report.clean());
  EXPECT_NE(std::string::npos, report.describe().find("1 live object")) << report.describe();
  EXPECT_NE(std::string::npos, report.describe().find("extra reference")) << report.describe();
  npn->releaseobject(o);
  npn->releaseobject(window);
  EXPECT_TRUE(host.ledger().clean()) << host.ledger().describe();
  EXPECT_EQ("no leaks", host.ledger().describe());
}

}  // namespace
}  // namespace hosttest
