// kvbridge: the native-messaging host that gives a browser extension the
// scripting interface's servers and the file-access methods.
//
//   kvbridge --install chromium|chrome|firefox --extension ID [--manifest-dir DIR]
//   kvbridge --uninstall chromium|chrome|firefox [--manifest-dir DIR]
//   kvbridge ORIGIN...   (as the browser starts it)
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/host_loop.h"
#include "bridge/install.h"
#include "plugin/log.h"

namespace {

const char kUsage[] =
    "usage: kvbridge --install chromium|chrome|firefox --extension ID [--manifest-dir DIR]\n"
    "       kvbridge --uninstall chromium|chrome|firefox [--manifest-dir DIR]\n"
    "\n"
    "Registers (or removes) kvbridge as the native-messaging host \"org.korvel.kvbridge\"\n"
    "for one extension of the current user. Without --manifest-dir the manifest goes\n"
    "to the browser's per-user folder:\n"
    "  chromium  ~/.config/chromium/NativeMessagingHosts\n"
    "  chrome    ~/.config/google-chrome/NativeMessagingHosts\n"
    "  firefox   ~/.mozilla/native-messaging-hosts\n"
    "A headless Chromium with --user-data-dir=P reads P/NativeMessagingHosts instead.\n"
    "\n"
    "Started by a browser, kvbridge talks native messaging on its standard input and\n"
    "output until the browser closes them.\n";

std::string ownPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return std::string();
  path[n] = '\0';
  return path;
}

int usageError(const char* message) {
  std::fprintf(stderr, "kvbridge: %s\n%s", message, kUsage);
  return 2;
}

int registration(int argc, char** argv) {
  const bool install = std::strcmp(argv[1], "--install") == 0;
  if (argc < 3) return usageError("name the browser: chromium, chrome or firefox");
  BrowserKind kind;
  if (!browserKindFromName(argv[2], &kind)) return usageError("unknown browser");
  std::string extension, dir;
  for (int i = 3; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usageError((option + " needs a value").c_str());
    if (option == "--extension" && install) extension = argv[++i];
    else if (option == "--manifest-dir") dir = argv[++i];
    else return usageError(("unknown option " + option).c_str());
  }
  if (dir.empty()) dir = defaultManifestDir(kind);
  if (dir.empty()) return usageError("HOME is not set; give --manifest-dir");
  std::string path, error;
  if (install) {
    if (extension.empty()) return usageError("--install needs --extension ID");
    if (!installManifest(kind, dir, ownPath(), extension, &path, &error)) {
      std::fprintf(stderr, "kvbridge: %s\n", error.c_str());
      return 1;
    }
    std::printf("kvbridge: wrote %s\n", path.c_str());
  } else {
    if (!uninstallManifest(dir, &path, &error)) {
      std::fprintf(stderr, "kvbridge: %s\n", error.c_str());
      return 1;
    }
    std::printf("kvbridge: removed %s\n", path.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--install") == 0 ||
                    std::strcmp(argv[1], "--uninstall") == 0))
    return registration(argc, argv);
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (isatty(STDIN_FILENO)) return usageError("standard input is a terminal, not a browser");

  // The channel keeps standard output for itself; the log, which echoes on
  // standard output, writes to standard error from here on.
  const int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (channel < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::fprintf(stderr, "kvbridge: cannot set up the channel\n");
    return 1;
  }
  // Chromium passes the extension's origin, Firefox the manifest and the
  // extension's id.
  std::string caller;
  for (int i = 1; i < argc; ++i) caller += std::string(i > 1 ? " " : "") + argv[i];
  __loginf("kvbridge: started by %s", caller.empty() ? "(no caller named)" : caller.c_str());
  const int status = runHost(STDIN_FILENO, channel);
  __loginf("kvbridge: ended");
  close(channel);
  return status;
}
