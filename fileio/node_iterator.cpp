#include "fileio/node_iterator.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "fileio/node_object.h"
#include "plugin/log.h"

namespace {

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

}  // namespace

int listDirectory(const std::string& dirPath, std::vector<std::string>* entries, bool* failedOpen) {
  *failedOpen = false;
  Directory dir(::opendir(dirPath.c_str()));
  if (!dir) {
    *failedOpen = true;
    return errno;
  }
  // The root folder already ends in its separator.
  const std::string prefix = dirPath == "/" ? dirPath : dirPath + "/";
  for (;;) {
    // readdir answers null both at the end and on an error; only errno tells.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries->push_back(prefix + entry->d_name);
  }
}

NodeIterator::NodeIterator(NPP npp)
    : ScriptablePluginObjectBase(npp), m_nextId(NPN_GetStringIdentifier("next")) {}

// Called by the browser: no exception may leave it (null: no object).
NPObject* AllocateNodeIterator(NPP npp, NPClass*) { return new (std::nothrow) NodeIterator(npp); }

KV_DEFINE_NPCLASS(NodeIterator);

void NodeIterator::init(std::vector<std::string> entries) {
  m_entries = std::move(entries);
  m_position = 0;
}

bool NodeIterator::HasMethod(NPIdentifier name) { return name == m_nextId; }

bool NodeIterator::Invoke(NPIdentifier name, const NPVariant*, uint32_t, NPVariant* result) {
  if (name != m_nextId) return false;
  return next(result);
}

bool NodeIterator::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }

bool NodeIterator::HasProperty(NPIdentifier) { return false; }

bool NodeIterator::GetProperty(NPIdentifier, NPVariant* result) {
  VOID_TO_NPVARIANT(*result);
  return true;
}

bool NodeIterator::next(NPVariant* result) {
  if (m_position >= m_entries.size()) {
    VOID_TO_NPVARIANT(*result);
    return true;
  }
  // Advance first: an entry whose node cannot be made is passed over.
  const std::string& entry = m_entries[m_position++];
  NodeObject* node = NodeObject::create(m_npp);
  if (node == nullptr) {
    __exc(m_npp, "NodeIterator::clone: Can not create node object");
    return false;
  }
  // A listing entry is a real name: kept as it is, backslashes included.
  node->initVerbatim(entry);
  OBJECT_TO_NPVARIANT(node, *result);
  return true;
}
