// Node arguments: what is accepted, and how a property read that fails, or
// gives a value of the wrong type, ends the call.
#include <sys/stat.h>

#include <string>

#include "tests/fileio/kvfiles_fixture.h"

namespace kvfiles {
namespace {

using namespace std::string_literals;

class NodeArgsTest : public KvfilesTest {
 protected:
  // method on the facade, or "NodeObject::<name>" on a node of a file.
  CallResult callWith(const std::string& method, const std::vector<Value>& args) {
    const std::string prefix = "NodeObject::";
    if (method.compare(0, prefix.size(), prefix) != 0) return call(method, args);
    texttree::writeBytes(at("source"), "s");
    Value source = node(at("source"));
    return testbrowser::invoke(source.asObject(), method.substr(prefix.size()), args);
  }
};

const char* const kNodeMethods[] = {
    "getNodesInDir",  "makeDirectory",      "readTextFile",       "writeTextFile",
    "appendTextFile", "NodeObject::copyTo", "NodeObject::moveTo",
};

TEST_F(NodeArgsTest, RefusesWhatIsNoNodeArgument) {
  struct Case {
    const char* what;
    std::vector<Value> args;
  };
  const std::string p = at("x");
  const Case cases[] = {
      {"no argument", {}},
      {"a path string", {Value(p)}},
      {"a number", {Value(5)}},
      {"null", {Value::null()}},
      {"no exists", {pageObject({{"path", Value(p)}, {"isDir", Value(false)}})}},
      {"no path", {pageObject({{"exists", Value(false)}, {"isDir", Value(false)}})}},
      {"no isDir", {pageObject({{"exists", Value(false)}, {"path", Value(p)}})}},
      {"an empty object", {pageObject({})}},
  };
  for (const char* method : kNodeMethods) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(method) + ", " + c.what);
      EXPECT_TRUE(failsWith(callWith(method, c.args),
                            std::string(method) + ": Expecting node object as argument"));
    }
  }
  EXPECT_FALSE(texttree::pathExists(p));
}

TEST_F(NodeArgsTest, AcceptsAPageObjectWithTheThreeProperties) {
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0755));
  texttree::writeBytes(at("dir/f"), "");
  // Its "path" is what counts; the flags are believed as page script says.
  CallResult listed = call("getNodesInDir", {pageNode(at("dir"), true, true)});
  ASSERT_TRUE(listed.ok) << listed.exception;
  EXPECT_TRUE(succeedsVoid(call("makeDirectory", {pageNode(at("made"), false, false)})));
  EXPECT_TRUE(texttree::pathExists(at("made")));
  // Extra properties are of no concern.
  Value extra = pageObject({{"path", Value(at("made2"))},
                            {"exists", Value(false)},
                            {"isDir", Value(false)},
                            {"leafName", Value(5)}});
  EXPECT_TRUE(succeedsVoid(call("makeDirectory", {extra})));
  EXPECT_TRUE(texttree::pathExists(at("made2")));
}

struct WrongType {
  const char* what;
  const char* property;  // the one with the bad value
  Value value;
};

// Property values that must not be taken as text or as a flag.
std::vector<WrongType> wrongTypes() {
  return {
      {"path is a number", "path", Value(5)},          {"path is a boolean", "path", Value(true)},
      {"path is null", "path", Value::null()},         {"path is void", "path", Value()},
      {"exists is a string", "exists", Value("true")}, {"exists is a number", "exists", Value(1)},
      {"isDir is a number", "isDir", Value(1)},        {"isDir is a string", "isDir", Value("")},
  };
}

TEST_F(NodeArgsTest, AValueOfTheWrongTypeIsAFailedRead) {
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0755));
  for (const WrongType& c : wrongTypes()) {
    SCOPED_TRACE(c.what);
    std::map<std::string, Value> properties = {
        {"path", Value(at("dir"))}, {"exists", Value(true)}, {"isDir", Value(true)}};
    properties[c.property] = c.value;
    EXPECT_TRUE(failsWith(call("getNodesInDir", {pageObject(properties)}),
                          "Could not get property "s + c.property));
    // The handler logs the thrown text with its own spelling.
    EXPECT_NE(std::string::npos,
              log().find("Error: Exception caught [Could not get properity "s + c.property + "]"));
  }
}

TEST_F(NodeArgsTest, APathHoldingAnObjectIsReleased) {
  // The object read as "path" is refused and its reference given back; the
  // fixture's leak report checks the latter.
  Value inner = pageObject({{"path", Value(at("inner"))}});
  Value outer = pageObject({{"path", inner}, {"exists", Value(false)}, {"isDir", Value(false)}});
  for (const char* method : {"makeDirectory", "getNodesInDir"}) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(failsWith(call(method, {outer}), "Could not get property path"));
  }
  EXPECT_EQ(2u, testbrowser::Host::get().referenceCount(inner.asObject()))
      << "the test's own and the outer object's";
}

