// Throughput of the checker and of the request handler's framing around it,
// in bytes per second of request text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "request_texts.h"
#include "si/json_checker.h"
#include "si/korvel_request_handler.h"
#include "si/thread_proxy.h"

namespace {

using TextMaker = std::string (*)(size_t);

// Every byte through the checker alone.
void BM_Checker(benchmark::State& state, TextMaker make) {
  const std::string text = make(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    JSON_checker jc = new_JSON_checker(20);
    for (unsigned char byte : text) {
      if (!JSON_checker_char(jc, byte)) std::abort();
    }
    if (!JSON_checker_done(jc)) std::abort();
    JSON_checker_delete(jc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// The handler's whole framing path: 4096-byte reads gathered into one
// request, filed in the exchange and taken by page script.
void BM_HandlerFraming(benchmark::State& state, TextMaker make) {
  std::string text = make(static_cast<size_t>(state.range(0)));
  ThreadProxy proxy;
  KorvelRequestHandler handler(&proxy);
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += 4096) {
      size_t size = std::min<size_t>(4096, text.size() - at);
      if (!handler.processRequestBytes(&text[at], static_cast<unsigned int>(size))) std::abort();
    }
    if (handler.needMoreData() || !handler.handleRequest()) std::abort();
    benchmark::DoNotOptimize(proxy.takeRequests());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Checker, mixed, mixedRequest)->Arg(64)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK_CAPTURE(BM_Checker, string, stringRequest)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_Checker, numbers, numberRequest)->Arg(64 << 10);
BENCHMARK_CAPTURE(BM_HandlerFraming, mixed, mixedRequest)->Arg(64 << 10)->Arg(1 << 20);

BENCHMARK_MAIN();
