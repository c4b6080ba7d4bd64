// The page's own globals: window and self (the global object itself),
// embed(mimeType), and the host's kvhost object: kvhost.args (the script's
// command-line arguments), kvhost.exit(code), kvhost.load(path) (runs another
// script; a relative path is taken from the page script's folder) and
// kvhost.gc().
#pragma once

#include <jsapi.h>

#include <string>
#include <vector>

namespace kvhost {

class EventLoop;
class JsEngine;
class Page;

struct HostObjectSetup {
  std::vector<std::string> args;
  std::string scriptFolder;
  EventLoop* loop;
  JsEngine* engine;
};

bool defineWindow(JSContext* cx, JS::HandleObject global);
bool defineEmbed(JSContext* cx, JS::HandleObject global, Page& page);
// The setup must outlive the page.
bool defineHostObject(JSContext* cx, JS::HandleObject global, HostObjectSetup& setup);

}  // namespace kvhost
