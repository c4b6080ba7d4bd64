// The file-access object's script methods: each name with the KorvelFileIO
// member that answers it, in the order a call looks them up. The kvfiles
// plug-in and the bridge dispatch through this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "fileio/korvel_fileio.h"

struct KorvelFileIOMethod {
  using Handler = bool (KorvelFileIO::*)(const NPVariant*, uint32_t, NPVariant*);
  const char* name;
  Handler handler;
};

inline constexpr KorvelFileIOMethod kKorvelFileIOMethods[] = {
    {"openNode", &KorvelFileIO::openNode},
    {"readTextFile", &KorvelFileIO::readTextFile},
    {"getNodesInDir", &KorvelFileIO::getNodesInDir},
    {"writeTextFile", &KorvelFileIO::writeTextFile},
    {"appendTextFile", &KorvelFileIO::appendTextFile},
    {"getDefaultDir", &KorvelFileIO::getDefaultDir},
    {"makeDirectory", &KorvelFileIO::makeDirectory},
};

inline constexpr size_t kKorvelFileIOMethodCount = std::size(kKorvelFileIOMethods);
