// Windows pipes: the named-pipe variant is not built yet. Every call fails,
// so that PipeAppServer links and reports the missing transport.
#include "server/pipe.h"

pipe_cancel_t* pipe_cancel_create() { return nullptr; }
void pipe_cancel_signal(pipe_cancel_t*) {}
void pipe_cancel_close(pipe_cancel_t*) {}
__fullduplex_pipe_t* pipe_create(const char*, pipe_cancel_t*) { return nullptr; }
__fullduplex_pipe_t* pipe_open(const char*, pipe_cancel_t*, int) { return nullptr; }
int pipe_accept(__fullduplex_pipe_t*, int) { return -1; }
int pipe_read(__fullduplex_pipe_t*, void*, int, int) { return -1; }
int pipe_write(__fullduplex_pipe_t*, const void*, int, int) { return -1; }
void pipe_remove(__fullduplex_pipe_t*) {}
void pipe_close(__fullduplex_pipe_t* pipe) { delete pipe; }
