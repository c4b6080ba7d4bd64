// NodeObject's copy of a file or a whole tree on disk; the walk itself is in
// tree.cpp, this raises its failure as the node's script exception.
#include "fileio/node_object.h"
#include "fileio/tree.h"
#include "plugin/log.h"

bool NodeObject::copyTo(const std::string& from, const std::string& to) {
  try {
    std::string failure;
    if (copyTree(from, to, &failure)) return true;
    __exc(m_npp, "%s", failure.c_str());
  } catch (...) {
    // Nothing may cross into the browser.
    __exc(m_npp, "NodeObject::copyTo: Can not allocate memory");
  }
  return false;
}
