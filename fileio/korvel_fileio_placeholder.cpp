// Stands in for the text-file methods until korvel_fileio_text.cpp is there:
// each raises a script exception naming itself and answers false.
#include "fileio/korvel_fileio.h"

#include "plugin/log.h"

#define KV_PLACEHOLDER(name)                                        \
  bool KorvelFileIO::name(const NPVariant*, uint32_t, NPVariant*) { \
    __exc(m_npp, #name ": not implemented yet");                    \
    return false;                                                   \
  }

KV_PLACEHOLDER(readTextFile)
KV_PLACEHOLDER(writeTextFile)
KV_PLACEHOLDER(appendTextFile)
