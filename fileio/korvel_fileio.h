// KorvelFileIO: the file-access plug-in's facade, held by value in the top
// object. Every operation runs synchronously on the browser's thread.
#pragma once

#include <npapi.h>
#include <npruntime.h>

#include <cstdint>
#include <string>
#include <string_view>

class KorvelFileIO {
 public:
  KorvelFileIO() = default;
  // Set by the top object at allocation. The window object is only kept:
  // getDefaultDir asks the browser for it afresh on every call.
  NPP m_npp = nullptr;
  NPObject* m_windowObject = nullptr;

  bool openNode(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool readTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool writeTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool appendTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool getNodesInDir(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool getDefaultDir(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool makeDirectory(const NPVariant* args, uint32_t argCount, NPVariant* result);

  // The first argument when it is a node argument (borrowed); otherwise
  // raises "<method>: Expecting node object as argument" and answers null.
  NPObject* m_getNodeobj(const NPVariant* args, uint32_t argCount, const std::string& method);

 private:
  // The text-file work behind readTextFile and writeTextFile/appendTextFile
  // (korvel_fileio_text.cpp).
  bool readFile(const char* path, NPVariant* result);
  // text: the script's own bytes, valid for the call; not copied, a text
  // may be hundreds of megabytes.
  bool writeFile(const char* path, std::string_view text, NPVariant* result, bool replace);
};
