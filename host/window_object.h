// The page's window object, as NPN_GetValue(NPNVWindowNPObject) hands it out.
// It has one property, "localStorage"; any other name reads as undefined.
#pragma once

#include "host/host_object.h"

namespace testbrowser {

class WindowObject : public HostObject {
 public:
  WindowObject();
  ~WindowObject() override;
  // Takes over one reference to the storage object.
  void setStorage(NPObject* storage);

  bool hasProperty(NPIdentifier name) override;
  bool getProperty(NPIdentifier name, NPVariant* result) override;

 private:
  NPIdentifier m_localStorage;
  NPObject* m_storage = nullptr;
};

}  // namespace testbrowser
