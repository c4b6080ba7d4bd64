// KorvelFileIO: the file-access plug-in's facade, held by value in the top
// object. Every operation runs synchronously on the browser's thread.
#pragma once

#include <cstdint>

#include <npapi.h>
#include <npruntime.h>

class KorvelFileIO {
 public:
  KorvelFileIO() = default;
  // Set by the top object at allocation.
  NPP m_npp = nullptr;
  NPObject* m_window = nullptr;

  bool openNode(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool readTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool writeTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool appendTextFile(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool getNodesInDir(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool getDefaultDir(const NPVariant* args, uint32_t argCount, NPVariant* result);
  bool makeDirectory(const NPVariant* args, uint32_t argCount, NPVariant* result);
};
