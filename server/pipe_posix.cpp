// POSIX pipes: FIFO pairs. No call here ever blocks in open, read or write
// where a stop could not reach it: FIFOs are opened with O_NONBLOCK (which
// never waits) and every wait is a poll that also watches the cancel
// channel.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <new>

#include "log/log.h"
#include "server/pipe.h"

struct pipe_cancel_t {
  int readFd;
  int writeFd;
};

namespace {

using Clock = std::chrono::steady_clock;

// Logging may touch errno; the callers report the error of the failed call.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : m_saved(errno) {}
  ~ErrnoKeeper() { errno = m_saved; }

 private:
  int m_saved;
};

int open_fifo(const std::string& path, int mode) {
  for (;;) {
    int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

bool is_fifo(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  if (S_ISFIFO(info.st_mode)) return true;
  errno = EINVAL;
  return false;
}

bool set_blocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Closing is not retried on EINTR: on Linux the descriptor is gone either
// way, and a second close could hit a descriptor opened since by another
// thread of the browser.
void close_logged(int fd, const std::string& path) {
  if (fd < 0) return;
  if (::close(fd) != 0) {
    ErrnoKeeper keep;
    __loginf("Failed to close pipe %d (%s), error %d", fd, path.c_str(), errno);
  }
}

// Waits until fd reports one of the events, the cancel channel is
// signalled (-1, ECANCELED) or the time runs out (0); a negative time means
// no limit. 1 when fd is ready.
int wait_for(int fd, short events, int cancelFd, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd watched[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
    int left = -1;
    if (timeoutMs >= 0) {
      auto remaining =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = remaining > 0 ? static_cast<int>(remaining) : 0;
    }
    int ready = ::poll(watched, cancelFd >= 0 ? 2 : 1, left);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (cancelFd >= 0 && watched[1].revents != 0) {
      errno = ECANCELED;
      return -1;
    }
    if (ready == 0) return 0;
    if (watched[0].revents & POLLNVAL) {
      errno = EBADF;
      return -1;
    }
    return 1;
  }
}

// Unlinks what lstat shows at path only if it is a FIFO; anything else
// there is the user's and fails with EEXIST.
bool remove_stale_fifo(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISFIFO(info.st_mode)) {
    errno = EEXIST;
    return false;
  }
  // A FIFO we may not remove (another account's, in a shared folder) fails:
  // using it would admit whoever made it.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// A FIFO that a live server reads is that server's: a non-blocking open for
// writing succeeds only while someone reads it (ENXIO: nobody does). The
// open is let go at once; the reader sees a client that wrote nothing.
// Any other failure of the open (EMFILE, say) cannot tell: the FIFO is
// left alone too.
bool perhaps_read_by_someone(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  int fd = open_fifo(path, O_WRONLY);
  if (fd < 0) {
    // Another account's FIFO (EACCES) is refused by remove_stale_fifo.
    if (errno == ENXIO || errno == EACCES || errno == ENOENT) return false;
    return true;
  }
  ::close(fd);
  errno = EADDRINUSE;
  return true;
}

// True while path is still the FIFO open at fd: someone may have removed it
// or put another file in its place.
bool still_at(const std::string& path, int fd) {
  struct stat named, open;
  if (::lstat(path.c_str(), &named) != 0 || ::fstat(fd, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// How often a waiting accept looks whether its entry is still there.
const int kEntryCheckMs = 1000;

// mkfifo with mode 0600; EEXIST counts as success only when what now stands
// at the path is a FIFO of this account's.
bool make_fifo(const std::string& path) {
  if (::mkfifo(path.c_str(), 0600) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode) && info.st_uid == ::geteuid())
    return true;
  errno = EEXIST;
  return false;
}

// The writing end of a FIFO whose reader may not be there yet: a reader of
// our own is there for the open and closed again, so that the client's
// blocking open for reading finds a writer at once.
int open_writer_now(const std::string& path) {
  int reader = open_fifo(path, O_RDONLY);
  if (reader < 0) return -1;
  int writer = open_fifo(path, O_WRONLY);
  {
    ErrnoKeeper keep;
    ::close(reader);
  }
  return writer;
}

// The writing end of a FIFO once the other side has opened it for reading
// (a reader that waits in its open counts). ETIMEDOUT after waitMs.
int open_writer_when_read(const std::string& path, int cancelFd, int waitMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  // The system tells of no reader's arrival; retry, more rarely as time goes.
  int pauseUs = 100;
  for (;;) {
    int fd = open_fifo(path, O_WRONLY);
    if (fd >= 0 || errno != ENXIO) return fd;
    auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    int pauseMs = static_cast<int>(std::min<long long>(pauseUs, left) + 999) / 1000;
    pollfd cancel = {cancelFd, POLLIN, 0};
    int woken = ::poll(&cancel, cancelFd >= 0 ? 1 : 0, pauseMs);
    if (woken > 0) {
      errno = ECANCELED;
      return -1;
    }
    if (pauseUs < 20000) pauseUs *= 2;
  }
}

int cancel_fd_of(pipe_cancel_t* cancel) { return cancel ? cancel->readFd : -1; }

// A write to a FIFO whose reader has gone raises SIGPIPE, which would end
// the browser. The calling thread (a thread of the server's) keeps the
// signal blocked, and one raised by a failed write is taken back at once,
// so that the process's own handling of the signal never sees it.
void block_broken_pipe_signal() {
  thread_local bool blocked = false;
  if (blocked) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  blocked = true;
}

void take_back_broken_pipe_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  timespec none = {0, 0};
  while (sigtimedwait(&set, nullptr, &none) < 0 && errno == EINTR) {
  }
}

}  // namespace

pipe_cancel_t* pipe_cancel_create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    __logerr("pipe_cancel_create: no cancel channel, error %d", errno);
    return nullptr;
  }
  pipe_cancel_t* cancel = new (std::nothrow) pipe_cancel_t{fds[0], fds[1]};
  if (cancel == nullptr) {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  return cancel;
}

void pipe_cancel_signal(pipe_cancel_t* cancel) {
  if (!cancel) return;
  // One byte keeps the read end readable for good; a full pipe is as good.
  const char byte = 1;
  while (::write(cancel->writeFd, &byte, 1) < 0 && errno == EINTR) {
  }
}

void pipe_cancel_close(pipe_cancel_t* cancel) {
  if (!cancel) return;
  ::close(cancel->readFd);
  ::close(cancel->writeFd);
  delete cancel;
}

__fullduplex_pipe_t* pipe_create(const char* name, pipe_cancel_t* cancel) {
  if (name == nullptr) {
    __loginf("Can not create pipe with empty name");
    errno = EINVAL;
    return nullptr;
  }
  std::unique_ptr<__fullduplex_pipe_t> pipe(
      new __fullduplex_pipe_t{-1, -1, 1, std::string(name) + ".1", std::string(name) + ".2", true,
                              cancel_fd_of(cancel), false, -1});

  if (perhaps_read_by_someone(pipe->path1)) {
    ErrnoKeeper keep;
    if (errno == EADDRINUSE)
      __logerr("Can not create pipe %s: another server reads %s", name, pipe->path1.c_str());
    else
      __loginf("Can not create pipe %s, error (open) %d", name, errno);
    return nullptr;
  }
  if (!remove_stale_fifo(pipe->path1) || !make_fifo(pipe->path1)) {
    ErrnoKeeper keep;
    __loginf("Can not create pipe %s, error (mkfifo)1 %d", name, errno);
    return nullptr;
  }
  if (!remove_stale_fifo(pipe->path2) || !make_fifo(pipe->path2)) {
    ErrnoKeeper keep;
    ::unlink(pipe->path1.c_str());
    __loginf("Can not create pipe %s, error (mkfifo)2 %d", name, errno);
    return nullptr;
  }
  return pipe.release();
}

int pipe_accept(__fullduplex_pipe_t* pipe, int) {
  if (pipe == nullptr) {
    __loginf("pipe_accept: null argument");
    errno = EINVAL;
    return -1;
  }
  if (pipe->type != 1) {
    __loginf("Can not accept on client-type pipe");
    errno = EINVAL;
    return -1;
  }
  auto fail = [](const std::string& path) {
    ErrnoKeeper keep;
    __loginf("Can not create pipe %s, error (open) %d", path.c_str(), errno);
    return -1;
  };

  pipe->fd1 = open_fifo(pipe->path1, O_RDONLY);
  if (pipe->fd1 < 0 || !is_fifo(pipe->fd1)) return fail(pipe->path1);
  if (!pipe->blocking) {
    __loginf("pipe_accept: zero timeout for non-blocking pipe");
    return 0;
  }
  if (!set_blocking(pipe->fd1)) return fail(pipe->path1);

  // The client opens path1 for writing and then path2 for reading, and
  // writes only after both: path2 must have its writer before anything
  // arrives on path1.
  pipe->fd2 = open_writer_now(pipe->path2);
  if (pipe->fd2 < 0 || !is_fifo(pipe->fd2) || !set_blocking(pipe->fd2)) return fail(pipe->path2);

  // The client has connected once it has written or closed its end again.
  // Meanwhile the entry may be removed by someone else: nobody could reach
  // this pipe any more (ENOENT).
  for (;;) {
    int ready = wait_for(pipe->fd1, POLLIN, pipe->cancel_fd, kEntryCheckMs);
    if (ready < 0) return -1;
    if (ready > 0) return 0;
    if (!still_at(pipe->path1, pipe->fd1)) {
      errno = ENOENT;
      return -1;
    }
  }
}

__fullduplex_pipe_t* pipe_open(const char* name, pipe_cancel_t* cancel, int waitMs) {
  if (name == nullptr) {
    __loginf("Can not open pipe with empty name");
    errno = EINVAL;
    return nullptr;
  }
  std::unique_ptr<__fullduplex_pipe_t> pipe(
      new __fullduplex_pipe_t{-1, -1, 0, std::string(name) + ".1", std::string(name) + ".2", true,
                              cancel_fd_of(cancel), false, -1});
  auto fail = [&]() -> __fullduplex_pipe_t* {
    ErrnoKeeper keep;
    const int error = errno;  // the open's, not the close's
    if (pipe->fd1 >= 0 && ::close(pipe->fd1) != 0)
      __loginf("Could not close pipe %s, error %d", pipe->path1.c_str(), errno);
    if (pipe->fd2 >= 0) ::close(pipe->fd2);
    __loginf("Can not open pipe %s, error %d", name, error);
    return nullptr;
  };

  // The names come from a client: only FIFOs are used, so that no client can
  // make the browser read or write a file or a device. Checked before the
  // open (which then cannot touch a device) and on the descriptor after it.
  for (const std::string* path : {&pipe->path1, &pipe->path2}) {
    struct stat info;
    if (::stat(path->c_str(), &info) != 0) return fail();
    if (!S_ISFIFO(info.st_mode)) {
      errno = EINVAL;
      return fail();
    }
  }
  pipe->fd1 = open_writer_when_read(pipe->path1, pipe->cancel_fd, waitMs);
  if (pipe->fd1 < 0 || !is_fifo(pipe->fd1) || !set_blocking(pipe->fd1)) return fail();
  // Reading never waits for the writer; the first pipe_read does.
  pipe->fd2 = open_fifo(pipe->path2, O_RDONLY);
  if (pipe->fd2 < 0 || !is_fifo(pipe->fd2) || !set_blocking(pipe->fd2)) return fail();
  return pipe.release();
}

int pipe_read(__fullduplex_pipe_t* pipe, void* buffer, int size, int timeout) {
  if (pipe == nullptr) {
    __loginf("pipe_read error: bad pipe");
    errno = EINVAL;
    return -1;
  }
  const int fd = pipe->type == 1 ? pipe->fd1 : pipe->fd2;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  if (flags & O_NONBLOCK) {
    __loginf("Attempt to read from pipe in blocking mode when it is open in non-blocking mode");
    errno = EINVAL;
    return -1;
  }
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  // Readable: bytes are there or the writer has gone, so the read below
  // does not block.
  int ready = wait_for(fd, POLLIN, pipe->cancel_fd, timeout > 0 ? timeout * 1000 : -1);
  if (ready < 0) return -1;
  if (ready == 0) {
    errno = ETIMEDOUT;
    return -3;
  }
  for (;;) {
    ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
    if (n >= 0 || errno != EINTR) return static_cast<int>(n);
  }
}

int pipe_write(__fullduplex_pipe_t* pipe, const void* buffer, int size, int) {
  if (pipe == nullptr) {
    __loginf("pipe_write error: bad pipe");
    errno = EINVAL;
    return -1;
  }
  const int fd = pipe->type == 1 ? pipe->fd2 : pipe->fd1;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  if (flags & O_NONBLOCK) {
    __loginf("Attempt to write into pipe in blocking mode when it is opened in non-blocking mode");
    errno = EINVAL;
    return -1;
  }
  if (size < 0) {
    errno = EINVAL;
    return -1;
  }
  block_broken_pipe_signal();
  const int cancelFd = pipe->write_cancel_fd >= 0 ? pipe->write_cancel_fd : pipe->cancel_fd;
  for (;;) {
    if (wait_for(fd, POLLOUT, cancelFd, -1) < 0) return -1;
    // Room was reported: at least one page, so a write of up to PIPE_BUF
    // bytes does not block. A longer blocking write could wait for the
    // reader where no stop reaches it: it writes what fits, for this call.
    const bool fits = size <= PIPE_BUF;
    if (!fits && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    ssize_t n = ::write(fd, buffer, static_cast<size_t>(size));
    int error = errno;
    if (!fits) ::fcntl(fd, F_SETFL, flags);
    if (n >= 0) return static_cast<int>(n);
    if (error == EPIPE) take_back_broken_pipe_signal();
    errno = error;
    // Room reported but taken by another writer, or a signal: wait again.
    if (error != EAGAIN && error != EINTR) return -1;
  }
}

void pipe_watch_writes(__fullduplex_pipe_t* pipe, pipe_cancel_t* cancel) {
  pipe->write_cancel_fd = cancel_fd_of(cancel);
}

void pipe_remove(__fullduplex_pipe_t* pipe) {
  if (pipe->type != 1 || pipe->removed) return;
  // Only the entry: a client that opened path1 just before goes on to open
  // path2, which stays until the pipe is closed.
  remove_stale_fifo(pipe->path1);
  pipe->removed = true;
}

void pipe_close(__fullduplex_pipe_t* pipe) {
  __loginf("pipe_close: closing pipe %d (%s)", pipe->fd1, pipe->path1.c_str());
  // The owner removes each name before closing its end: a client that
  // finds the name from now on fails at once instead of opening a FIFO that
  // nobody will read again.
  const bool owner = pipe->type == 1;
  if (owner && !pipe->removed) remove_stale_fifo(pipe->path1);
  close_logged(pipe->fd1, pipe->path1);
  if (owner) remove_stale_fifo(pipe->path2);
  close_logged(pipe->fd2, pipe->path2);
  delete pipe;
}
