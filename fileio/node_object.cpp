#include "fileio/node_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "fileio/node_args.h"
#include "fileio/tree.h"
#include "plugin/log.h"

namespace {

// getcwd's buffer: at most 4095 characters of working directory.
constexpr size_t kWorkingDirSize = 4096;

bool statPath(const std::string& path, struct stat* info) {
  return ::stat(path.c_str(), info) == 0;
}

}  // namespace

const NodeObject::PropertyEntry NodeObject::kProperties[] = {
    {"path", &NodeObject::getPath},
    {"leafName", &NodeObject::getLeafName},
    {"parent", &NodeObject::getParent},
    {"exists", &NodeObject::getExists},
    {"isDir", &NodeObject::getIsDir},
    {"isWritable", &NodeObject::getIsWritable},
    {"isReadable", &NodeObject::getIsReadable},
};

const NodeObject::MethodEntry NodeObject::kMethods[] = {
    {"append", &NodeObject::append},     {"clone", &NodeObject::clone},
    {"copyTo", &NodeObject::copyToNode}, {"moveTo", &NodeObject::moveToNode},
    {"remove", &NodeObject::remove},
};

NodeObject::NodeObject(NPP npp) : ScriptablePluginObjectBase(npp) {
  static_assert(std::size(kProperties) == kPropertyCount && std::size(kMethods) == kMethodCount,
                "one identifier per name");
  for (size_t i = 0; i < kPropertyCount; ++i)
    m_propertyIds[i] = NPN_GetStringIdentifier(kProperties[i].name);
  for (size_t i = 0; i < kMethodCount; ++i)
    m_methodIds[i] = NPN_GetStringIdentifier(kMethods[i].name);
}

NodeObject* NodeObject::create(NPP npp) {
  return static_cast<NodeObject*>(NPN_CreateObject(npp, &sNodeObject_NPClass));
}

// Called by the browser: no exception may leave it. A null answer is the
// browser's failed NPN_CreateObject, which every caller reports.
NPObject* AllocateNodeObject(NPP npp, NPClass*) { return new (std::nothrow) NodeObject(npp); }

KV_DEFINE_NPCLASS(NodeObject);

bool NodeObject::init(const char* path) {
  std::string text = path != nullptr ? path : "";
  m_path.clear();
  m_leafName.clear();
  if (text.empty()) {
    __exc(m_npp, "NodeObject::init: Can not init NodeObject with empty path");
    return false;
  }
  for (char& c : text)
    if (c == '\\') c = '/';
  // The root folder keeps its only separator; any other path loses one
  // trailing separator (so "//" names the root too).
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.find('/') == std::string::npos) {
    char workingDir[kWorkingDirSize];
    if (::getcwd(workingDir, sizeof workingDir) == nullptr) {
      __exc(m_npp, "NodeObject::init: Can not get current working directory, error: %x", errno);
      return false;
    }
    std::string prefix = workingDir;
    if (prefix != "/") prefix += '/';
    text = prefix + text;
  }
  m_path = std::move(text);
  setLeafFromPath();
  return true;
}

void NodeObject::initVerbatim(const std::string& path) {
  m_path = path;
  setLeafFromPath();
}

void NodeObject::setLeafFromPath() {
  size_t slash = m_path.rfind('/');
  m_leafName = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
}

bool NodeObject::exists(const std::string& path) const {
  struct stat info;
  return statPath(path.empty() ? m_path : path, &info);
}

bool NodeObject::isDir(const std::string& path) const {
  struct stat info;
  return statPath(path.empty() ? m_path : path, &info) && S_ISDIR(info.st_mode);
}

bool NodeObject::isWritable(const std::string& path) const {
  const std::string& target = path.empty() ? m_path : path;
  struct stat info;
  // Only the owner's bit counts, whoever the owner is.
  if (statPath(target, &info)) return (info.st_mode & S_IWUSR) != 0;
  FILE* probe = std::fopen(target.c_str(), "ab");
  if (probe == nullptr) return false;
  std::fclose(probe);
  return true;
}

bool NodeObject::isReadable(const std::string& path) const {
  struct stat info;
  return statPath(path.empty() ? m_path : path, &info) && (info.st_mode & S_IRUSR) != 0;
}

bool NodeObject::moveTo(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

NPObject* NodeObject::m_getNodeobj(const NPVariant* args, uint32_t argCount,
                                   const std::string& method) {
  return acceptNodeArgument(m_npp, args, argCount, method);
}

bool NodeObject::HasMethod(NPIdentifier name) {
  for (NPIdentifier id : m_methodIds)
    if (id == name) return true;
  return false;
}

bool NodeObject::Invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                        NPVariant* result) {
  for (size_t i = 0; i < kMethodCount; ++i)
    if (m_methodIds[i] == name) return (this->*kMethods[i].handler)(args, argCount, result);
  return false;
}

bool NodeObject::InvokeDefault(const NPVariant*, uint32_t, NPVariant*) { return false; }

bool NodeObject::HasProperty(NPIdentifier name) {
  for (NPIdentifier id : m_propertyIds)
    if (id == name) return true;
  return false;
}

bool NodeObject::GetProperty(NPIdentifier name, NPVariant* result) {
  for (size_t i = 0; i < kPropertyCount; ++i)
    if (m_propertyIds[i] == name) return (this->*kProperties[i].getter)(result);
  return false;
}

bool NodeObject::stringResult(const std::string& text, NPVariant* result) {
  size_t length = std::strlen(text.c_str());
  auto* memory = static_cast<char*>(NPN_MemAlloc(static_cast<uint32_t>(length + 1)));
  if (memory == nullptr) {
    __exc(m_npp, "NodeObject::GetProperty: Can not allocate memory");
    return false;
  }
  std::memcpy(memory, text.c_str(), length + 1);
  STRINGN_TO_NPVARIANT(memory, static_cast<uint32_t>(length), *result);
  return true;
}

