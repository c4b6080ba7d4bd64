// A loaded libkvfiles.so with one instance, a temporary folder to work in and
// the plug-in's log redirected to a file of its own. Every test ends with the
// test browser's leak report, and with the plug-in's files all closed.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/test_browser.h"
#include "tests/fileio/text_tree_support.h"
#include "tests/support/plugin_page.h"

namespace kvfiles {

using testbrowser::CallResult;
using testbrowser::Value;

class KvfilesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A facade method as page script calls it.
  CallResult call(const std::string& method, const std::vector<Value>& args = {});
  // A node from openNode; fails the test when there is none.
  Value node(const std::string& path);
  // A property of a script object; "" when it could not be read as a string.
  std::string text(const Value& object, const std::string& property);
  bool flag(const Value& object, const std::string& property);
  // A plain page-script object with these properties.
  Value pageObject(const std::map<std::string, Value>& properties);
  // A page-script node argument naming path.
  Value pageNode(const std::string& path, bool exists, bool isDir);

  // What the plug-in wrote to its log since the test began.
  std::string log() const;

  std::string at(const std::string& name) const { return m_dir / name; }

  texttree::TempDir m_dir;
  NPObject* m_top = nullptr;  // borrowed from the instance

 private:
  texttree::TempDir m_logDir;
  std::string m_logPath;
  int m_openDescriptors = 0;
  std::unique_ptr<testsupport::PluginPage> m_page;
};

// A failed call as page script sees it: false, and this exception raised.
::testing::AssertionResult failsWith(const CallResult& result, const std::string& message);
// A successful call without a value.
::testing::AssertionResult succeedsVoid(const CallResult& result);

}  // namespace kvfiles
