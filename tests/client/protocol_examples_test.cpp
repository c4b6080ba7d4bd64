// The Python examples of docs/protocol.md, run as they stand against the
// real libkvscript in the test browser: a client that follows only that
// page gets page script's answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/client/kvscript_page.h"

namespace clienttest {
namespace {

// The bodies of the ```python blocks, in order.
std::vector<std::string> pythonBlocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream lines(markdown);
  std::string line, block;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (!inside && line == "```python") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

class ProtocolExamples : public KvscriptPage {
 public:
  std::string runExample(size_t index, const std::string& argument) {
    std::ifstream doc(KV_PROTOCOL_DOC);
    std::stringstream text;
    text << doc.rdbuf();
    std::vector<std::string> blocks = pythonBlocks(text.str());
    if (blocks.size() <= index) {
      ADD_FAILURE() << "no Python example " << index << " in " << KV_PROTOCOL_DOC;
      return "";
    }
    const std::string script = folder / ("example" + std::to_string(index) + ".py");
    std::ofstream(script) << blocks[index];
    ChildProcess child({KV_PYTHON3, script, argument}, "", {{"HOME", home}, {"TMPDIR", tmp}},
                       folder.path());
    EXPECT_TRUE(child.waitWhile([&] { answerPending(); }));
    EXPECT_EQ(child.exitCode(), 0) << child.errorOutput();
    EXPECT_TRUE(folderIsEmpty(tmp)) << "the example left files behind";
    return child.output();
  }
};

const char* const kExpected = "{\"to\": {\"cmd\": \"ping\"}}\n{\"to\": [\"list\", 1, 2]}\n";

TEST_F(ProtocolExamples, TheTcpExampleGetsPageScriptsAnswers) {
  int port = startTcp();
  EXPECT_EQ(runExample(0, std::to_string(port)), kExpected);
}

TEST_F(ProtocolExamples, ThePipeExampleGetsPageScriptsAnswers) {
  startPipe();
  EXPECT_EQ(runExample(1, home + "/.Korvel/kv-cr-default.sock"), kExpected);
}

}  // namespace
}  // namespace clienttest
