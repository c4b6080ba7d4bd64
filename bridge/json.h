// A small JSON value with its reader and writer, for the messages between
// the browser and kvbridge. Strings are UTF-8; the reader refuses text that
// is not valid UTF-8, and the writer never produces any.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class JsonValue {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : m_type(Type::Bool), m_bool(value) {}
  JsonValue(double value) : m_type(Type::Number), m_number(value) {}
  JsonValue(int value) : JsonValue(static_cast<double>(value)) {}
  JsonValue(unsigned value) : JsonValue(static_cast<double>(value)) {}
  JsonValue(std::string value) : m_type(Type::String), m_string(std::move(value)) {}
  JsonValue(const char* value) : JsonValue(std::string(value)) {}
  JsonValue(Array value) : m_type(Type::Array), m_array(std::move(value)) {}
  JsonValue(Object value) : m_type(Type::Object), m_object(std::move(value)) {}

  Type type() const { return m_type; }
  bool isNull() const { return m_type == Type::Null; }
  bool isBool() const { return m_type == Type::Bool; }
  bool isNumber() const { return m_type == Type::Number; }
  bool isString() const { return m_type == Type::String; }
  bool isArray() const { return m_type == Type::Array; }
  bool isObject() const { return m_type == Type::Object; }

  bool asBool() const { return m_bool; }
  double asNumber() const { return m_number; }
  const std::string& asString() const { return m_string; }
  std::string& asString() { return m_string; }
  const Array& asArray() const { return m_array; }
  const Object& asObject() const { return m_object; }
  Object& asObject() { return m_object; }

  // A member of an object, or null when this is no object or lacks it.
  const JsonValue* find(const std::string& key) const;

 private:
  Type m_type = Type::Null;
  bool m_bool = false;
  double m_number = 0;
  std::string m_string;
  Array m_array;
  Object m_object;
};

// The name of a type for messages: "null", "bool", "number", "string",
// "array", "object".
const char* jsonTypeName(JsonValue::Type type);

// Parses one JSON text filling the whole input (whitespace around it
// allowed). On failure answers false and sets *error to a short reason.
// Nesting is bounded (maxDepth), so hostile input cannot exhaust the stack.
bool parseJson(std::string_view text, JsonValue* value, std::string* error, int maxDepth = 64);

// Writes compact JSON. Numbers that are whole and within 2^53 are written
// without a fraction; NaN and infinities, which JSON lacks, become null.
std::string writeJson(const JsonValue& value);
void appendJson(const JsonValue& value, std::string* out);

// Appends the string as a quoted JSON string. Bytes that are not valid UTF-8
// become U+FFFD, so the result is always valid UTF-8.
void appendJsonString(std::string_view text, std::string* out);

// The length of the valid UTF-8 sequence starting at text[i], or 0 when the
// bytes there do not form one (overlong forms, surrogates and values beyond
// U+10FFFF included).
size_t utf8SequenceLength(std::string_view text, size_t i);
bool isValidUtf8(std::string_view text);
