// Reference counting for stand-in objects: one reference at birth, registry
// entries for the object's life, QueryInterface over a list of identifiers.
#pragma once

#include <initializer_list>
#include <new>
#include <utility>

#include <unknwn.h>

#include "com/live_objects.h"
#include "host/calls.h"
#include "host/host.h"

namespace velmar::com {

// The stand-in's own allocations: null when memory runs out. Kept apart from the
// non-throwing `new` the program uses, so tests can fail one without the other.
template <class T, class... Args>
T* allocate(Args&&... args) {
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <class Interface, Kind kKind>
class RefCounted : public Interface {
public:
    RefCounted() { objectCreated(kKind); }
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() { objectDestroyed(kKind); }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }

    ULONG STDMETHODCALLTYPE Release() override {
        ULONG remaining = --references;
        host::intercept(host::makeCall(host::Op::Release, host::address(static_cast<IUnknown*>(this)),
                                       static_cast<uintptr_t>(kKind), remaining));
        if (remaining == 0) {
            lastReferenceDropped();
            delete this;
        }
        return remaining;
    }

    ULONG references = 1;

protected:
    // Runs before destruction, while the object is still whole.
    virtual void lastReferenceDropped() {}

    HRESULT queryFrom(REFIID riid, void** object, std::initializer_list<const IID*> identifiers) {
        if (object == nullptr) {
            return E_POINTER;
        }
        *object = nullptr;
        if (riid == IID_IUnknown) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        for (const IID* id : identifiers) {
            if (riid == *id) {
                *object = static_cast<Interface*>(this);
                AddRef();
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }
};

}  // namespace velmar::com
