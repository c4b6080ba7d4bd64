// Calls on the browser's thread through NPN_PluginThreadAsyncCall that are
// safe against teardown. A browser cannot cancel a call once queued, and it
// may run one after the instance is destroyed or even after the library was
// let go; so what a call carries is only a channel number, looked up in a
// library-wide table when the call runs. A closed channel's calls do nothing
// and touch nothing of the object that opened it.
//
// Open and close on the browser's thread; post from any thread.
#pragma once

#include <npapi.h>

#include <cstdint>
#include <functional>

class BrowserThreadCalls {
 public:
  using Channel = uintptr_t;  // 0 is no channel

  // Whether the host offers the call: its table reaches the entry, the entry
  // is set, and its minor version is at least 19.
  static bool available();

  // A new channel whose posts run `call` on the browser's thread; 0 when the
  // instance is not alive (already destroyed).
  static Channel open(NPP instance, std::function<void()> call);
  // Calls still queued for the channel do nothing.
  static void close(Channel channel);

  // The frame tells of an instance's life: NPP_New and NPP_Destroy. The
  // destruction closes every channel of the instance, so nothing is ever
  // queued for an instance the browser has destroyed.
  static void instanceCreated(NPP instance);
  static void instanceDestroyed(NPP instance);

  // Queues one call of the channel's function unless one is queued already
  // (coalesced): false when the channel is closed or the host has no call.
  static bool post(Channel channel);
};
