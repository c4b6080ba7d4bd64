// The page's own objects as a plug-in reaches them through the host table:
// page-script objects with properties, the window and its localStorage.
#include <map>
#include <string>

#include "host_test_fixture.h"

namespace hosttest {
namespace {

using testbrowser::Value;

class PageObjectTest : public HostTest {
 protected:
  NPIdentifier id(const char* name) { return npn->getstringidentifier(name); }

  // A property read as a plug-in makes it; the value is the caller's.
  Value read(NPObject* object, const char* name, bool* ok = nullptr) {
    NPVariant v;
    bool answered = npn->getproperty(&page, object, id(name), &v);
    if (ok) *ok = answered;
    return answered ? Value::adopt(v) : Value();
  }
};

TEST_F(PageObjectTest, ANodeArgumentAnswersItsPropertiesByType) {
  NPObject* node = host.createPageObject({{"exists", Value(true)},
                                          {"path", Value("/tmp/k\xc3\xb6rvel")},
                                          {"isDir", Value(false)},
                                          {"isWritable", Value(true)},
                                          {"size", Value(int32_t(42))},
                                          {"ratio", Value(0.25)},
                                          {"nothing", Value::null()}});
  ASSERT_NE(nullptr, node);
  struct Case {
    const char* name;
    NPVariantType type;
    std::string text;
  } cases[] = {
      {"exists", NPVariantType_Bool, "true"}, {"path", NPVariantType_String, "/tmp/k\xc3\xb6rvel"},
      {"isDir", NPVariantType_Bool, "false"}, {"isWritable", NPVariantType_Bool, "true"},
      {"size", NPVariantType_Int32, "42"},    {"ratio", NPVariantType_Double, "0.25"},
      {"nothing", NPVariantType_Null, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(npn->hasproperty(&page, node, id(c.name)));
    bool ok = false;
    Value v = read(node, c.name, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(c.type, v.type());
    if (v.isBool()) {
      EXPECT_EQ(c.text, v.asBool() ? "true" : "false");
    }
    if (v.isString()) {
      EXPECT_EQ(c.text, v.asString());
    }
    if (v.isInt()) {
      EXPECT_EQ(c.text, std::to_string(v.asInt()));
    }
    if (v.isDouble()) {
      EXPECT_EQ(0.25, v.asDouble());
    }
  }
  EXPECT_FALSE(npn->hasproperty(&page, node, id("isReadable")));
  EXPECT_TRUE(read(node, "isReadable").isVoid()) << "a missing property reads as undefined";
  EXPECT_FALSE(npn->hasmethod(&page, node, id("exists")));
  npn->releaseobject(node);
}

TEST_F(PageObjectTest, StringsKeepTheirBytesAndAreFreshHostCopiesPerRead) {
  const std::string withZero("a\0b", 3);
  NPObject* o = host.createPageObject({{"s", Value(withZero)}});
  Value first = read(o, "s");
  Value second = read(o, "s");
  EXPECT_EQ(withZero, first.asString());
  EXPECT_NE(first.variant().value.stringValue.UTF8Characters,
            second.variant().value.stringValue.UTF8Characters);
  npn->releaseobject(o);
}

TEST_F(PageObjectTest, AnObjectPropertyHoldsAReferenceAndHandsOutNewOnes) {
  NPObject* child = host.createPageObject({});
  NPObject* parent = host.createPageObject({{"child", Value::object(child)}});
  EXPECT_EQ(2u, host.referenceCount(child));
  {
    Value v = read(parent, "child");
    EXPECT_EQ(child, v.asObject());
    EXPECT_EQ(3u, host.referenceCount(child));
  }
  npn->releaseobject(parent);
  EXPECT_EQ(1u, host.referenceCount(child));
  npn->releaseobject(child);
}

TEST_F(PageObjectTest, PropertiesCanBeSetRemovedAndEnumerated) {
  NPObject* o = host.createPageObject({{"a", Value(int32_t(1))}});
  Value two("two");
  EXPECT_TRUE(npn->setproperty(&page, o, id("b"), &two.variant()));
  EXPECT_EQ("two", read(o, "b").asString());
  EXPECT_EQ("two", two.asString()) << "the caller keeps its value";

  NPIdentifier* names = nullptr;
  uint32_t count = 0;
  ASSERT_TRUE(npn->enumerate(&page, o, &names, &count));
  ASSERT_EQ(2u, count);
  EXPECT_TRUE((names[0] == id("a") && names[1] == id("b")) ||
              (names[0] == id("b") && names[1] == id("a")));
  npn->memfree(names);

  EXPECT_TRUE(npn->removeproperty(&page, o, id("a")));
  EXPECT_FALSE(npn->hasproperty(&page, o, id("a")));
  npn->releaseobject(o);
}

TEST_F(PageObjectTest, CallsWithoutInstanceOrOnDeadObjectsAnswerFalse) {
  NPObject* o = host.createPageObject({{"a", Value(true)}});
  NPVariant v;
  EXPECT_FALSE(npn->getproperty(nullptr, o, id("a"), &v));
  EXPECT_FALSE(npn->hasproperty(nullptr, o, id("a")));
  npn->releaseobject(o);
  EXPECT_FALSE(npn->getproperty(&page, o, id("a"), &v));
  EXPECT_FALSE(npn->hasproperty(&page, o, id("a")));
  NPString script = {"1", 1};
  EXPECT_FALSE(npn->evaluate(&page, host.window(), &script, &v));
}

class LocalStorageTest : public PageObjectTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(NPERR_NO_ERROR, npn->getvalue(&page, NPNVWindowNPObject, &window));
    Value s = read(window, "localStorage");
    ASSERT_TRUE(s.isObject());
    storage = s.asObject();
    npn->retainobject(storage);
  }
  void TearDown() override {
    npn->releaseobject(storage);
    npn->releaseobject(window);
    PageObjectTest::TearDown();
  }

  Value getItem(const Value& key) {
    NPVariant out;
    EXPECT_TRUE(npn->invoke(&page, storage, id("getItem"), &key.variant(), 1, &out));
    return Value::adopt(out);
  }

  NPObject* window = nullptr;
  NPObject* storage = nullptr;
};

TEST_F(LocalStorageTest, GetItemAnswersTheStoredStringOrNull) {
  host.setLocalStorage("korvel.downloads", "/home/u/Downloads");
  host.setLocalStorage("empty", "");
  EXPECT_TRUE(npn->hasmethod(&page, storage, id("getItem")));
  struct Case {
    Value key;
    bool isNull;
    std::string text;
  } cases[] = {
      {Value("korvel.downloads"), false, "/home/u/Downloads"},
      {Value("empty"), false, ""},
      {Value("korvel.other"), true, ""},
      {Value(int32_t(3)), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.asString());
    Value v = getItem(c.key);
    EXPECT_EQ(c.isNull, v.isNull());
    if (!c.isNull) {
      EXPECT_EQ(c.text, v.asString());
    }
  }
  host.clearLocalStorage();
  EXPECT_TRUE(getItem(Value("korvel.downloads")).isNull());
}

TEST_F(LocalStorageTest, StoredKeysReadAsPropertiesAndMissingOnesAsUndefined) {
  host.setLocalStorage("korvel.saved", "/data/saved");
  EXPECT_TRUE(npn->hasproperty(&page, storage, id("korvel.saved")));
  EXPECT_EQ("/data/saved", read(storage, "korvel.saved").asString());
  EXPECT_FALSE(npn->hasproperty(&page, storage, id("korvel.none")));
  bool ok = false;
  EXPECT_TRUE(read(storage, "korvel.none", &ok).isVoid());
  EXPECT_TRUE(ok);
  EXPECT_EQ(1, read(storage, "length").asInt());
}

TEST_F(LocalStorageTest, TheWindowHandsOutNewReferencesToOneStorage) {
  EXPECT_EQ(2u, host.referenceCount(window)) << "the host's own and SetUp's fetch";
  Value again = read(window, "localStorage");
  EXPECT_EQ(storage, again.asObject());
  EXPECT_TRUE(read(window, "document").isVoid()) << "unknown window properties are undefined";
  EXPECT_FALSE(npn->hasproperty(&page, window, id("document")));
}

}  // namespace
}  // namespace hosttest
