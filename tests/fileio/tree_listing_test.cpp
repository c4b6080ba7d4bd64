// Listings that do not give entry types, and listings that break off with an
// error. Both are rare on the file systems at hand, so this binary puts its
// own readdir in front of the C library's: it forwards every call, and when
// armed blanks the entry types or fails one call with an errno.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "fileio/tree.h"
#include "tests/fileio/text_tree_support.h"

namespace {

struct ListingFault {
  bool blankTypes = false;
  int failCall = 0;  // 1-based call that fails; 0: none
  int error = 0;
  int calls = 0;
};
ListingFault g_listingFault;

}  // namespace

extern "C" struct dirent* readdir(DIR* dir) {
  using Readdir = struct dirent* (*)(DIR*);
  static Readdir next = reinterpret_cast<Readdir>(::dlsym(RTLD_NEXT, "readdir"));
  if (g_listingFault.failCall != 0 && ++g_listingFault.calls == g_listingFault.failCall) {
    errno = g_listingFault.error;
    return nullptr;
  }
  struct dirent* entry = next(dir);
  if (entry != nullptr && g_listingFault.blankTypes) entry->d_type = DT_UNKNOWN;
  return entry;
}

namespace {

using texttree::listNames;
using texttree::pathExists;
using texttree::readBytes;
using texttree::writeBytes;

class TreeListing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_listingFault = ListingFault();
    ASSERT_EQ(0, ::mkdir(at("tree").c_str(), 0777));
    ASSERT_EQ(0, ::mkdir(at("tree/sub").c_str(), 0777));
    ASSERT_EQ(0, ::mkdir(at("tree/sub/deeper").c_str(), 0777));
    writeBytes(at("tree/sub/deeper/f"), "f");
    writeBytes(at("tree/g"), "g");
    ASSERT_EQ(0, ::mkdir(at("outside").c_str(), 0777));
    writeBytes(at("outside/keep"), "k");
    ASSERT_EQ(0, ::symlink(at("outside").c_str(), at("tree/link").c_str()));
    m_descriptors = texttree::openDescriptorCount();
  }
  void TearDown() override {
    g_listingFault = ListingFault();
    EXPECT_EQ(m_descriptors, texttree::openDescriptorCount()) << "a descriptor stayed open";
  }
  std::string at(const std::string& name) const { return m_dir / name; }

  texttree::TempDir m_dir;
  int m_descriptors = 0;
};

TEST_F(TreeListing, RemovalWithoutEntryTypesStillRemovesTheTreeAndKeepsLinkTargets) {
  g_listingFault.blankTypes = true;
  EXPECT_TRUE(rmdir_r(at("tree")));
  EXPECT_FALSE(pathExists(at("tree")));
  EXPECT_EQ(std::vector<std::string>{"keep"}, listNames(at("outside")));
}

TEST_F(TreeListing, CopyWithoutEntryTypesIsUnchanged) {
  g_listingFault.blankTypes = true;
  std::string failure;
  ASSERT_TRUE(copyTree(at("tree"), at("copy"), &failure)) << failure;
  EXPECT_EQ("f", readBytes(at("copy/sub/deeper/f")));
  EXPECT_EQ("k", readBytes(at("copy/link/keep")));
}

TEST_F(TreeListing, ABrokenListingIsAFailureOfRemovalAndCopy) {
  for (int failCall : {1, 2, 3}) {
    SCOPED_TRACE(failCall);
    g_listingFault = ListingFault();
    g_listingFault.failCall = failCall;
    g_listingFault.error = EIO;
    std::string failure;
    EXPECT_FALSE(copyTree(at("tree"), at("copy"), &failure));
    EXPECT_EQ("NodeObject::copyTo: Can not read directory " + at("tree") + ", error: 5", failure);
    g_listingFault.calls = 0;
    EXPECT_FALSE(rmdir_r(at("tree")));
    EXPECT_TRUE(pathExists(at("tree")));
    g_listingFault = ListingFault();
    ASSERT_TRUE(rmdir_r(at("copy")));
  }
}

}  // namespace
