// Differential fuzzing of JSON_checker: for any input, where a byte-by-byte
// feed stops and whether the whole input is accepted must agree with the
// independent recursive-descent grammar.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "reference_grammar.h"
#include "si/json_checker.h"

namespace {

ReferenceVerdict checkerVerdict(const uint8_t* data, size_t size) {
  ReferenceVerdict verdict{ReferenceVerdict::Incomplete, size, false};
  JSON_checker jc = new_JSON_checker(20);
  bool framed = false;
  for (size_t i = 0; i < size; ++i) {
    if (!JSON_checker_char(jc, data[i])) {
      if (!framed) verdict = {ReferenceVerdict::Reject, i, false};
      return verdict;  // the checker freed itself
    }
    if (!framed && JSON_checker_done(jc)) {
      verdict = {ReferenceVerdict::Complete, i + 1, false};
      framed = true;
    }
  }
  verdict.wholeAccepted = JSON_checker_done(jc) == 1;
  JSON_checker_delete(jc);
  return verdict;
}

[[noreturn]] void disagree(const char* what, const ReferenceVerdict& checker,
                           const ReferenceVerdict& reference) {
  std::fprintf(stderr, "%s: checker %d at %zu (whole %d), reference %d at %zu (whole %d)\n", what,
               checker.framing, checker.offset, checker.wholeAccepted, reference.framing,
               reference.offset, reference.wholeAccepted);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReferenceVerdict checker = checkerVerdict(data, size);
  ReferenceVerdict reference = referenceVerdict(data, size);
  if (checker.framing != reference.framing || checker.offset != reference.offset)
    disagree("framing differs", checker, reference);
  if (checker.wholeAccepted != reference.wholeAccepted)
    disagree("whole-input verdict differs", checker, reference);
  return 0;
}
