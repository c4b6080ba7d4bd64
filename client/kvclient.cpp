// The C interface over ClientConnection. No C++ exception leaves it: a
// failure of memory is a status like any other.
#include "client/kvclient.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "client/client_connection.h"
#include "client/pipe_path.h"

struct kv_client {
  ClientConnection connection;
  std::string error;  // the last failure outside the connection's own
};

namespace {

int outOfMemory(kv_client* client) {
  if (client) {
    try {
      client->error = "out of memory";
    } catch (...) {
    }
  }
  return KV_CLIENT_ERROR;
}

}  // namespace

extern "C" {

kv_client* kv_client_create(void) { return new (std::nothrow) kv_client(); }

int kv_client_connect_tcp(kv_client* client, int port, int timeout_ms) {
  if (!client) return KV_CLIENT_ERROR;
  try {
    client->error.clear();
    return client->connection.connectTcp(port, timeout_ms);
  } catch (...) {
    return outOfMemory(client);
  }
}

int kv_client_connect_pipe(kv_client* client, const char* name, int timeout_ms) {
  if (!client) return KV_CLIENT_ERROR;
  try {
    client->error.clear();
    return client->connection.connectPipe(name, timeout_ms);
  } catch (...) {
    return outOfMemory(client);
  }
}

int kv_client_open_tcp(int port, int timeout_ms, kv_client** client) {
  *client = kv_client_create();
  return *client ? kv_client_connect_tcp(*client, port, timeout_ms) : KV_CLIENT_ERROR;
}

int kv_client_open_pipe(const char* name, int timeout_ms, kv_client** client) {
  *client = kv_client_create();
  return *client ? kv_client_connect_pipe(*client, name, timeout_ms) : KV_CLIENT_ERROR;
}

int kv_client_request(kv_client* client, const char* request, size_t length, char** reply,
                      size_t* reply_length, int timeout_ms) {
  if (!client) return KV_CLIENT_ERROR;
  *reply = nullptr;
  *reply_length = 0;
  try {
    client->error.clear();
    std::string text;
    int status = client->connection.request(std::string(request, length), &text, timeout_ms);
    if (status != KV_CLIENT_OK) return status;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return outOfMemory(client);
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    *reply = copy;
    *reply_length = text.size();
    return KV_CLIENT_OK;
  } catch (...) {
    return outOfMemory(client);
  }
}

void kv_client_free(char* reply) { std::free(reply); }

void kv_client_set_max_reply(kv_client* client, size_t bytes) {
  if (client) client->connection.setMaxReply(bytes);
}

const char* kv_client_error(const kv_client* client) {
  if (!client) return "no client (out of memory)";
  if (!client->error.empty()) return client->error.c_str();
  return client->connection.error().c_str();
}

size_t kv_client_pipe_path(const char* name, char* buffer, size_t size) {
  try {
    std::string path = acceptingPipePath(name);
    if (path.size() + 1 > size) return 0;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return path.size();
  } catch (...) {
    return 0;
  }
}

void kv_client_remove_fifos(kv_client* client) {
  if (client) client->connection.removeFifos();
}

void kv_client_close(kv_client* client) { delete client; }

}  // extern "C"
