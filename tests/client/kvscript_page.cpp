#include "tests/client/kvscript_page.h"

#include <dirent.h>
#include <sys/stat.h>

#include "tests/server/support/wire_client.h"

namespace clienttest {

void KvscriptPage::SetUp() {
  ASSERT_FALSE(folder.path().empty());
  home = folder / "home";
  tmp = folder / "tmp";
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  m_home.reset(new servertest::HomeOverride(home));
  page.reset(new servertest::PageScript());
  ASSERT_TRUE(page->loaded()) << page->loadError();
}

void KvscriptPage::TearDown() {
  if (page && page->loaded()) {
    EXPECT_TRUE(page->stopServer().ok);
  }
  page.reset();
  m_home.reset();
}

int KvscriptPage::startTcp() {
  int port = servertest::freePort();
  testbrowser::CallResult started = page->initServer(port);
  EXPECT_TRUE(started.succeeded()) << started.exception;
  return port;
}

void KvscriptPage::startPipe(const char* name) {
  testbrowser::CallResult started =
      name ? page->initServer({testbrowser::Value(name)}) : page->initServer({});
  EXPECT_TRUE(started.succeeded()) << started.exception;
}

void KvscriptPage::answerPending() {
  for (const servertest::Command& c : page->poll()) page->setCommandResult(c.clientId, answer(c));
}

size_t KvscriptPage::takePending() { return page->poll().size(); }

bool folderIsEmpty(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") empty = false;
  }
  ::closedir(dir);
  return empty;
}

}  // namespace clienttest
