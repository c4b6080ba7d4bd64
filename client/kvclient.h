/* kvclient: a client for programs outside the browser that send requests
 * to the scripting-interface plug-in's local server, over its loopback TCP
 * port or its named pipes, and wait for page script's replies.
 *
 * A plain C interface, so that other languages can bind it. One request at
 * a time per client; a client is used by one thread at a time.
 *
 *   kv_client* c = kv_client_create();
 *   if (kv_client_connect_pipe(c, NULL, 10000) == KV_CLIENT_OK) {
 *     char* reply; size_t length;
 *     if (kv_client_request(c, "{\"cmd\":\"ping\"}", 14, &reply, &length, 10000) == KV_CLIENT_OK) {
 *       fwrite(reply, 1, length, stdout);
 *       kv_client_free(reply);
 *     }
 *   }
 *   if (kv_client_error(c)[0]) fprintf(stderr, "%s\n", kv_client_error(c));
 *   kv_client_close(c);
 *
 * Time limits are in milliseconds; 0 or less means no limit.
 */
#ifndef KV_CLIENT_KVCLIENT_H
#define KV_CLIENT_KVCLIENT_H

#include <stddef.h>

#if defined(__GNUC__)
#define KV_CLIENT_API __attribute__((visibility("default")))
#else
#define KV_CLIENT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a call answers. */
enum kv_client_status {
  KV_CLIENT_OK = 0,
  /* Nothing listens on the port or the pipe, or the server did not take the
   * connection up in time. */
  KV_CLIENT_NO_SERVER = 1,
  /* The server closed the connection before a whole reply had arrived (it
   * stopped, or it rejected the request). */
  KV_CLIENT_CLOSED = 2,
  /* The time ran out; the connection cannot be used any more. */
  KV_CLIENT_TIMEOUT = 3,
  /* The request is not one JSON object or array, or the reply is not a
   * JSON text. */
  KV_CLIENT_BAD_TEXT = 4,
  /* Any other failure: a system call, memory, a call out of order. */
  KV_CLIENT_ERROR = 5,
  /* The reply is longer than kv_client_set_max_reply allows; the
   * connection cannot be used any more. */
  KV_CLIENT_TOO_LARGE = 6
};

typedef struct kv_client kv_client;

/* A client that is not connected yet; NULL when memory is short. */
KV_CLIENT_API kv_client* kv_client_create(void);

/* Connects to 127.0.0.1:port. */
KV_CLIENT_API int kv_client_connect_tcp(kv_client* client, int port, int timeout_ms);

/* Connects to the pipe server named name: NULL or "" is "default"; a name
 * that begins with "/" is the accepting pipe's full path; any other name
 * is $HOME/.Korvel/kv-cr-<name>.sock. The client makes its own FIFO pair in
 * a private folder (mode 0700) and removes it when it is closed. */
KV_CLIENT_API int kv_client_connect_pipe(kv_client* client, const char* name, int timeout_ms);

/* kv_client_create followed by a connect. *client is set in any case (NULL
 * only when memory is short) and must be closed. */
KV_CLIENT_API int kv_client_open_tcp(int port, int timeout_ms, kv_client** client);
KV_CLIENT_API int kv_client_open_pipe(const char* name, int timeout_ms, kv_client** client);

/* Sends one request (one JSON object or array) and waits for its reply,
 * which is found by its own JSON framing, since it may arrive in pieces.
 * On KV_CLIENT_OK *reply holds the reply's bytes, followed by a zero byte
 * that *reply_length does not count; free it with kv_client_free. */
KV_CLIENT_API int kv_client_request(kv_client* client, const char* request, size_t length,
                                    char** reply, size_t* reply_length, int timeout_ms);

KV_CLIENT_API void kv_client_free(char* reply);

/* Replies longer than bytes end their request with KV_CLIENT_TOO_LARGE as
 * soon as that many have arrived, so that an endless reply costs no more
 * memory; 0, the default, is no limit. */
KV_CLIENT_API void kv_client_set_max_reply(kv_client* client, size_t bytes);

/* Why the last call failed; "" after a success. Valid until the next call
 * on the client. */
KV_CLIENT_API const char* kv_client_error(const kv_client* client);

/* The accepting pipe's full path for a name, as kv_client_connect_pipe
 * uses it; the length of the path, or 0 when it does not fit. */
KV_CLIENT_API size_t kv_client_pipe_path(const char* name, char* buffer, size_t size);

/* Removes the client's FIFOs and their folder at once. Safe in a signal
 * handler; the client must still be closed if the program goes on. */
KV_CLIENT_API void kv_client_remove_fifos(kv_client* client);

/* Closes the connection, removes the FIFOs and frees the client. */
KV_CLIENT_API void kv_client_close(kv_client* client);

#ifdef __cplusplus
}
#endif

#endif /* KV_CLIENT_KVCLIENT_H */
