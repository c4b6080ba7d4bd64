#include "bridge.h"

#include <js/GCAPI.h>

#include <stdexcept>

#include "js_backed_object.h"
#include "variant_convert.h"

namespace kvhost {

namespace {
Bridge* g_bridge = nullptr;
}

Bridge::Bridge(bool gcStress) : m_gcStress(gcStress) {
  if (g_bridge) throw std::logic_error("one object bridge per process");
  g_bridge = this;
}

Bridge::~Bridge() {
  for (HeldObject* held : m_held) delete held;
  g_bridge = nullptr;
}

Bridge* Bridge::current() { return g_bridge; }

void Bridge::crossing() {
  if (!m_gcStress || !m_cx) return;
  // A shrinking collection also compacts, so an unrooted pointer to an
  // object that survives is left pointing at its old place.
  JS::PrepareForFullGC(m_cx);
  JS::NonIncrementalGC(m_cx, JS::GCOptions::Shrink, JS::GCReason::DEBUG_GC);
}

HeldObject* Bridge::hold(NPObject* object, NPP npp) {
  auto* held = new HeldObject{object, npp};
  m_held.insert(held);
  npn().retainobject(object);
  return held;
}

void Bridge::finalized(HeldObject* held) {
  if (held->object) m_deferred.push_back(held->object);
  m_held.erase(held);
  delete held;
}

void Bridge::releaseDeferred() {
  // A release may finalize nothing, but it may run plug-in code that
  // defers more; take the list first.
  while (!m_deferred.empty()) {
    std::vector<NPObject*> batch;
    batch.swap(m_deferred);
    for (NPObject* object : batch) npn().releaseobject(object);
  }
}

void Bridge::beginPluginCalls() {
  m_inPluginCalls = true;
  m_pluginCallThrew = false;
  m_scriptDepth = 0;
}

bool Bridge::endPluginCalls() {
  m_inPluginCalls = false;
  return !m_pluginCallThrew;
}

bool Bridge::enterScript() { return ++m_scriptDepth == 1 && m_inPluginCalls; }

void Bridge::adopt(JSBackedObject* object) { m_pageObjects.insert(object); }

void Bridge::forget(JSBackedObject* object) { m_pageObjects.erase(object); }

void Bridge::releaseAllHeld() {
  releaseDeferred();
  // A release may run plug-in code that calls back into script; iterate a copy.
  std::vector<HeldObject*> all(m_held.begin(), m_held.end());
  for (HeldObject* held : all) {
    if (m_held.count(held) == 0 || !held->object) continue;
    NPObject* object = held->object;
    held->object = nullptr;
    npn().releaseobject(object);
  }
  releaseDeferred();
}

void Bridge::detachPageObjects() {
  std::vector<JSBackedObject*> all(m_pageObjects.begin(), m_pageObjects.end());
  for (JSBackedObject* object : all) object->detach();
}

}  // namespace kvhost
