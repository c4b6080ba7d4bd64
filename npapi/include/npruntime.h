/* The NPAPI scripting interface: script objects (NPObject) and the class
 * tables that drive them (NPClass), tagged values (NPVariant), interned names
 * (NPIdentifier), and the browser's NPN_* scripting functions. */
#ifndef npruntime_h_
#define npruntime_h_

#include <string.h> /* strlen in STRINGZ_TO_NPVARIANT */

#include "npapi.h"
#include "nptypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NPObject NPObject;
typedef struct NPClass NPClass;

typedef char NPUTF8;

/* UTF-8 bytes with their count; not zero-terminated. */
typedef struct _NPString {
  const NPUTF8* UTF8Characters;
  uint32_t UTF8Length;
} NPString;

typedef enum {
  NPVariantType_Void,
  NPVariantType_Null,
  NPVariantType_Bool,
  NPVariantType_Int32,
  NPVariantType_Double,
  NPVariantType_String,
  NPVariantType_Object
} NPVariantType;

typedef struct _NPVariant {
  NPVariantType type;
  union {
    bool boolValue; /* a C/C++ bool, not an NPBool */
    int32_t intValue;
    double doubleValue;
    NPString stringValue;
    NPObject* objectValue;
  } value;
} NPVariant;

/* Frees what a variant owns (a string's bytes, an object's reference) and
 * leaves it Void. */
void NPN_ReleaseVariantValue(NPVariant* variant);

#define NPVARIANT_IS_VOID(_v) ((_v).type == NPVariantType_Void)
#define NPVARIANT_IS_NULL(_v) ((_v).type == NPVariantType_Null)
#define NPVARIANT_IS_BOOLEAN(_v) ((_v).type == NPVariantType_Bool)
#define NPVARIANT_IS_INT32(_v) ((_v).type == NPVariantType_Int32)
#define NPVARIANT_IS_DOUBLE(_v) ((_v).type == NPVariantType_Double)
#define NPVARIANT_IS_STRING(_v) ((_v).type == NPVariantType_String)
#define NPVARIANT_IS_OBJECT(_v) ((_v).type == NPVariantType_Object)

#define NPVARIANT_TO_BOOLEAN(_v) ((_v).value.boolValue)
#define NPVARIANT_TO_INT32(_v) ((_v).value.intValue)
#define NPVARIANT_TO_DOUBLE(_v) ((_v).value.doubleValue)
#define NPVARIANT_TO_STRING(_v) ((_v).value.stringValue)
#define NPVARIANT_TO_OBJECT(_v) ((_v).value.objectValue)

/* Brackets for statement macros usable wherever one statement is. */
#define NP_BEGIN_MACRO do {
#define NP_END_MACRO \
  }                  \
  while (0)

/* Each macro names _v more than once, so _v must be a plain variable or
 * member; STRINGZ_TO_NPVARIANT reads _val twice as well. */
#define VOID_TO_NPVARIANT(_v)       \
  do {                              \
    (_v).type = NPVariantType_Void; \
    (_v).value.objectValue = NULL;  \
  } while (0)

#define NULL_TO_NPVARIANT(_v)       \
  do {                              \
    (_v).type = NPVariantType_Null; \
    (_v).value.objectValue = NULL;  \
  } while (0)

#define BOOLEAN_TO_NPVARIANT(_val, _v) \
  do {                                 \
    (_v).type = NPVariantType_Bool;    \
    (_v).value.boolValue = !!(_val);   \
  } while (0)

#define INT32_TO_NPVARIANT(_val, _v) \
  do {                               \
    (_v).type = NPVariantType_Int32; \
    (_v).value.intValue = (_val);    \
  } while (0)

#define DOUBLE_TO_NPVARIANT(_val, _v) \
  do {                                \
    (_v).type = NPVariantType_Double; \
    (_v).value.doubleValue = (_val);  \
  } while (0)

/* The variant borrows the bytes; it does not copy them. */
#define STRINGZ_TO_NPVARIANT(_val, _v)                            \
  do {                                                            \
    (_v).type = NPVariantType_String;                             \
    (_v).value.stringValue.UTF8Characters = (_val);               \
    (_v).value.stringValue.UTF8Length = (uint32_t)(strlen(_val)); \
  } while (0)

#define STRINGN_TO_NPVARIANT(_val, _len, _v)              \
  do {                                                    \
    (_v).type = NPVariantType_String;                     \
    (_v).value.stringValue.UTF8Characters = (_val);       \
    (_v).value.stringValue.UTF8Length = (uint32_t)(_len); \
  } while (0)

