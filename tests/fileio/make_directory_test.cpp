// makeDirectory: one new folder, or the system's error number in hexadecimal.
#include <sys/stat.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

class MakeDirectoryTest : public KvfilesTest {};

TEST_F(MakeDirectoryTest, MakesOneFolder) {
  Value n = node(at("new"));
  EXPECT_TRUE(succeedsVoid(call("makeDirectory", {n})));
  EXPECT_TRUE(flag(n, "isDir"));
  struct stat info;
  ASSERT_EQ(0, ::stat(at("new").c_str(), &info));
  // 0777 less the umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(0777 & ~mask, info.st_mode & 0777);
}

TEST_F(MakeDirectoryTest, ReportsTheErrorNumberInHexadecimal) {
  ASSERT_EQ(0, ::mkdir(at("exists").c_str(), 0755));
  texttree::writeBytes(at("file"), "");
  struct Case {
    const char* what;
    std::string path;
    const char* error;
  };
  const Case cases[] = {
      {"an existing folder (EEXIST)", at("exists"), "11"},
      {"an existing file (EEXIST)", at("file"), "11"},
      {"a missing parent (ENOENT)", at("missing/new"), "2"},
      {"a file as parent (ENOTDIR)", at("file/new"), "14"},
      {"a name too long (ENAMETOOLONG)", at(std::string(300, 'n')), "24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(
        failsWith(call("makeDirectory", {node(c.path)}),
                  "makeDirectory: Can not make directory " + c.path + ", error: " + c.error));
  }
  EXPECT_FALSE(texttree::pathExists(at("missing")));
}

}  // namespace
}  // namespace kvfiles
