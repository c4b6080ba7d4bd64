#include "command_line.h"

#include <cstring>

namespace kvhost {

const char kUsage[] =
    "usage: kvhost [options] SCRIPT.js [ARG...]\n"
    "       kvhost --list [--plugins DIR]...\n"
    "Runs page script against the NPAPI plug-ins, as a browser page would.\n"
    "  --plugins DIR          look for plug-ins in DIR first (repeatable); then\n"
    "                         MOZ_PLUGIN_PATH, ~/.mozilla/plugins and the system folders\n"
    "  --storage KEY=VALUE    a localStorage entry of the page (repeatable)\n"
    "  --storage-file FILE    localStorage entries from a JSON object\n"
    "  --list                 print the plug-ins found, with MIME types, name and description\n"
    "  --check-leaks          print the host's leak report; exit 3 when it is not empty\n"
    "  --gc-stress            collect garbage at every crossing between script and plug-in\n"
    "  --numbers-as-doubles   hand every script number to plug-ins as a double, as WebKit\n"
    "                         does (by default whole numbers that fit go as int32, as in Gecko)\n"
    "  --help                 this text\n"
    "Page script gets window, localStorage, console, setTimeout/setInterval,\n"
    "clearTimeout/clearInterval, embed(mimeType) and kvhost.args / kvhost.exit(code).\n";

bool parseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error) {
  CommandLine line;
  int i = 1;
  auto value = [&](const char* option, std::string* into) {
    if (i + 1 >= argc) {
      *error = std::string(option) + " needs a value";
      return false;
    }
    *into = argv[++i];
    return true;
  };
  for (; i < argc; ++i) {
    const char* arg = argv[i];
    std::string text;
    if (std::strcmp(arg, "--") == 0) {
      ++i;
      break;
    } else if (std::strcmp(arg, "--plugins") == 0) {
      if (!value(arg, &text)) return false;
      line.pluginFolders.push_back(text);
    } else if (std::strcmp(arg, "--storage") == 0) {
      if (!value(arg, &text)) return false;
      size_t eq = text.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--storage expects KEY=VALUE, got \"" + text + "\"";
        return false;
      }
      line.storage.push_back(
          {StorageSetting::Kind::Entry, text.substr(0, eq), text.substr(eq + 1)});
    } else if (std::strcmp(arg, "--storage-file") == 0) {
      if (!value(arg, &text)) return false;
      line.storage.push_back({StorageSetting::Kind::File, text, std::string()});
    } else if (std::strcmp(arg, "--list") == 0) {
      line.list = true;
    } else if (std::strcmp(arg, "--check-leaks") == 0) {
      line.checkLeaks = true;
    } else if (std::strcmp(arg, "--gc-stress") == 0) {
      line.gcStress = true;
    } else if (std::strcmp(arg, "--numbers-as-doubles") == 0) {
      line.numbersAsDoubles = true;
    } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      line.help = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      *error = std::string("unknown option ") + arg;
      return false;
    } else {
      break;
    }
  }
  // The script, then everything after it belongs to the script.
  if (i < argc) line.script = argv[i++];
  for (; i < argc; ++i) line.scriptArgs.push_back(argv[i]);
  if (line.script.empty() && !line.list && !line.help) {
    *error = "no script given";
    return false;
  }
  *out = std::move(line);
  return true;
}

}  // namespace kvhost
