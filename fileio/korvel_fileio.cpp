// The facade's node and folder methods; the text-file methods are in
// korvel_fileio_text.cpp.
#include "fileio/korvel_fileio.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "fileio/default_dir.h"
#include "fileio/node_args.h"
#include "fileio/node_iterator.h"
#include "fileio/node_object.h"
#include "plugin/log.h"

namespace {

std::string stringArgument(const NPVariant& arg) {
  const NPString& text = NPVARIANT_TO_STRING(arg);
  return text.UTF8Length > 0 ? std::string(text.UTF8Characters, text.UTF8Length) : std::string();
}

// Hands a new node for page-script text to the result. A node whose init
// failed (it has raised) is released, so no half-made node reaches the page.
bool nodeResult(NPP npp, const std::string& path, const char* createFailure, NPVariant* result) {
  NodeObject* node = NodeObject::create(npp);
  if (node == nullptr) {
    __exc(npp, "%s", createFailure);
    return false;
  }
  if (!node->init(path.c_str())) {
    NPN_ReleaseObject(node);
    return false;
  }
  OBJECT_TO_NPVARIANT(node, *result);
  return true;
}

}  // namespace

NPObject* KorvelFileIO::m_getNodeobj(const NPVariant* args, uint32_t argCount,
                                     const std::string& method) {
  return acceptNodeArgument(m_npp, args, argCount, method);
}

bool KorvelFileIO::openNode(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  if (argCount == 0) {
    __exc(m_npp, "openNode: Expecting file path");
    return false;
  }
  if (!NPVARIANT_IS_STRING(args[0])) {
    __exc(m_npp, "openNode: Argument must be string");
    return false;
  }
  std::string path = stringArgument(args[0]);
  // Cut at a NUL byte, the path would name a different, existing item.
  if (path.find('\0') != std::string::npos) {
    __exc(m_npp, "openNode: Argument must be string");
    return false;
  }
  if (path.empty()) {
    __exc(m_npp, "openNode: Path can not be empty string");
    return false;
  }
  return nodeResult(m_npp, path, "openNode: Can not create node object", result);
}

bool KorvelFileIO::getNodesInDir(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  static const char kMethod[] = "getNodesInDir";
  NPObject* node = m_getNodeobj(args, argCount, kMethod);
  if (node == nullptr) return false;
  std::string path;
  bool checked = runNodeChecks([&] {
    path = get_path_property(m_npp, node, kMethod);
    if (!get_bool_property(m_npp, node, "exists")) {
      __exc(m_npp, "getNodesInDir: Node %s does not exists", path.c_str());
      return false;
    }
    if (!get_bool_property(m_npp, node, "isDir")) {
      __exc(m_npp, "getNodesInDir: Node %s is not directory", path.c_str());
      return false;
    }
    return true;
  });
  if (!checked) return false;

  std::vector<std::string> entries;
  bool failedOpen = false;
  int error = listDirectory(path, &entries, &failedOpen);
  if (failedOpen) {
    __exc(m_npp, "getNodesInDir: Node %s is not directory", path.c_str());
    return false;
  }
  // A listing cut short by an error must not pass for the whole folder.
  if (error != 0) {
    __exc(m_npp, "getNodesInDir: Can not read directory %s, error: %x", path.c_str(),
          static_cast<unsigned>(error));
    return false;
  }
  auto* iterator = static_cast<NodeIterator*>(NPN_CreateObject(m_npp, &sNodeIterator_NPClass));
  if (iterator == nullptr) {
    __exc(m_npp, "getNodesInDir: Can not create node iterator");
    return false;
  }
  iterator->init(std::move(entries));
  OBJECT_TO_NPVARIANT(iterator, *result);
  return true;
}

bool KorvelFileIO::makeDirectory(const NPVariant* args, uint32_t argCount, NPVariant*) {
  static const char kMethod[] = "makeDirectory";
  NPObject* node = m_getNodeobj(args, argCount, kMethod);
  if (node == nullptr) return false;
  std::string path;
  try {
    path = get_path_property(m_npp, node, kMethod);
  } catch (const std::string&) {
    return false;  // the failed read has raised its exception
  }
  if (::mkdir(path.c_str(), 0777) != 0) {
    __exc(m_npp, "makeDirectory: Can not make directory %s, error: %x", path.c_str(),
          static_cast<unsigned>(errno));
    return false;
  }
  return true;
}

bool KorvelFileIO::getDefaultDir(const NPVariant* args, uint32_t argCount, NPVariant* result) {
  if (argCount == 0) {
    __exc(m_npp, "getDefaultDir: Expecting default directory name");
    return false;
  }
  if (!NPVARIANT_IS_STRING(args[0])) {
    __exc(m_npp, "getDefaultDir: Argument must be string");
    return false;
  }
  // A name, unlike a path, is taken up to its first NUL byte, as any string
  // argument is: what follows cannot name another folder.
  std::string name = stringArgument(args[0]);
  name.resize(std::min(name.size(), name.find('\0')));
  const DefaultDir* dir = findDefaultDir(name);
  if (dir == nullptr) {
    __exc(m_npp,
          "getDefaultDir: Expecting default directory name, variants are: downpath, datapath, "
          "logpath, savepath");
    return false;
  }
  // Asked afresh each time: the stored choice may have changed since.
  NPObject* window = nullptr;
  NPError error = NPN_GetValue(m_npp, NPNVWindowNPObject, &window);
  if (error != NPERR_NO_ERROR) {
    __logerr("Failed to get window object, error =  %d", static_cast<int>(error));
    return false;
  }
  std::string path;
  if (window != nullptr) {
    path = storedDirPath(m_npp, window, dir->storageKey);
    NPN_ReleaseObject(window);
  }
  if (path.empty()) path = fallbackDirPath(*dir);
  return nodeResult(m_npp, path, "getDefaultDir: Can not create node object", result);
}
