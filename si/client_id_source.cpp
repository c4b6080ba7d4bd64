#include "si/client_id_source.h"

uint32_t ClientIdSource::next() { return m_issued.fetch_add(1, std::memory_order_relaxed) + 1; }
