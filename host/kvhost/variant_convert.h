// Values and names across the bridge: script values to NPVariants and back,
// property keys to NPIdentifiers and back. Variants follow the host's
// ownership rules: strings in host memory, objects with one reference.
#pragma once

#include <jsapi.h>
#include <npapi.h>
#include <npfunctions.h>
#include <npruntime.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvhost {

// The test browser's host table, through which every host call goes.
NPNetscapeFuncs& npn();

// A variant the caller owns (release it with npn().releasevariantvalue).
// Plain script objects become page objects of the instance npp; proxies of
// plug-in objects hand over their own object.
bool toVariant(JSContext* cx, JS::HandleValue value, NPP npp, NPVariant* out);
// The variant is only read. Page objects come back as their script object.
bool toScript(JSContext* cx, const NPVariant& variant, NPP npp, JS::MutableHandleValue out);

// Null for a symbol, which no plug-in can name.
NPIdentifier toIdentifier(JSContext* cx, JS::HandleId id);
bool toPropertyKey(JSContext* cx, NPIdentifier identifier, JS::MutableHandleId out);

// Variants owned by a call in progress, released when it ends.
class VariantArray {
 public:
  VariantArray() = default;
  ~VariantArray();
  VariantArray(const VariantArray&) = delete;
  VariantArray& operator=(const VariantArray&) = delete;

  // False with a pending script exception when a value cannot be converted.
  bool fill(JSContext* cx, const JS::CallArgs& args, NPP npp);
  bool add(JSContext* cx, JS::HandleValue value, NPP npp);
  const NPVariant* data() const { return m_items.empty() ? nullptr : m_items.data(); }
  uint32_t size() const { return static_cast<uint32_t>(m_items.size()); }

 private:
  std::vector<NPVariant> m_items;
};

// The result a plug-in filled; released when the call ends.
class ResultVariant {
 public:
  ResultVariant();
  ~ResultVariant();
  ResultVariant(const ResultVariant&) = delete;
  ResultVariant& operator=(const ResultVariant&) = delete;

  NPVariant* get() { return &m_value; }
  // Only a call that answered true filled it; otherwise it is left alone.
  void keep() { m_filled = true; }

 private:
  NPVariant m_value;
  bool m_filled = false;
};

}  // namespace kvhost
