// Hands out the client ids of one facade's connections: 1, 2, 3, ... in the
// order the connections' handlers are made. An id is never given twice among
// 2^32 connections, across server restarts too, so a late answer for a
// connection that has ended can never reach a newer one, and one poll's
// requests come in the order their connections arrived.
#pragma once

#include <atomic>
#include <cstdint>

class ClientIdSource {
 public:
  ClientIdSource() = default;
  ClientIdSource(const ClientIdSource&) = delete;
  ClientIdSource& operator=(const ClientIdSource&) = delete;

  // Safe from any thread.
  uint32_t next();

 private:
  std::atomic<uint32_t> m_issued{0};
};
