// Loading a plug-in library the way a browser of each platform binds it.
#include <cstdio>
#include <cstring>

#include "host/host_state.h"
#include "host/loader.h"
#include "host/test_browser.h"

namespace testbrowser {

namespace {

// The entry points' types, as each platform's convention calls them. OSCALL
// is stdcall for the Windows entry points on i686 and empty elsewhere.
using GetMIMEDescriptionFunc = const char* (*)();
using GetValueFunc = NPError (*)(void*, NPPVariable, void*);
using InitializeUnixFunc = NPError (*)(NPNetscapeFuncs*, NPPluginFuncs*);
using InitializeFunc = NPError(OSCALL*)(NPNetscapeFuncs*);
using GetEntryPointsFunc = NPError(OSCALL*)(NPPluginFuncs*);
using ShutdownFunc = NPError(OSCALL*)();

template <class F>
F entry(void* handle, const char* name) {
  return reinterpret_cast<F>(loader::symbol(handle, name));
}

std::string fileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Asks the library for a registration string without an instance. A
// library may refuse that (it answers only per instance); the caller then
// falls back as a browser does.
bool registrationString(GetValueFunc getValue, NPPVariable variable, std::string* out) {
  if (!getValue) return false;
  const char* text = nullptr;
  NPError error =
      callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return getValue(nullptr, variable, &text); });
  if (error != NPERR_NO_ERROR || !text) return false;
  *out = text;
  return true;
}

// A browser that honours the table's size sees only the entries the size
// covers in full; the rest are missing to it.
NPPluginFuncs coveredEntries(const NPPluginFuncs& raw) {
  NPPluginFuncs covered;
  std::memset(&covered, 0, sizeof covered);
  covered.size = raw.size;
  covered.version = raw.version;
  const size_t first = offsetof(NPPluginFuncs, newp);
  size_t bytes = raw.size < sizeof(NPPluginFuncs) ? raw.size : sizeof(NPPluginFuncs);
  if (bytes > first) {
    size_t whole = first + (bytes - first) / sizeof(void*) * sizeof(void*);
    std::memcpy(reinterpret_cast<char*>(&covered) + first,
                reinterpret_cast<const char*>(&raw) + first, whole - first);
  }
  return covered;
}

void fail(std::string* error, const std::string& message) {
  if (error) *error = message;
}

}  // namespace

std::unique_ptr<Library> Library::load(const std::string& path, std::string* error,
                                       Convention convention) {
  std::unique_ptr<Library> library(new Library());
  library->m_path = path;
  std::string message;
  library->m_handle = loader::open(path, &message);
  if (!library->m_handle) {
    fail(error, "cannot load " + path + ": " + message);
    return nullptr;
  }
  if (convention == Convention::Auto) {
    // The macOS (and Windows) binding starts with NP_GetEntryPoints; a
    // library without it can only be bound the Unix way.
    convention = library->symbol("NP_GetEntryPoints") ? Convention::MacOS : Convention::Linux;
  }
  library->m_convention = convention;
  if (!library->bind(error)) {
    // Not bound, so not shut down: only unloaded.
    loader::close(library->m_handle);
    library->m_handle = nullptr;
    return nullptr;
  }
  return library;
}

bool Library::bind(std::string* error) {
  auto getMIMEDescription = entry<GetMIMEDescriptionFunc>(m_handle, "NP_GetMIMEDescription");
  auto getValue = entry<GetValueFunc>(m_handle, "NP_GetValue");
  auto shutdown = entry<ShutdownFunc>(m_handle, "NP_Shutdown");
  void* initialize = symbol("NP_Initialize");
  auto getEntryPoints = entry<GetEntryPointsFunc>(m_handle, "NP_GetEntryPoints");
  bool unixBinding = m_convention == Convention::Linux;

  if (!initialize || !shutdown || (unixBinding && !getMIMEDescription) ||
      (!unixBinding && !getEntryPoints)) {
    fail(error, m_path + " lacks the entry points of the " +
                    std::string(unixBinding ? "Linux" : "macOS") + " convention");
    return false;
  }
  m_module = loader::moduleOf(initialize);

  // Registration, read before the library is initialised, as a browser
  // reads it when it scans its plug-in folder.
  if (getMIMEDescription) {
    const char* mime = callPlugin<const char*>(nullptr, [&] { return getMIMEDescription(); });
    if (mime) m_mime = mime;
  }
  if (unixBinding && m_mime.empty()) {
    fail(error, m_path + ": NP_GetMIMEDescription gives no MIME type");
    return false;
  }
  if (!registrationString(getValue, NPPVpluginNameString, &m_name)) m_name = fileName(m_path);
  registrationString(getValue, NPPVpluginDescriptionString, &m_description);

  std::memset(&m_raw, 0, sizeof m_raw);
  m_raw.size = sizeof(NPPluginFuncs);
  m_raw.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  NPNetscapeFuncs* hostTable = HostState::get().table();
  NPError result;
  if (unixBinding) {
    auto init = reinterpret_cast<InitializeUnixFunc>(initialize);
    result = callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return init(hostTable, &m_raw); });
    if (result != NPERR_NO_ERROR) {
      fail(error, m_path + ": NP_Initialize answered " + std::to_string(result));
      return false;
    }
  } else {
    result = callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return getEntryPoints(&m_raw); });
    if (result != NPERR_NO_ERROR) {
      fail(error, m_path + ": NP_GetEntryPoints answered " + std::to_string(result));
      return false;
    }
#if defined(_WIN32)
    auto init = reinterpret_cast<InitializeFunc>(initialize);
    result = callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return init(hostTable); });
#else
    // Built for another Unix, the macOS entry set's NP_Initialize also takes
    // the Unix plug-in table; null says that NP_GetEntryPoints filled it.
    auto init = reinterpret_cast<InitializeUnixFunc>(initialize);
    result = callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return init(hostTable, nullptr); });
#endif
    if (result != NPERR_NO_ERROR) {
      fail(error, m_path + ": NP_Initialize answered " + std::to_string(result));
      return false;
    }
  }
  m_funcs = coveredEntries(m_raw);
  return true;
}

Library::~Library() {
  if (!m_handle) return;
  auto shutdown = entry<ShutdownFunc>(m_handle, "NP_Shutdown");
  if (shutdown) callPlugin<NPError>(NPERR_GENERIC_ERROR, [&] { return shutdown(); });
  // Objects of the library still alive would point into unmapped code: keep
  // it loaded so the leak report can be read instead of a crash.
  size_t alive = HostState::get().objects.liveInModule(m_module);
  if (alive) {
    std::fprintf(stderr, "testbrowser: %zu object(s) of %s still alive; the library stays loaded\n",
                 alive, m_path.c_str());
    return;
  }
  loader::close(m_handle);
}

const std::string& Library::path() const { return m_path; }
std::string Library::mimeDescription() const { return m_mime; }
std::string Library::name() const { return m_name; }
std::string Library::description() const { return m_description; }
const NPPluginFuncs& Library::pluginFuncs() const { return m_funcs; }
const NPPluginFuncs& Library::rawPluginFuncs() const { return m_raw; }
void* Library::symbol(const char* name) const { return loader::symbol(m_handle, name); }
Library::Convention Library::convention() const { return m_convention; }

}  // namespace testbrowser
