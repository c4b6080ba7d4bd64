// PipeAppServer::start() on POSIX: the accepting pipe's full name in the
// home folder's ~/.Korvel, made only for the account that runs the browser.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "log/log.h"
#include "server/pipe_app_server.h"

namespace {

// The folder holds the accepting FIFOs: mode 0700, so that only the
// browser's account can connect whatever the umask, and nobody else can
// remove or replace them. A wider folder of ours is narrowed; a link, or a
// folder of another account's, is not used at all.
bool prepareFolder(const std::string& folder) {
  struct stat info;
  if (::lstat(folder.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      __logerr("Server::start() %s is a symbolic link, not used", folder.c_str());
      return false;
    }
    if (S_ISDIR(info.st_mode)) {
      if (info.st_uid != ::geteuid()) {
        __logerr("Server::start() %s belongs to another account (uid %u), not used",
                 folder.c_str(), static_cast<unsigned>(info.st_uid));
        return false;
      }
      if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        __logerr("Server::start() %s is open to other accounts (mode %03o), narrowed to 700",
                 folder.c_str(), static_cast<unsigned>(info.st_mode & 0777));
        if (::chmod(folder.c_str(), 0700) != 0) {
          __logerr("Server::start() could not narrow %s, error %d", folder.c_str(), errno);
          return false;
        }
      }
      return true;
    }
    ::unlink(folder.c_str());
  }
  if (::mkdir(folder.c_str(), 0700) != 0) {
    __logerr("Server::start() could not create ~/.Korvel dir, error %d", errno);
    return false;
  }
  return true;
}

}  // namespace

bool PipeAppServer::start() {
  // A stopped server is not started again, nor a running one twice.
  if (m_connections.stopping() || m_acceptThread != 0) return false;
  if (m_cancel == nullptr) m_cancel = pipe_cancel_create();
  if (m_writeCancel == nullptr) m_writeCancel = pipe_cancel_create();
  if (m_cancel == nullptr || m_writeCancel == nullptr) return false;

  if (m_pipeName.empty() || m_pipeName[0] != '/') {
    const char* home = std::getenv("HOME");
    const std::string folder = std::string(home ? home : "") + "/.Korvel";
    m_pipeName = folder + "/kv-" + m_tag + "-" + m_pipeName + ".sock";
    if (!prepareFolder(folder)) return false;
  }
  // Made here, so that a name that cannot be served (another live server's
  // FIFO, a file of the user's) fails the start rather than the thread.
  if (!makeAcceptPipe()) return false;
  return startAcceptingThread();
}
