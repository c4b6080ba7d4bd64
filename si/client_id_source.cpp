#include "si/client_id_source.h"

namespace {

// Multiplying by an odd number is a bijection modulo 2^32: the ids stay
// unique for as long as the counter does not wrap, yet spread over the whole
// 32-bit range, so page script cannot come to rely on small, dense or
// arrival-ordered ids (half of them read as negative int32).
constexpr uint32_t kSpread = 2654435761u;

}  // namespace

uint32_t ClientIdSource::next() {
  uint32_t sequence = m_issued.fetch_add(1, std::memory_order_relaxed) + 1;
  return sequence * kSpread;
}
