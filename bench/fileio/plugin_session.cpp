#include "bench/fileio/plugin_session.h"

using testbrowser::CallResult;
using testbrowser::Value;

PluginSession::~PluginSession() {
  m_instance.reset();
  m_library.reset();
}

bool PluginSession::load(std::string* error) {
  m_library = testbrowser::Library::load(KV_KVFILES_PATH, error);
  if (!m_library) return false;
  m_instance = std::make_unique<testbrowser::Instance>(*m_library, "application/x-korvel-plugin");
  m_instance->setWindow(false);
  m_top = m_instance->scriptable();
  if (m_top == nullptr) *error = "the plug-in gave no script object";
  return m_top != nullptr;
}

Value PluginSession::node(const std::string& path, std::string* error) {
  CallResult r = testbrowser::invoke(m_top, "openNode", {Value(path)});
  if (!r.succeeded() || !r.value.isObject()) *error = "openNode " + path + ": " + r.exception;
  return r.value;
}

std::string PluginSession::copy(const std::string& from, const std::string& to) {
  std::string error;
  Value source = node(from, &error), target = node(to, &error);
  if (!error.empty()) return error;
  CallResult r = testbrowser::invoke(source.asObject(), "copyTo", {target});
  return r.succeeded() ? "" : "copyTo: " + r.exception;
}

std::vector<Value> PluginSession::textArguments(const std::string& path, const Value* text,
                                                std::string* error) {
  std::vector<Value> arguments;
  arguments.push_back(node(path, error));
  if (text != nullptr) arguments.push_back(*text);
  return arguments;
}

std::string PluginSession::readText(const std::vector<Value>& arguments, size_t* length) {
  CallResult r = testbrowser::invoke(m_top, "readTextFile", arguments);
  if (!r.succeeded() || !r.value.isString()) return "readTextFile: " + r.exception;
  *length = r.value.variant().value.stringValue.UTF8Length;
  return "";
}

std::string PluginSession::writeText(const std::vector<Value>& arguments) {
  CallResult r = testbrowser::invoke(m_top, "writeTextFile", arguments);
  return r.succeeded() ? "" : "writeTextFile: " + r.exception;
}
