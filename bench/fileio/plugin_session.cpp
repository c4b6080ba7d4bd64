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
  if (!r.ok || !r.value.isObject()) *error = "openNode " + path + ": " + r.exception;
  return r.value;
}

std::string PluginSession::copy(const std::string& from, const std::string& to) {
  std::string error;
  Value source = node(from, &error), target = node(to, &error);
  if (!error.empty()) return error;
  CallResult r = testbrowser::invoke(source.asObject(), "copyTo", {target});
  return r.ok ? "" : "copyTo: " + r.exception;
}

std::string PluginSession::readText(const std::string& path, size_t* length) {
  std::string error;
  Value file = node(path, &error);
  if (!error.empty()) return error;
  CallResult r = testbrowser::invoke(m_top, "readTextFile", {file});
  if (!r.ok || !r.value.isString()) return "readTextFile: " + r.exception;
  *length = r.value.variant().value.stringValue.UTF8Length;
  return "";
}

std::string PluginSession::writeText(const std::string& path, const Value& text) {
  std::string error;
  Value file = node(path, &error);
  if (!error.empty()) return error;
  CallResult r = testbrowser::invoke(m_top, "writeTextFile", {file, text});
  return r.ok ? "" : "writeTextFile: " + r.exception;
}
