// Placeholder until the scripting-interface bridge lands: every operation
// raises a script exception naming itself and answers false.
#include "si/korvel_si.h"

#include "plugin/log.h"

KorvelSI::KorvelSI(NPP npp, NPObject* window) : m_npp(npp), m_window(window) {}
KorvelSI::~KorvelSI() = default;

#define KV_PLACEHOLDER(name) \
  __exc(m_npp, "KorvelSI::" name "() not implemented yet"); \
  return false

bool KorvelSI::initServer(const NPVariant*, uint32_t, NPVariant*) { KV_PLACEHOLDER("initServer"); }
bool KorvelSI::stopServer(const NPVariant*, uint32_t, NPVariant*) { KV_PLACEHOLDER("stopServer"); }
bool KorvelSI::queryForCommands(const NPVariant*, uint32_t, NPVariant*) { KV_PLACEHOLDER("queryForCommands"); }
bool KorvelSI::setCommandResult(const NPVariant*, uint32_t, NPVariant*) { KV_PLACEHOLDER("setCommandResult"); }
bool KorvelSI::getErrorCode(NPVariant*) { KV_PLACEHOLDER("getErrorCode"); }
bool KorvelSI::getErrorDescription(NPVariant*) { KV_PLACEHOLDER("getErrorDescription"); }
bool KorvelSI::getBrowserProcessId(NPVariant*) { KV_PLACEHOLDER("getBrowserProcessId"); }
