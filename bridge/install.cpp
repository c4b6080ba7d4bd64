#include "bridge/install.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bridge/json.h"

bool browserKindFromName(const std::string& name, BrowserKind* kind) {
  if (name == "chromium") *kind = BrowserKind::Chromium;
  else if (name == "chrome") *kind = BrowserKind::Chrome;
  else if (name == "firefox") *kind = BrowserKind::Firefox;
  else return false;
  return true;
}

std::string defaultManifestDir(BrowserKind kind) {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::string();
  const std::string base(home);
#if defined(__APPLE__)
  switch (kind) {
    case BrowserKind::Chromium: return base + "/Library/Application Support/Chromium/NativeMessagingHosts";
    case BrowserKind::Chrome: return base + "/Library/Application Support/Google/Chrome/NativeMessagingHosts";
    case BrowserKind::Firefox: return base + "/Library/Application Support/Mozilla/NativeMessagingHosts";
  }
#else
  switch (kind) {
    case BrowserKind::Chromium: return base + "/.config/chromium/NativeMessagingHosts";
    case BrowserKind::Chrome: return base + "/.config/google-chrome/NativeMessagingHosts";
    case BrowserKind::Firefox: return base + "/.mozilla/native-messaging-hosts";
  }
#endif
  return std::string();
}

std::string hostManifest(BrowserKind kind, const std::string& hostPath,
                         const std::string& extensionId) {
  JsonValue::Object manifest;
  manifest["name"] = kHostName;
  manifest["description"] = "Korvel bridge: local servers and file access for an extension";
  manifest["path"] = hostPath;
  manifest["type"] = "stdio";
  if (kind == BrowserKind::Firefox) {
    manifest["allowed_extensions"] = JsonValue::Array{JsonValue(extensionId)};
  } else {
    manifest["allowed_origins"] =
        JsonValue::Array{JsonValue("chrome-extension://" + extensionId + "/")};
  }
  return writeJson(JsonValue(std::move(manifest))) + "\n";
}

bool validExtensionId(BrowserKind kind, const std::string& id, std::string* error) {
  if (kind == BrowserKind::Firefox) {
    bool ok = !id.empty() && isValidUtf8(id);
    for (char c : id) ok = ok && static_cast<unsigned char>(c) >= 0x20 && c != '/';
    if (!ok) *error = "a Firefox extension id is the add-on's gecko id, e.g. name@example.org";
    return ok;
  }
  bool ok = id.size() == 32;
  for (char c : id) ok = ok && c >= 'a' && c <= 'p';
  if (!ok) *error = "a Chromium extension id is 32 letters from a to p";
  return ok;
}

namespace {

bool makeFolders(const std::string& dir, std::string* error) {
  std::string path;
  size_t start = 0;
  while (start <= dir.size()) {
    size_t slash = dir.find('/', start);
    if (slash == std::string::npos) slash = dir.size();
    path = dir.substr(0, slash);
    if (!path.empty() && mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
    start = slash + 1;
  }
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = dir + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace

bool installManifest(BrowserKind kind, const std::string& dir, const std::string& hostPath,
                     const std::string& extensionId, std::string* writtenPath,
                     std::string* error) {
  if (!validExtensionId(kind, extensionId, error)) return false;
  if (hostPath.empty() || hostPath[0] != '/') {
    *error = "the host path must be absolute";
    return false;
  }
  if (!makeFolders(dir, error)) return false;
  const std::string path = dir + "/" + kHostName + ".json";
  // Written beside it and renamed: a browser never reads half a manifest.
  const std::string temporary = path + ".tmp";
  const std::string text = hostManifest(kind, hostPath, extensionId);
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) {
    *error = "cannot write " + temporary + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  *writtenPath = path;
  return true;
}

bool uninstallManifest(const std::string& dir, std::string* removedPath, std::string* error) {
  const std::string path = dir + "/" + kHostName + ".json";
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = "cannot remove " + path + ": " + std::strerror(errno);
    return false;
  }
  *removedPath = path;
  return true;
}
