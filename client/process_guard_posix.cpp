#include <signal.h>

#include <initializer_list>

#include "client/process_guard.h"

namespace {

kv_client* volatile g_client = nullptr;

void onTerminatingSignal(int signal) {
  if (g_client) kv_client_remove_fifos(g_client);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void installProcessGuards() {
  struct sigaction action = {};
  action.sa_handler = onTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
  // A closed standard output is reported by the write, not by a signal.
  ::signal(SIGPIPE, SIG_IGN);
}

void guardClient(kv_client* client) { g_client = client; }
