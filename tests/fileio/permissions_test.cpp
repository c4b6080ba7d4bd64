// Cases that only a real permission check decides. Root passes every check,
// so each runs in a child that has become uid/gid 65534; a case is skipped,
// saying why, where that identity cannot be taken.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using texttree::kNobody;

class PermissionsTest : public KvfilesTest {
 protected:
  // A folder of the unprivileged user, so that only the modes set below
  // stand in its way.
  std::string ownedDir(const std::string& name, mode_t mode = 0755) {
    std::string path = at(name);
    EXPECT_EQ(0, ::mkdir(path.c_str(), 0755));
    EXPECT_EQ(0, ::chown(path.c_str(), kNobody, kNobody));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path;
  }
  std::string ownedFile(const std::string& path, mode_t mode = 0644) {
    texttree::writeBytes(path, "content");
    EXPECT_EQ(0, ::chown(path.c_str(), kNobody, kNobody));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path;
  }
  // The message a call raised, or a note that it did not fail.
  std::string failure(const CallResult& r) {
    return r.threw ? r.exception : r.ok ? "(succeeded)" : "(failed silently)";
  }
};

TEST_F(PermissionsTest, AFolderThatCannotBeReadIsNoFolderToList) {
  std::string locked = ownedDir("locked", 0300);
  texttree::writeBytes(locked + "/f", "");
  KV_RUN_AS_NOBODY([&] {
    texttree::ChildChecks checks;
    Value n = node(locked);
    checks.check(flag(n, "exists") && flag(n, "isDir"), "stat reaches the folder");
    checks.equal(failure(call("getNodesInDir", {n})),
                 "getNodesInDir: Node " + locked + " is not directory", "listing");
    return checks.failures();
  });
}

TEST_F(PermissionsTest, MakeDirectoryInAnUnwritableFolder) {
  std::string readonly = ownedDir("readonly", 0555);
  KV_RUN_AS_NOBODY([&] {
    texttree::ChildChecks checks;
    checks.equal(failure(call("makeDirectory", {node(readonly + "/new")})),
                 "makeDirectory: Can not make directory " + readonly + "/new, error: d",
                 "EACCES in hexadecimal");
    checks.check(!texttree::pathExists(readonly + "/new"), "nothing made");
    return checks.failures();
  });
}

TEST_F(PermissionsTest, IsWritableProbesOnlyWhereTheFileIsMissing) {
  std::string readonly = ownedDir("readonly", 0555);
  // Owned by root with the owner-write bit: the bit answers, not the user.
  std::string rootsFile = at("roots-file");
  texttree::writeBytes(rootsFile, "r");
  ASSERT_EQ(0, ::chmod(rootsFile.c_str(), 0644));
  KV_RUN_AS_NOBODY([&] {
    texttree::ChildChecks checks;
    checks.check(!flag(node(readonly + "/new"), "isWritable"), "probe in an unwritable folder");
    checks.check(!texttree::pathExists(readonly + "/new"), "the failed probe leaves nothing");
    checks.check(flag(node(rootsFile), "isWritable"), "owner bit of someone else's file");
    return checks.failures();
  });
}

TEST_F(PermissionsTest, RemoveReportsWhatCouldNotBeDeleted) {
  std::string tree = ownedDir("tree");
  std::string stuck = ownedDir("tree/stuck");
  ownedFile(stuck + "/file");
  ownedFile(tree + "/before");
  ASSERT_EQ(0, ::chmod(stuck.c_str(), 0555));
  std::string lockedParent = ownedDir("locked-parent");
  std::string single = ownedFile(lockedParent + "/single");
  ASSERT_EQ(0, ::chmod(lockedParent.c_str(), 0555));
  KV_RUN_AS_NOBODY([&] {
    texttree::ChildChecks checks;
    Value n = node(tree);
    checks.equal(failure(testbrowser::invoke(n.asObject(), "remove")),
                 "NodeObject::remove: could not remove " + tree, "tree");
    checks.check(texttree::pathExists(stuck + "/file"), "the undeletable file stays");
    Value s = node(single);
    checks.equal(failure(testbrowser::invoke(s.asObject(), "remove")),
                 "NodeObject::remove: could not remove " + single, "file");
    checks.check(texttree::pathExists(single), "the file stays");
    return checks.failures();
  });
}

TEST_F(PermissionsTest, MoveToOutOfAnUnwritableFolder) {
  std::string lockedParent = ownedDir("locked-parent");
  std::string file = ownedFile(lockedParent + "/file");
  ASSERT_EQ(0, ::chmod(lockedParent.c_str(), 0555));
  std::string target = ownedDir("target") + "/file";
  KV_RUN_AS_NOBODY([&] {
    texttree::ChildChecks checks;
    Value n = node(file);
    checks.equal(failure(testbrowser::invoke(n.asObject(), "moveTo", {node(target)})),
                 "NodeObject::moveTo: Can not move node " + file + " to " + target, "move");
    checks.equal(text(n, "path"), file, "the node stays");
    return checks.failures();
  });
}

}  // namespace
}  // namespace kvfiles
