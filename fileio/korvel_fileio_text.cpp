// KorvelFileIO's text files: readTextFile, writeTextFile, appendTextFile and
// the readFile/writeFile work behind them.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "fileio/korvel_fileio.h"
#include "fileio/node_args.h"
#include "fileio/text_file.h"
#include "plugin/log.h"

namespace {

// The messages of the two writing methods. appendTextFile's directory
// message carries the other method's name and a lower-case "can": page
// script matches these texts as they are.
struct WriteMethod {
  const char* name;
  const char* directoryMessage;
  const char* notWritableMessage;
  const char* argumentMessage;
};

const WriteMethod kWriteText = {
    "writeTextFile",
    "writeTextFile: Can not write text to directory %s",
    "writeTextFile: Can not write to file %s",
    "writeTextFile: Argument 2 must be string",
};

const WriteMethod kAppendText = {
    "appendTextFile",
    "writeTextFile: can not write text to directory %s",
    "appendTextFile: Can not write to file %s",
    "appendTextFile: Argument 2 must be string",
};

// The node checks and the text argument of a writing method, in the order
// page script sees their failures.
bool takeWriteArguments(NPP npp, NPObject* node, const WriteMethod& method, const NPVariant* args,
                        uint32_t argCount, std::string* path, std::string_view* text) {
  return runNodeChecks([&] {
    *path = get_path_property(npp, node, method.name);
    if (get_bool_property(npp, node, "exists") && get_bool_property(npp, node, "isDir")) {
      __exc(npp, method.directoryMessage, path->c_str());
      return false;
    }
    if (!get_bool_property(npp, node, "isWritable")) {
      __exc(npp, method.notWritableMessage, path->c_str());
      return false;
    }
    if (argCount < 2 || !NPVARIANT_IS_STRING(args[1])) {
      __exc(npp, "%s", method.argumentMessage);
      return false;
    }
    // Every byte, NUL bytes included: the file gets the whole text.
    const NPString& value = NPVARIANT_TO_STRING(args[1]);
    *text = std::string_view(value.UTF8Characters, value.UTF8Length);
    return true;
  });
}

// The text's memory comes from the browser, which owns the result string;
// one byte more than the text holds its closing NUL.
class HostTextBuffer : public TextBuffer {
 public:
  HostTextBuffer() = default;
  ~HostTextBuffer() override {
    if (m_data != nullptr) NPN_MemFree(m_data);
  }
  HostTextBuffer(const HostTextBuffer&) = delete;
  HostTextBuffer& operator=(const HostTextBuffer&) = delete;

  char* grow(size_t capacity, size_t used) override {
    if (capacity > kMaxTextLength) return nullptr;
    char* data = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(capacity + 1)));
    if (data == nullptr) return nullptr;
    if (used > 0) std::memcpy(data, m_data, used);
    if (m_data != nullptr) NPN_MemFree(m_data);
    m_data = data;
    return data;
  }

  char* release() {
    char* data = m_data;
    m_data = nullptr;
    return data;
  }

 private:
  char* m_data = nullptr;
};

}  // namespace

bool KorvelFileIO::readTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  NPObject* node = m_getNodeobj(args, argCount, "readTextFile");
  if (node == nullptr) return false;
  std::string path;
  bool checked = runNodeChecks([&] {
    path = get_path_property(m_npp, node, "readTextFile");
    if (!get_bool_property(m_npp, node, "exists")) {
      __exc(m_npp, "readTextFile: File %s does not exists", path.c_str());
      return false;
    }
    if (get_bool_property(m_npp, node, "isDir")) {
      __exc(m_npp, "readTextFile: Can not read directory %s as text file", path.c_str());
      return false;
    }
    return true;
  });
  return checked && readFile(path.c_str(), result);
}

bool KorvelFileIO::writeTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  NPObject* node = m_getNodeobj(args, argCount, kWriteText.name);
  if (node == nullptr) return false;
  std::string path;
  std::string_view text;
  if (!takeWriteArguments(m_npp, node, kWriteText, args, argCount, &path, &text)) return false;
  return writeFile(path.c_str(), text, result, true);
}

bool KorvelFileIO::appendTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  NPObject* node = m_getNodeobj(args, argCount, kAppendText.name);
  if (node == nullptr) return false;
  std::string path;
  std::string_view text;
  if (!takeWriteArguments(m_npp, node, kAppendText, args, argCount, &path, &text)) return false;
  return writeFile(path.c_str(), text, result, false);
}

bool KorvelFileIO::readFile(const char* path, NPVariant* result) {
  HostTextBuffer buffer;
  size_t length = 0;
  TextFileResult read = loadTextFile(path, buffer, &length);
  switch (read.status) {
    case TextFileStatus::ok:
      break;
    case TextFileStatus::cannotOpen:
      __exc(m_npp, "readTextFile: Can not open file %s for reading", path);
      return false;
    case TextFileStatus::tooLarge:
      __exc(m_npp, "readTextFile: File %s is too large for a script string", path);
      return false;
    case TextFileStatus::noMemory:
      __exc(m_npp, "readTextFile: Can not allocate memory");
      return false;
    case TextFileStatus::readFailed:
    case TextFileStatus::writeFailed:
      __exc(m_npp, "readTextFile: Can not read file %s, error: %x", path, read.error);
      return false;
  }
  char* text = buffer.release();
  text[length] = '\0';
  // Script strings end at the first NUL byte, as the browser would read them.
  STRINGN_TO_NPVARIANT(text, static_cast<uint32_t>(std::strlen(text)), *result);
  return true;
}

bool KorvelFileIO::writeFile(const char* path, std::string_view text, NPVariant* result,
                             bool replace) {
  const char* method = replace ? kWriteText.name : kAppendText.name;
  TextFileResult written;
  try {
    written = replace ? replaceTextFile(path, text.data(), text.size())
                      : appendToTextFile(path, text.data(), text.size());
  } catch (const std::bad_alloc&) {
    // Only path texts are allocated, all before the file is touched.
    __exc(m_npp, "%s: Can not allocate memory", method);
    return false;
  }
  if (written.status == TextFileStatus::cannotOpen) {
    // Both methods report this one under writeTextFile's name.
    __exc(m_npp, "writeTextFile: Can not open file %s for writing", path);
    return false;
  }
  if (!written.ok()) {
    __exc(m_npp, "%s: Can not write to file %s, error: %x", method, path, written.error);
    return false;
  }
  VOID_TO_NPVARIANT(*result);
  return true;
}