#define OBJECT_TO_NPVARIANT(_val, _v) \
  do {                                \
    (_v).type = NPVariantType_Object; \
    (_v).value.objectValue = (_val);  \
  } while (0)

/* An interned method or property name, a string or an integer; equal names
 * give the same identifier, so identifiers compare by identity. */
typedef void* NPIdentifier;

NPIdentifier NPN_GetStringIdentifier(const NPUTF8* name);
void NPN_GetStringIdentifiers(const NPUTF8** names, int32_t nameCount, NPIdentifier* identifiers);
NPIdentifier NPN_GetIntIdentifier(int32_t intid);
bool NPN_IdentifierIsString(NPIdentifier identifier);
/* The caller frees the answer with NPN_MemFree. */
NPUTF8* NPN_UTF8FromIdentifier(NPIdentifier identifier);
int32_t NPN_IntFromIdentifier(NPIdentifier identifier);

/* The entries of a class table. */
typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args,
                                           uint32_t argCount, NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name,
                                         const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPEnumerationFunctionPtr)(NPObject* npobj, NPIdentifier** value, uint32_t* count);
typedef bool (*NPConstructFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                       NPVariant* result);

/* How the browser drives one kind of script object. enumerate is read only
 * when structVersion is NP_CLASS_STRUCT_VERSION_ENUM or later, construct only
 * from NP_CLASS_STRUCT_VERSION_CTOR. */
struct NPClass {
  uint32_t structVersion;
  NPAllocateFunctionPtr allocate;
  NPDeallocateFunctionPtr deallocate;
  NPInvalidateFunctionPtr invalidate;
  NPHasMethodFunctionPtr hasMethod;
  NPInvokeFunctionPtr invoke;
  NPInvokeDefaultFunctionPtr invokeDefault;
  NPHasPropertyFunctionPtr hasProperty;
  NPGetPropertyFunctionPtr getProperty;
  NPSetPropertyFunctionPtr setProperty;
  NPRemovePropertyFunctionPtr removeProperty;
  NPEnumerationFunctionPtr enumerate;
  NPConstructFunctionPtr construct;
};

#define NP_CLASS_STRUCT_VERSION 3
#define NP_CLASS_STRUCT_VERSION_ENUM 2
#define NP_CLASS_STRUCT_VERSION_CTOR 3

#define NP_CLASS_STRUCT_VERSION_HAS_ENUM(npclass) \
  ((npclass)->structVersion >= NP_CLASS_STRUCT_VERSION_ENUM)
#define NP_CLASS_STRUCT_VERSION_HAS_CTOR(npclass) \
  ((npclass)->structVersion >= NP_CLASS_STRUCT_VERSION_CTOR)

/* A script object as the browser sees it. Kinds extend it at its start. */
struct NPObject {
  NPClass* _class;
  uint32_t referenceCount;
};

/* Allocates through aClass->allocate (or the browser's own allocation when
 * that is null); the new object has one reference, the caller's. */
NPObject* NPN_CreateObject(NPP npp, NPClass* aClass);
NPObject* NPN_RetainObject(NPObject* npobj);
/* Deallocates the object when its last reference goes. */
void NPN_ReleaseObject(NPObject* npobj);

bool NPN_Invoke(NPP npp, NPObject* npobj, NPIdentifier methodName, const NPVariant* args,
                uint32_t argCount, NPVariant* result);
bool NPN_InvokeDefault(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount,
                       NPVariant* result);
bool NPN_Evaluate(NPP npp, NPObject* npobj, NPString* script, NPVariant* result);
bool NPN_GetProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName, NPVariant* result);
bool NPN_SetProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName, const NPVariant* value);
bool NPN_RemoveProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName);
bool NPN_HasProperty(NPP npp, NPObject* npobj, NPIdentifier propertyName);
bool NPN_HasMethod(NPP npp, NPObject* npobj, NPIdentifier methodName);
bool NPN_Enumerate(NPP npp, NPObject* npobj, NPIdentifier** identifier, uint32_t* count);
bool NPN_Construct(NPP npp, NPObject* npobj, const NPVariant* args, uint32_t argCount,
                   NPVariant* result);
/* Raises message as a script exception for the script call in progress. */
void NPN_SetException(NPObject* npobj, const NPUTF8* message);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* npruntime_h_ */
