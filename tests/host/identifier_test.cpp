// Identifiers are interned: plug-ins compare them by identity.
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using IdentifierTest = HostTest;

TEST_F(IdentifierTest, StringIdentifiersAreTheSameExactlyForTheSameText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"initServer", "initServer", true},
      {"initServer", "initserver", false},
      {"", "", true},
      {"a", "", false},
      {"p\xc3\xa4th", "p\xc3\xa4th", true},
      {"path", "path ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.a + "' vs '" + c.b + "'");
    // Copies, so the host cannot get away with comparing the callers' pointers.
    std::string a = c.a, b = c.b;
    NPIdentifier ia = npn->getstringidentifier(a.c_str());
    NPIdentifier ib = npn->getstringidentifier(b.c_str());
    ASSERT_NE(nullptr, ia);
    EXPECT_EQ(c.same, ia == ib);
    EXPECT_TRUE(npn->identifierisstring(ia));
  }
}

TEST_F(IdentifierTest, IntIdentifiersAreTheSameExactlyForTheSameNumber) {
  struct Case {
    int32_t a, b;
    bool same;
  } cases[] = {{0, 0, true},
               {7, 7, true},
               {7, 8, false},
               {-1, -1, true},
               {INT32_MIN, INT32_MIN, true},
               {INT32_MAX, INT32_MIN, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    NPIdentifier ia = npn->getintidentifier(c.a);
    EXPECT_EQ(c.same, ia == npn->getintidentifier(c.b));
    EXPECT_FALSE(npn->identifierisstring(ia));
    EXPECT_EQ(c.a, npn->intfromidentifier(ia));
    EXPECT_EQ(nullptr, npn->utf8fromidentifier(ia));
  }
}

TEST_F(IdentifierTest, TextAndNumberIdentifiersNeverCoincide) {
  NPIdentifier text = npn->getstringidentifier("1");
  NPIdentifier number = npn->getintidentifier(1);
  EXPECT_NE(text, number);
  EXPECT_EQ(INT32_MIN, npn->intfromidentifier(text));
}

TEST_F(IdentifierTest, Utf8FromIdentifierHandsOutAHostCopyTheCallerFrees) {
  NPIdentifier id = npn->getstringidentifier("errorDescription");
  NPUTF8* first = npn->utf8fromidentifier(id);
  NPUTF8* second = npn->utf8fromidentifier(id);
  ASSERT_NE(nullptr, first);
  EXPECT_STREQ("errorDescription", first);
  EXPECT_NE(first, second) << "each call is a fresh copy";
  EXPECT_EQ(2u, host.ledger().liveBlocks);
  npn->memfree(first);
  npn->memfree(second);
}

TEST_F(IdentifierTest, NullAndUnknownIdentifiersAreAnsweredNotFollowed) {
  EXPECT_EQ(nullptr, npn->getstringidentifier(nullptr));
  int notAnIdentifier = 0;
  NPIdentifier bogus = &notAnIdentifier;
  EXPECT_FALSE(npn->identifierisstring(bogus));
  EXPECT_EQ(nullptr, npn->utf8fromidentifier(bogus));
  EXPECT_EQ(INT32_MIN, npn->intfromidentifier(bogus));
  EXPECT_FALSE(npn->identifierisstring(nullptr));
}

TEST_F(IdentifierTest, GetStringIdentifiersGivesWhatSingleCallsGive) {
  const NPUTF8* names[] = {"openNode", "readTextFile", "openNode"};
  NPIdentifier ids[3] = {};
  npn->getstringidentifiers(names, 3, ids);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(npn->getstringidentifier(names[i]), ids[i]) << names[i];
  EXPECT_EQ(ids[0], ids[2]);
}

TEST_F(IdentifierTest, ThreadsInterningTheSameNamesGetTheSameIdentifiers) {
  const int kThreads = 4, kNames = 200;
  std::vector<std::vector<NPIdentifier>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i)
        seen[t].push_back(npn->getstringidentifier(("race" + std::to_string(i)).c_str()));
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[0], seen[t]);
}

}  // namespace
}  // namespace hosttest