bool NodeObject::getPath(NPVariant* result) { return stringResult(m_path, result); }

bool NodeObject::getLeafName(NPVariant* result) { return stringResult(m_leafName, result); }

bool NodeObject::getParent(NPVariant* result) {
  size_t slash = m_path.rfind('/');
  // Directly under the root (or with no separator at all) the parent is the
  // node's own path; the root's parent is the root.
  std::string parentPath =
      slash == std::string::npos || slash == 0 ? m_path : m_path.substr(0, slash);
  NodeObject* parent = create(m_npp);
  if (parent == nullptr) {
    __exc(m_npp, "NodeObject: Can not create parent node object");
    return false;
  }
  parent->initVerbatim(parentPath);
  OBJECT_TO_NPVARIANT(parent, *result);
  return true;
}

bool NodeObject::getExists(NPVariant* result) {
  BOOLEAN_TO_NPVARIANT(exists(std::string()), *result);
  return true;
}

bool NodeObject::getIsDir(NPVariant* result) {
  BOOLEAN_TO_NPVARIANT(isDir(std::string()), *result);
  return true;
}

bool NodeObject::getIsWritable(NPVariant* result) {
  BOOLEAN_TO_NPVARIANT(isWritable(std::string()), *result);
  return true;
}

bool NodeObject::getIsReadable(NPVariant* result) {
  BOOLEAN_TO_NPVARIANT(isReadable(std::string()), *result);
  return true;
}

bool NodeObject::append(const NPVariant* args, uint32_t argCount, NPVariant*) {
  if (argCount == 0 || !NPVARIANT_IS_STRING(args[0])) {
    __exc(m_npp, "NodeObject::append: Argument must be string");
    return false;
  }
  const NPString& text = NPVARIANT_TO_STRING(args[0]);
  std::string leaf =
      text.UTF8Length > 0 ? std::string(text.UTF8Characters, text.UTF8Length) : std::string();
  // A NUL byte would cut the path short: the node would name its own folder.
  if (leaf.find('/') != std::string::npos || leaf.find('\0') != std::string::npos) {
    __exc(m_npp, "NodeObject::append: Argument must be leaf file name");
    return false;
  }
  // Only the page's text gets its backslashes turned into separators; the
  // node's own path may hold a backslash as part of a file name.
  for (char& c : leaf)
    if (c == '\\') c = '/';
  std::string joined = m_path == "/" ? m_path + leaf : m_path + "/" + leaf;
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  initVerbatim(joined);
  return true;
}

bool NodeObject::clone(const NPVariant*, uint32_t, NPVariant* result) {
  NodeObject* copy = create(m_npp);
  if (copy == nullptr) {
    __exc(m_npp, "NodeObject::clone: Can not create node object");
    return false;
  }
  copy->initVerbatim(m_path);
  OBJECT_TO_NPVARIANT(copy, *result);
  return true;
}

bool NodeObject::copyToNode(const NPVariant* args, uint32_t argCount, NPVariant*) {
  static const char kMethod[] = "NodeObject::copyTo";
  NPObject* target = m_getNodeobj(args, argCount, kMethod);
  if (target == nullptr) return false;
  std::string targetPath;
  bool targetExists;
  try {
    targetPath = get_path_property(m_npp, target, kMethod);
    targetExists = get_bool_property(m_npp, target, "exists");
  } catch (const std::string&) {
    return false;  // the failed read has raised its exception
  }
  // The target names the copy itself, so an existing folder is refused too.
  if (targetExists) {
    __exc(m_npp, "NodeObject::copyTo: Node %s already exists", targetPath.c_str());
    return false;
  }
  return copyTo(m_path, targetPath);
}

bool NodeObject::moveToNode(const NPVariant* args, uint32_t argCount, NPVariant*) {
  static const char kMethod[] = "NodeObject::moveTo";
  NPObject* target = m_getNodeobj(args, argCount, kMethod);
  if (target == nullptr) return false;
  std::string destination;
  try {
    destination = get_path_property(m_npp, target, kMethod);
    if (get_bool_property(m_npp, target, "isDir")) destination += "/" + m_leafName;
  } catch (const std::string&) {
    return false;
  }
  if (!moveTo(m_path, destination)) {
    __exc(m_npp, "NodeObject::moveTo: Can not move node %s to %s", m_path.c_str(),
          destination.c_str());
    return false;
  }
  // The node follows the item to the name rename was given.
  initVerbatim(destination);
  return true;
}

bool NodeObject::remove(const NPVariant*, uint32_t, NPVariant*) {
  struct stat info;
  // lstat: a symbolic link is removed as a link, working or broken; its
  // target is never entered.
  if (::lstat(m_path.c_str(), &info) != 0) return true;
  if ((info.st_mode & S_IWUSR) == 0) {
    __exc(m_npp, "NodeObject::remove: not enough permissions to remove %s", m_path.c_str());
    return false;
  }
  std::string skipped;
  bool removed = S_ISDIR(info.st_mode) ? rmdir_r(m_path, &skipped) : ::unlink(m_path.c_str()) == 0;
  if (!removed && !skipped.empty()) {
    __exc(
        m_npp,
        "NodeObject::remove: could not remove %s: skipping %s, since it is on another file system",
        m_path.c_str(), skipped.c_str());
    return false;
  }
  if (!removed) {
    __exc(m_npp, "NodeObject::remove: could not remove %s", m_path.c_str());
    return false;
  }
  return true;
}
