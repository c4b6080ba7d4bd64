#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "wake_pipe.h"

namespace kvhost {

WakePipe::WakePipe() {
  if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("cannot create the wake-up pipe: ") + std::strerror(errno));
}

WakePipe::~WakePipe() {
  close(m_fds[0]);
  close(m_fds[1]);
}

void WakePipe::wake() {
  unsigned char byte = 1;
  ssize_t ignored = write(m_fds[1], &byte, 1);
  (void)ignored;
}

void WakePipe::drain() {
  unsigned char bytes[64];
  while (read(m_fds[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace kvhost
