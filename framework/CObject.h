// The root of the framework's classes and the run-time class record used
// for type queries and dynamic creation.
#pragma once

#include "platform/base/WinTypes.h"

// Gives each participating class a static record with its name, size, optional creation function
// and a link to its base. The DECLARE macros go in the class body and the matching IMPLEMENT
// macros in one source file, where they define the record and the GetRuntimeClass override.
// IsKindOf starts from that virtual call, so it judges the object's actual class, not the
// pointer's type.
class CObject;

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;  // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* (*m_pfnGetBaseClass)();

    // Null for classes declared without dynamic creation.
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
    static CRuntimeClass classCObject;
    static CRuntimeClass* _GetBaseClass() { return nullptr; }

protected:
    CObject() = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

#define DECLARE_DYNAMIC(name)              \
public:                                    \
    static CRuntimeClass class##name;      \
    static CRuntimeClass* _GetBaseClass(); \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(name) \
    DECLARE_DYNAMIC(name)       \
    static CObject* CreateObject();

#define PELMORA_IMPLEMENT_RUNTIMECLASS(name, base, schema, create)                                                   \
    CRuntimeClass name::class##name = {#name, static_cast<int>(sizeof(name)), schema, create, &name::_GetBaseClass}; \
    CRuntimeClass* name::_GetBaseClass() { return RUNTIME_CLASS(base); }                                             \
    CRuntimeClass* name::GetRuntimeClass() const { return RUNTIME_CLASS(name); }

#define IMPLEMENT_DYNAMIC(name, base) PELMORA_IMPLEMENT_RUNTIMECLASS(name, base, 0xFFFF, nullptr)

// The creation function hands out an object the caller owns.
#define IMPLEMENT_DYNCREATE(name, base)                \
    CObject* name::CreateObject() { return new name; } \
    PELMORA_IMPLEMENT_RUNTIMECLASS(name, base, 0xFFFF, &name::CreateObject)
