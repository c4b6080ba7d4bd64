// The host's memory (NPN_MemAlloc/NPN_MemFree), every block accounted for.
// Freeing a pointer the host did not hand out is counted and left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace testbrowser {

class MemoryLedger {
 public:
  void* allocate(size_t size);  // null when the system has none
  // False (and counted) for memory this ledger does not hold.
  bool release(void* block);

  struct Snapshot {
    size_t liveBlocks = 0;
    size_t liveBytes = 0;
    size_t foreignFrees = 0;
    std::vector<std::string> details;
  };
  Snapshot snapshot() const;
  void clearErrors();

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<void*, size_t> m_blocks;
  size_t m_foreignFrees = 0;
};

}  // namespace testbrowser
