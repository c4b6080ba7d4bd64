// Full-duplex pipes of the pipe server. This header is the platform
// contract; pipe_posix.cpp implements it, pipe_win.cpp is the Windows twin
// (there errno and the last error carry the Windows error code, and a
// cancelled call fails with ERROR_BROKEN_PIPE).
//
// POSIX: a pipe named N is the FIFO pair N.1 (client to server) and N.2
// (server to client). The side that made the FIFOs (server type) reads N.1,
// writes N.2 and removes both on close; the side that opened someone else's
// FIFOs (client type) writes N.1 and reads N.2.
//
// Every wait of these calls also watches a cancel channel (pipe_cancel_t),
// so that a server can end its threads by signalling it instead of
// cancelling threads in the middle of a call. A cancelled call answers -1
// (or null) with errno ECANCELED. Interrupted system calls are retried.
#pragma once

#include <string>

struct pipe_cancel_t;

#if defined(_WIN32)
// Windows: one instance of a named pipe in byte mode, used with overlapped
// I/O; every wait also watches the borrowed cancel channel's event.
struct __fullduplex_pipe_t {
  void* handle;       // HANDLE of the pipe; INVALID_HANDLE_VALUE when none
  void* io_event;     // event of the operation in progress; null between operations
  void* cancel_event; // the borrowed cancel channel's event; null: none
  void* write_cancel_event; // the event writes watch instead; null: cancel_event
  void* security;     // SECURITY_ATTRIBUTES of a pipe made by pipe_create, owned; else null
};
#else
struct __fullduplex_pipe_t {
  int fd1;            // descriptor of path1; -1 while not open
  int fd2;            // descriptor of path2; -1 while not open
  int type;           // 1: server type (made by pipe_create); 0: client type
  std::string path1;  // N + ".1"
  std::string path2;  // N + ".2"
  bool blocking;      // true for every pipe this program makes or opens
  int cancel_fd;      // readable once the borrowed cancel channel is signalled; -1: none
  bool removed;       // server type: path1 is gone already (pipe_remove)
  int write_cancel_fd; // the channel writes watch instead; -1: cancel_fd
};
#endif

// How long pipe_open waits for the other side to open its end of N.1.
const int kPipeOpenWaitMs = 5000;

// A cancel channel: once signalled it stays signalled. Null when the
// system has no descriptor left (logged).
pipe_cancel_t* pipe_cancel_create();
// Ends every current and later wait of the pipes that watch the channel.
// Safe from any thread, any number of times.
void pipe_cancel_signal(pipe_cancel_t* cancel);
void pipe_cancel_close(pipe_cancel_t* cancel);

// Makes the FIFO pair (mode 0600) as its owner; null on failure. Stale
// FIFOs at the two paths are replaced; anything else there fails the
// create (EEXIST), so that no file of the user's is ever removed. A FIFO
// at N.1 that a live server reads is left to it (EADDRINUSE).
__fullduplex_pipe_t* pipe_create(const char* name, pipe_cancel_t* cancel = nullptr);

// Connects to a FIFO pair that someone else made; null on failure (logged).
// Waits at most waitMs for the other side to open N.1 for reading; a path
// that is not a FIFO is never used.
__fullduplex_pipe_t* pipe_open(const char* name, pipe_cancel_t* cancel = nullptr,
                               int waitMs = kPipeOpenWaitMs);

// Server type: waits until a client has opened the pair and written to it
// or closed it again. 0 on success, -1 on failure; POSIX: ENOENT when N.1
// was removed or replaced meanwhile. The time-out is not used on POSIX.
int pipe_accept(__fullduplex_pipe_t* pipe, int timeout);

// Waits for bytes and reads up to size of them: the count, 0 at the end of
// the stream, -1 on failure, -3 when nothing came within timeout seconds
// (0: no limit).
int pipe_read(__fullduplex_pipe_t* pipe, void* buffer, int size, int timeout);

// Waits until the pipe takes bytes and writes some of them: the count
// (possibly fewer than size; the caller writes the rest), -1 on failure.
// A reader that has gone is a failure (EPIPE), never a signal.
int pipe_write(__fullduplex_pipe_t* pipe, const void* buffer, int size, int timeout);

// From now on writes watch this channel instead of the pipe's own, so
// that a stop can end every read and still let the answers out. Call
// before the pipe is used by another thread; the channel outlives the pipe.
void pipe_watch_writes(__fullduplex_pipe_t* pipe, pipe_cancel_t* cancel);

// Server type: removes the name through which clients come in (POSIX:
// N.1), so that no client can join any more; one that came in just before
// can still finish its handshake. The open descriptors stay usable.
void pipe_remove(__fullduplex_pipe_t* pipe);

// Closes the descriptors (server type: removes the FIFOs) and frees the
// record. Callers pass only a non-null pipe.
void pipe_close(__fullduplex_pipe_t* pipe);
