// Stream-socket calls of the TCP server. This header is the platform
// contract; socket_posix.cpp and socket_win.cpp implement it.
//
// Every call that blocks is retried when a signal interrupts it, so that a
// signal the browser handles never ends a connection or the accepting loop.
#pragma once

#include <cstddef>
#include <string>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
typedef SOCKET socket_t;
const socket_t kInvalidSocket = INVALID_SOCKET;
#else
typedef int socket_t;
const socket_t kInvalidSocket = -1;
#endif

// Starts and ends the platform's socket library (Windows: WSAStartup 2.2,
// logging its failure; POSIX: nothing). Calls pair up.
void socket_library_start();
void socket_library_stop();

bool socket_valid(socket_t socket);

// The last socket error of the calling thread (errno, WSAGetLastError()).
int socket_error();

// The text of a name-resolution error code from getaddrinfo.
std::string socket_resolve_error(int code);

// A new socket of the given kind, not inherited by child processes (a
// helper the browser starts must not keep the port busy).
socket_t socket_open(int family, int type, int protocol);

void socket_close(socket_t socket);

// Ends both directions; a thread blocked on the socket (accept, recv,
// send) returns at once. The descriptor stays valid until socket_close.
void socket_shutdown(socket_t socket);

// Ends receiving only: a blocked and every later recv returns at once (0
// or an error), while sends go on.
void socket_shutdown_read(socket_t socket);

// Windows resolves "localhost" to ::1 first and waits about a second for a
// port where nothing listens there before it tries 127.0.0.1; so on Windows
// a listening socket also listens on [::1] at the same port, accepted
// through socket_accept and closed with it. A failure there is logged and
// ignored. POSIX refuses such a connect at once: nothing is done there.
void socket_listen_loopback6(socket_t listening, int port);

// Before bind: a server that stops and starts again binds its port at once,
// although the old connections' ends still linger (TIME_WAIT); a second
// live listener on the port is still refused (POSIX: SO_REUSEADDR; Windows:
// SO_EXCLUSIVEADDRUSE, since there SO_REUSEADDR would let another program
// take the port over). A failure is logged and ignored.
void socket_reuse_address(socket_t socket);

// The next client of a listening socket, or kInvalidSocket.
socket_t socket_accept(socket_t listening);

// What an accept error (socket_error()) means for the accepting loop: the
// socket is broken, a client gave up before it was taken (try again), or
// the process or the system is short of descriptors or memory for a while
// (try again after a pause).
enum socket_accept_failure_t { kAcceptFatal, kAcceptRetry, kAcceptBackOff };
socket_accept_failure_t socket_accept_failure(int error);

// As recv/send: the count moved, 0 at the end of the stream, negative on
// error. socket_send never raises the broken-pipe signal: a peer that has
// gone away is an error like any other.
long socket_recv(socket_t socket, void* buffer, size_t length);
long socket_send(socket_t socket, const void* bytes, size_t length);