TEST_F(NodeArgsTest, WrongTypesEndTheMethodsWithoutTheHandlerToo) {
  texttree::writeBytes(at("source"), "s");
  struct Case {
    const char* what;
    const char* method;
    std::map<std::string, Value> properties;
    const char* property;
  };
  const Case cases[] = {
      {"makeDirectory, numeric path",
       "makeDirectory",
       {{"path", Value(7)}, {"exists", Value(false)}, {"isDir", Value(false)}},
       "path"},
      {"copyTo, numeric path",
       "NodeObject::copyTo",
       {{"path", Value(7)}, {"exists", Value(false)}, {"isDir", Value(false)}},
       "path"},
      {"copyTo, string exists",
       "NodeObject::copyTo",
       {{"path", Value(at("copy"))}, {"exists", Value("no")}, {"isDir", Value(false)}},
       "exists"},
      {"moveTo, null path",
       "NodeObject::moveTo",
       {{"path", Value::null()}, {"exists", Value(false)}, {"isDir", Value(false)}},
       "path"},
      {"moveTo, string isDir",
       "NodeObject::moveTo",
       {{"path", Value(at("moved"))}, {"exists", Value(false)}, {"isDir", Value("no")}},
       "isDir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(failsWith(callWith(c.method, {pageObject(c.properties)}),
                          "Could not get property "s + c.property));
  }
  EXPECT_EQ((std::vector<std::string>{"source"}), texttree::listNames(m_dir.path()));
  // Only the four methods with the handler log the thrown text.
  EXPECT_EQ(std::string::npos, log().find("Exception caught"));
}

TEST_F(NodeArgsTest, APathWithANulByteIsRefused) {
  // Cut at the NUL, each call would work on at("d") instead.
  ASSERT_EQ(0, ::mkdir(at("d").c_str(), 0755));
  texttree::writeBytes(at("d/keep"), "k");
  const std::string nulPath = at("d") + "\0/x"s;
  for (const char* method : {"getNodesInDir", "makeDirectory", "readTextFile", "writeTextFile",
                             "appendTextFile", "NodeObject::moveTo", "NodeObject::copyTo"}) {
    SCOPED_TRACE(method);
    CallResult r = callWith(method, {pageNode(nulPath, false, true)});
    EXPECT_TRUE(failsWith(r, std::string(method) + ": Expecting node object as argument"));
  }
  EXPECT_NE(std::string::npos, log().find("Exception caught ["));
  EXPECT_EQ((std::vector<std::string>{"d", "source"}), texttree::listNames(m_dir.path()));
  EXPECT_EQ(std::vector<std::string>{"keep"}, texttree::listNames(at("d")));
}

TEST_F(NodeArgsTest, TheWritingMethodsTakeOnlyABooleanIsWritable) {
  texttree::writeBytes(at("file"), "kept");
  const Value wrong[] = {Value("true"), Value(1), Value::null()};
  for (const char* method : {"writeTextFile", "appendTextFile"}) {
    for (const Value& isWritable : wrong) {
      SCOPED_TRACE(method);
      Value file = pageObject({{"path", Value(at("file"))},
                               {"exists", Value(true)},
                               {"isDir", Value(false)},
                               {"isWritable", isWritable}});
      EXPECT_TRUE(
          failsWith(call(method, {file, Value("new")}), "Could not get property isWritable"));
    }
  }
  EXPECT_NE(std::string::npos,
            log().find("Error: Exception caught [Could not get properity isWritable]"));
  EXPECT_EQ("kept", texttree::readBytes(at("file")));
}

TEST_F(NodeArgsTest, AReadTheHostCannotServeIsAFailedRead) {
  ASSERT_EQ(0, ::mkdir(at("dir").c_str(), 0755));
  Value dir = node(at("dir"));
  testbrowser::Host& host = testbrowser::Host::get();
  // The node argument's own "path" read fails for want of host memory.
  host.failAt(testbrowser::Fault::MemAlloc, 1);
  EXPECT_TRUE(failsWith(call("getNodesInDir", {dir}), "Could not get property path"));
  EXPECT_NE(std::string::npos,
            log().find("Error: NodeObject::GetProperty: Can not allocate memory"));
  EXPECT_NE(std::string::npos,
            log().find("Error: Exception caught [Could not get properity path]"));
  Value fresh = node(at("new"));
  host.failAt(testbrowser::Fault::MemAlloc, 1);
  EXPECT_TRUE(failsWith(call("makeDirectory", {fresh}), "Could not get property path"));
  EXPECT_FALSE(texttree::pathExists(at("new")));
}

}  // namespace
}  // namespace kvfiles
