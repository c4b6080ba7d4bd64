// Registers kvbridge with a browser for one extension: writes the per-user
// native-messaging host manifest "org.korvel.kvbridge.json", or removes it.
#pragma once

#include <string>

constexpr const char* kHostName = "org.korvel.kvbridge";

enum class BrowserKind { Chromium, Chrome, Firefox };

bool browserKindFromName(const std::string& name, BrowserKind* kind);

// The folder the browser reads per-user manifests from on this system
// (HOME-based on Linux and macOS); empty when HOME is not set.
std::string defaultManifestDir(BrowserKind kind);

// The manifest's text: the host's absolute path and the one extension
// allowed to start it.
std::string hostManifest(BrowserKind kind, const std::string& hostPath,
                         const std::string& extensionId);

// Checks the extension id's form for the browser: 32 letters a-p for
// Chromium and Chrome, a non-empty id without control characters for Firefox.
bool validExtensionId(BrowserKind kind, const std::string& id, std::string* error);

// Writes DIR/org.korvel.kvbridge.json (creating DIR and its parents) or
// removes it. On failure answers false with the reason in *error.
bool installManifest(BrowserKind kind, const std::string& dir, const std::string& hostPath,
                     const std::string& extensionId, std::string* writtenPath,
                     std::string* error);
bool uninstallManifest(const std::string& dir, std::string* removedPath, std::string* error);
