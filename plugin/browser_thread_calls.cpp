#include "plugin/browser_thread_calls.h"

#include <npfunctions.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plugin/library_pin.h"
#include "plugin/npn_gate.h"

namespace {

struct Channel {
  NPP instance;
  // Shared, so a delivery runs its own reference while the channel closes.
  std::shared_ptr<const std::function<void()>> call;
  bool queued = false;  // a call is with the browser and has not yet run
};

struct Table {
  // Recursive: a host may run a call at once when it is posted on its own
  // thread, and the delivery then takes the lock that the post holds.
  std::recursive_mutex lock;
  std::unordered_map<BrowserThreadCalls::Channel, Channel> channels;
  std::unordered_set<NPP> instances;
  BrowserThreadCalls::Channel next = 1;
};

// Ends with the library: its code and this table are unmapped together (a
// library that queued a call is kept until the process ends).
Table& table() {
  static Table instance;
  return instance;
}

// The browser runs this on its thread with the channel number.
void deliver(void* data) {
  auto channel = reinterpret_cast<BrowserThreadCalls::Channel>(data);
  std::shared_ptr<const std::function<void()>> call;
  try {
    Table& t = table();
    {
      std::lock_guard<std::recursive_mutex> lock(t.lock);
      auto found = t.channels.find(channel);
      if (found == t.channels.end()) return;  // closed: a stale call
      // Cleared before the call: whatever is filed from now on queues anew.
      found->second.queued = false;
      call = found->second.call;
    }
    (*call)();
  } catch (...) {
    // Nothing unwinds into the browser.
  }
}

}  // namespace

bool BrowserThreadCalls::available() {
  constexpr size_t kEnd = offsetof(NPNetscapeFuncs, pluginthreadasynccall) + sizeof(void*);
  return NPNFuncs.size >= kEnd && (NPNFuncs.version & 0xff) >= NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL &&
         NPNFuncs.pluginthreadasynccall != nullptr;
}

BrowserThreadCalls::Channel BrowserThreadCalls::open(NPP instance, std::function<void()> call) {
  Table& t = table();
  auto shared = std::make_shared<const std::function<void()>>(std::move(call));
  std::lock_guard<std::recursive_mutex> lock(t.lock);
  if (t.instances.count(instance) == 0) return 0;
  Channel channel = t.next++;
  if (t.next == 0) t.next = 1;
  t.channels.emplace(channel, ::Channel{instance, std::move(shared)});
  return channel;
}

void BrowserThreadCalls::close(Channel channel) {
  if (channel == 0) return;
  std::shared_ptr<const std::function<void()>> call;
  Table& t = table();
  {
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    auto found = t.channels.find(channel);
    if (found == t.channels.end()) return;
    call = std::move(found->second.call);
    t.channels.erase(found);
  }
  // The function, and what it captured, goes outside the lock.
}

void BrowserThreadCalls::instanceCreated(NPP instance) {
  Table& t = table();
  std::lock_guard<std::recursive_mutex> lock(t.lock);
  t.instances.insert(instance);
}

void BrowserThreadCalls::instanceDestroyed(NPP instance) {
  std::vector<std::shared_ptr<const std::function<void()>>> calls;
  Table& t = table();
  {
    std::lock_guard<std::recursive_mutex> lock(t.lock);
    t.instances.erase(instance);
    for (auto it = t.channels.begin(); it != t.channels.end();) {
      if (it->second.instance == instance) {
        calls.push_back(std::move(it->second.call));
        it = t.channels.erase(it);
      } else {
        ++it;
      }
    }
  }
}

bool BrowserThreadCalls::post(Channel channel) {
  if (!available()) return false;
  Table& t = table();
  // Held across the host call: the instance cannot be destroyed, and the
  // browser never handed a dead NPP, while the call is being queued.
  std::lock_guard<std::recursive_mutex> lock(t.lock);
  auto found = t.channels.find(channel);
  if (found == t.channels.end()) return false;
  if (found->second.queued) return true;
  // A refusal leaves the guard of the channel table, which is enough for a
  // browser that drops the calls of an unloaded library.
  pinThisLibrary();
  found->second.queued = true;
  NPN_PluginThreadAsyncCall(found->second.instance, deliver, reinterpret_cast<void*>(channel));
  return true;
}
