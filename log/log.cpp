// The diagnostic log. Called from every thread without a lock: each entry is
// formatted once into its own buffer, and the file is opened for appending,
// written and closed within the call.
#include "log/log.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "log/log_platform.h"
#include "log/log_variant.h"

namespace {

enum class EntryForm { Pid, Date };

constexpr EntryForm kInfoForm = KV_LOG_PID_FORM_INFO ? EntryForm::Pid : EntryForm::Date;
constexpr EntryForm kErrorForm = KV_LOG_PID_FORM_ERRORS ? EntryForm::Pid : EntryForm::Date;

bool equalsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  }
  return *a == *b;
}

// Read afresh on every call: the environment may change between entries.
[[maybe_unused]] bool environmentIs(const char* name, std::initializer_list<const char*> values) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  for (const char* accepted : values) {
    if (equalsIgnoringCase(value, accepted)) return true;
  }
  return false;
}

bool logFileEnabled() {
#if KV_LOG_ALWAYS_ON
  return true;
#else
  return environmentIs("KORVEL_LOG", {"on", "true"});
#endif
}

bool debugLevel() {
#if KV_LOG_ALWAYS_ON
  return true;
#else
  return environmentIs("KORVEL_LOGLEVEL", {"debug"});
#endif
}

// Formats once; the va_list is copied for the measuring pass so that no
// va_list is consumed twice.
std::string formatMessage(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  char small[512];
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(small, sizeof small, format, measure);
  va_end(measure);
  if (length < 0) return std::string();
  if (static_cast<size_t>(length) < sizeof small) return std::string(small, length);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Write errors on the streams are ignored.
void writeLine(FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

// Appends one entry; false when the file does not open.
bool appendEntry(const std::string& path, EntryForm form, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) return false;
  std::string entry = form == EntryForm::Pid ? kvlog::pidPrefix() : kvlog::dateLine() + " ";
  entry += text;
  entry += "\n";
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
  return true;
}

void reportOpenFailure(const std::string& path) {
  std::string notice = "Can not open log file " + path + "\n";
  std::fwrite(notice.data(), 1, notice.size(), stderr);
  std::fflush(stderr);
}

void logError(const std::string& message) {
  if (!logFileEnabled()) {
    writeLine(stderr, "Error: " + message);
    return;
  }
  std::string path = __log_file();
  if (appendEntry(path, kErrorForm, "Error: " + message)) {
    writeLine(stdout, message);
  } else {
    reportOpenFailure(path);
    writeLine(stderr, "Error: " + message);
  }
}

void logInformation(const std::string& message) {
  if (!logFileEnabled()) {
    writeLine(stdout, message);
    return;
  }
  std::string path = __log_file();
  if (!appendEntry(path, kInfoForm, message)) reportOpenFailure(path);
  writeLine(stdout, message);
}

}  // namespace

std::string __log_file() {
  const char* path = std::getenv("KORVEL_LOGPATH");
  if (path != nullptr && *path != '\0') return path;
  return kvlog::defaultLogPath();
}

void __loginf(const char* format, ...) {
  // The level is checked before formatting: a silent log costs nothing more.
  if (!debugLevel()) return;
  try {
    va_list args;
    va_start(args, format);
    std::string message = formatMessage(format, args);
    va_end(args);
    logInformation(message);
  } catch (...) {
    // Logging is best effort; it must never take its caller down.
  }
}

void __logerr(const char* format, ...) {
  try {
    va_list args;
    va_start(args, format);
    std::string message = formatMessage(format, args);
    va_end(args);
    logError(message);
  } catch (...) {
  }
}
