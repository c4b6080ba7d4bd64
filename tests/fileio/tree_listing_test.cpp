// Listings that do not give entry types, and listings that break off with an
// error. Both are rare on the file systems at hand, so these go through the
// test binary's readdir seam (readdir_fault.h).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileio/tree.h"
#include "tests/fileio/readdir_fault.h"
#include "tests/fileio/text_tree_support.h"

namespace {

using texttree::listNames;
using texttree::pathExists;
using texttree::readBytes;
using texttree::writeBytes;

class TreeListing : public ::testing::Test {
 protected:
  void SetUp() override {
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
    kvfiles::failReaddirAt(0);
    kvfiles::blankReaddirTypes(false);
    EXPECT_EQ(m_descriptors, texttree::openDescriptorCount()) << "a descriptor stayed open";
  }
  std::string at(const std::string& name) const { return m_dir / name; }

  texttree::TempDir m_dir;
  int m_descriptors = 0;
};

TEST_F(TreeListing, RemovalWithoutEntryTypesStillRemovesTheTreeAndKeepsLinkTargets) {
  kvfiles::blankReaddirTypes(true);
  EXPECT_TRUE(rmdir_r(at("tree")));
  EXPECT_FALSE(pathExists(at("tree")));
  EXPECT_EQ(std::vector<std::string>{"keep"}, listNames(at("outside")));
}

TEST_F(TreeListing, CopyWithoutEntryTypesIsUnchanged) {
  kvfiles::blankReaddirTypes(true);
  std::string failure;
  ASSERT_TRUE(copyTree(at("tree"), at("copy"), &failure)) << failure;
  EXPECT_EQ("f", readBytes(at("copy/sub/deeper/f")));
  EXPECT_EQ("k", readBytes(at("copy/link/keep")));
}

TEST_F(TreeListing, ABrokenListingIsAFailureOfRemovalAndCopy) {
  for (int failCall : {1, 2, 3}) {
    SCOPED_TRACE(failCall);
    kvfiles::failReaddirAt(failCall);
    std::string failure;
    EXPECT_FALSE(copyTree(at("tree"), at("copy"), &failure));
    EXPECT_EQ("NodeObject::copyTo: Can not read directory " + at("tree") + ", error: 5", failure);
    kvfiles::failReaddirAt(failCall);
    EXPECT_FALSE(rmdir_r(at("tree")));
    EXPECT_TRUE(pathExists(at("tree/sub/deeper/f")));
    kvfiles::failReaddirAt(0);
    ASSERT_TRUE(rmdir_r(at("copy")));
  }
}

}  // namespace
