// Placeholder until the file-access bridge lands: every operation raises a
// script exception naming itself and answers false.
#include "fileio/korvel_fileio.h"

#include "plugin/log.h"

#define KV_PLACEHOLDER(name)                                 \
  bool KorvelFileIO::name(const NPVariant*, uint32_t, NPVariant*) { \
    __exc(m_npp, #name ": not implemented yet");             \
    return false;                                            \
  }

KV_PLACEHOLDER(openNode)
KV_PLACEHOLDER(readTextFile)
KV_PLACEHOLDER(writeTextFile)
KV_PLACEHOLDER(appendTextFile)
KV_PLACEHOLDER(getNodesInDir)
KV_PLACEHOLDER(getDefaultDir)
KV_PLACEHOLDER(makeDirectory)
