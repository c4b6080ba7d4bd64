// Removal of whole trees: everything goes, links go as links, what cannot be
// deleted stays and makes the answer false.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileio/tree.h"
#include "tests/fileio/text_tree_support.h"

namespace {

using texttree::ChildChecks;
using texttree::listNames;
using texttree::pathExists;
using texttree::readBytes;
using texttree::writeBytes;

class TreeRemoval : public ::testing::Test {
 protected:
  void SetUp() override { m_descriptors = texttree::openDescriptorCount(); }
  void TearDown() override {
    EXPECT_EQ(m_descriptors, texttree::openDescriptorCount()) << "a descriptor stayed open";
  }
  std::string at(const std::string& name) const { return m_dir / name; }
  void makeDir(const std::string& name) { ASSERT_EQ(0, ::mkdir(at(name).c_str(), 0777)) << name; }

  texttree::TempDir m_dir;
  int m_descriptors = 0;
};

TEST_F(TreeRemoval, RemovesANestedTreeWithLinksAsLinks) {
  makeDir("outside");
  writeBytes(at("outside/keep"), "k");
  makeDir("tree");
  makeDir("tree/a");
  makeDir("tree/a/b");
  makeDir("tree/empty");
  writeBytes(at("tree/a/b/f"), "f");
  writeBytes(at("tree/.hidden"), "h");
  ASSERT_EQ(0, ::symlink(at("outside").c_str(), at("tree/dir-link").c_str()));
  ASSERT_EQ(0, ::symlink(at("outside/keep").c_str(), at("tree/a/file-link").c_str()));
  ASSERT_EQ(0, ::symlink("nowhere", at("tree/dangling").c_str()));
  ASSERT_EQ(0, ::mkfifo(at("tree/a/fifo").c_str(), 0666));
  EXPECT_TRUE(rmdir_r(at("tree")));
  EXPECT_FALSE(pathExists(at("tree")));
  EXPECT_EQ(std::vector<std::string>{"keep"}, listNames(at("outside")));
  EXPECT_EQ("k", readBytes(at("outside/keep")));
}

TEST_F(TreeRemoval, ALinkToAFolderIsNotEntered) {
  makeDir("target");
  writeBytes(at("target/keep"), "k");
  ASSERT_EQ(0, ::symlink(at("target").c_str(), at("link").c_str()));
  EXPECT_FALSE(rmdir_r(at("link")));
  EXPECT_EQ(std::vector<std::string>{"keep"}, listNames(at("target")));
}

TEST_F(TreeRemoval, WhatCannotBeOpenedIsNoTree) {
  writeBytes(at("file"), "f");
  EXPECT_FALSE(rmdir_r(at("file")));
  EXPECT_FALSE(rmdir_r(at("missing")));
  EXPECT_TRUE(pathExists(at("file")));
}

TEST_F(TreeRemoval, AnUndeletableEntryLeavesItsFoldersAndFalseAsNobody) {
  makeDir("tree");
  makeDir("tree/stuck");
  writeBytes(at("tree/stuck/pinned"), "p");
  writeBytes(at("tree/loose"), "l");
  // Nothing may be deleted in "stuck", but anywhere else.
  ASSERT_EQ(0, ::chmod(at("tree").c_str(), 0777));
  ASSERT_EQ(0, ::chmod(at("tree/stuck").c_str(), 0555));
  const std::string tree = at("tree");
  KV_RUN_AS_NOBODY([&] {
    ChildChecks checks;
    checks.check(!rmdir_r(tree), "removal answers false");
    checks.check(pathExists(tree + "/stuck/pinned"), "the undeletable file stays");
    return checks.failures();
  });
  EXPECT_TRUE(pathExists(at("tree/stuck")));
}

}  // namespace
