// The page's own globals: window and self (the global object itself),
// embed(mimeType), and the host's kvhost object: kvhost.args (the script's
// command-line arguments), kvhost.exit(code) and kvhost.gc().
#pragma once

#include <string>
#include <vector>

#include <jsapi.h>

namespace kvhost {

class EventLoop;
class Page;

bool defineWindow(JSContext* cx, JS::HandleObject global);
bool defineEmbed(JSContext* cx, JS::HandleObject global, Page& page);
bool defineHostObject(JSContext* cx, JS::HandleObject global, const std::vector<std::string>& args,
                      EventLoop& loop);

}  // namespace kvhost
