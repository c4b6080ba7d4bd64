#include "client/private_fifos.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string systemError(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

template <size_t N>
void copyInto(char (&buffer)[N], const std::string& text) {
  size_t length = text.size() < N ? text.size() : N - 1;
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace

bool PrivateFifos::make(std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  int length = std::snprintf(m_folder, sizeof m_folder, "%s/kvclient.XXXXXX", base.c_str());
  // Room for "/pipe.1" after the folder's name.
  if (length < 0 || static_cast<size_t>(length) + 8 >= sizeof m_folder) {
    *error = "the temporary folder's path is too long: " + base;
    m_folder[0] = '\0';
    return false;
  }
  // mkdtemp makes the folder with mode 0700: only this account reaches the
  // FIFOs inside, whatever their own mode.
  if (::mkdtemp(m_folder) == nullptr) {
    *error = systemError("cannot make a private folder in", base);
    m_folder[0] = '\0';
    return false;
  }
  // The folder's length was checked above: these fit.
  const std::string name = std::string(m_folder) + "/pipe";
  copyInto(m_name, name);
  copyInto(m_path1, name + ".1");
  copyInto(m_path2, name + ".2");
  for (const char* path : {m_path1, m_path2}) {
    if (::mkfifo(path, 0600) != 0) {
      *error = systemError("cannot make the FIFO", path);
      remove();
      return false;
    }
  }
  return true;
}

void PrivateFifos::remove() noexcept {
  if (m_path1[0]) ::unlink(m_path1);
  if (m_path2[0]) ::unlink(m_path2);
  if (m_folder[0]) ::rmdir(m_folder);
  // Once only: afterwards the names may be another program's.
  m_path1[0] = m_path2[0] = m_folder[0] = '\0';
}
