#include "si/host_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin/npn_gate.h"

namespace {

// Stands in for the browser's allocator: records the size asked for and
// fails when told to.
uint64_t g_requested = 0;
bool g_fail = false;

void* recordingAlloc(uint32_t size) {
  g_requested = size;
  return g_fail ? nullptr : std::malloc(size);
}

class HostString : public testing::Test {
 protected:
  void SetUp() override {
    m_saved = NPNFuncs;
    NPNFuncs.size = sizeof NPNFuncs;
    NPNFuncs.memalloc = recordingAlloc;
    g_requested = 0;
    g_fail = false;
  }
  void TearDown() override { NPNFuncs = m_saved; }
  NPNetscapeFuncs m_saved;
};

TEST_F(HostString, CopyIsTerminatedAndItsLengthStopsAtTheFirstZero) {
  struct Case {
    std::string text;
    uint32_t shown;
  } cases[] = {{"", 0}, {"OK", 2}, {std::string("a\0b", 3), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    NPVariant result;
    ASSERT_TRUE(copyToHostString(c.text.data(), c.text.size(), &result));
    EXPECT_EQ(g_requested, c.text.size() + 1);
    ASSERT_TRUE(NPVARIANT_IS_STRING(result));
    EXPECT_EQ(NPVARIANT_TO_STRING(result).UTF8Length, c.shown);
    EXPECT_EQ(NPVARIANT_TO_STRING(result).UTF8Characters[c.text.size()], '\0');
    std::free(const_cast<NPUTF8*>(NPVARIANT_TO_STRING(result).UTF8Characters));
  }
}

// A request can be longer than a 32-bit size can hold with its terminator;
// the length is checked before anything is allocated or read.
TEST_F(HostString, SizesThatDoNotFitNPMemAllocFailWithoutAllocating) {
  g_fail = true;  // nothing of this size is really allocated
  const char* never_read = "x";
  NPVariant result;
  VOID_TO_NPVARIANT(result);
  EXPECT_FALSE(copyToHostString(never_read, UINT32_MAX - 1, &result));
  EXPECT_EQ(g_requested, UINT32_MAX) << "the largest size that fits is asked for";

  for (uint64_t length : {uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} + 1, uint64_t{1} << 40}) {
    SCOPED_TRACE(length);
    g_requested = 0;
    EXPECT_FALSE(copyToHostString(never_read, static_cast<size_t>(length), &result));
    EXPECT_EQ(g_requested, 0u);
  }
  EXPECT_TRUE(NPVARIANT_IS_VOID(result));
}

}  // namespace
