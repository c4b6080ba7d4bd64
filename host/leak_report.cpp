#include <sstream>

#include "host/test_browser.h"

namespace testbrowser {

std::string LeakReport::describe() const {
  if (clean()) return "no leaks";
  std::ostringstream out;
  out << liveObjects << " live object(s), " << leakedReferences
      << " leaked reference(s) on the page's objects, " << liveBlocks << " live block(s) of "
      << liveBytes << " byte(s)";
  if (badReferenceCalls)
    out << ", " << badReferenceCalls << " retain/release of dead or unknown objects";
  if (foreignFrees) out << ", " << foreignFrees << " free(s) of memory the host never handed out";
  if (escapedExceptions)
    out << ", " << escapedExceptions << " C++ exception(s) escaped the plug-in";
  // Enough lines to find the culprit without flooding a test log.
  const size_t kMaxLines = 20;
  for (size_t i = 0; i < details.size() && i < kMaxLines; ++i) out << "\n  " << details[i];
  if (details.size() > kMaxLines) out << "\n  ... " << details.size() - kMaxLines << " more";
  return out.str();
}

}  // namespace testbrowser
