#include "host/memory_ledger.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace testbrowser {

void* MemoryLedger::allocate(size_t size) {
  // A zero-byte request still yields a distinct block, as browsers do.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_blocks[block] = size;
  return block;
}

bool MemoryLedger::release(void* block) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_blocks.find(block);
    if (it == m_blocks.end()) {
      ++m_foreignFrees;
      return false;
    }
    m_blocks.erase(it);
  }
  std::free(block);
  return true;
}

MemoryLedger::Snapshot MemoryLedger::snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Snapshot s;
  s.foreignFrees = m_foreignFrees;
  for (const auto& [block, size] : m_blocks) {
    ++s.liveBlocks;
    s.liveBytes += size;
    // The first bytes as text: leaked blocks are mostly strings.
    std::string head;
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < size && i < 24; ++i)
      head += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
    char line[120];
    std::snprintf(line, sizeof line, "block %p of %zu bytes \"%s\"", block, size, head.c_str());
    s.details.push_back(line);
  }
  return s;
}

void MemoryLedger::clearErrors() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_foreignFrees = 0;
}

}  // namespace testbrowser
