// Holders for the counted interfaces that a conversion keeps, so that every reference
// is dropped on every path, and AssignInterface for plain interface slots.
#pragma once

#include "platform/dshow/dshow.h"

// Takes a reference on the new interface first, then drops the one in the slot, so that
// assigning a slot its own content is safe. Returns the new interface.
template <class T>
T* AssignInterface(T** slot, T* next) {
    if (next) next->AddRef();
    if (*slot) (*slot)->Release();
    *slot = next;
    return next;
}

template <class T>
class InterfaceHolder {
  public:
    InterfaceHolder() = default;
    // Made from an interface: the holder takes its own reference.
    explicit InterfaceHolder(T* p) { AssignInterface(&p_, p); }
    // Made by query: asks `object` for T. An empty object or a refused query leaves
    // the holder empty.
    template <class U>
    static InterfaceHolder Query(U* object) {
        InterfaceHolder h;
        if (object) {
            void* out = nullptr;
            if (SUCCEEDED(object->QueryInterface(T::Iid(), &out))) h.p_ = static_cast<T*>(out);
        }
        return h;
    }
    template <class U>
    static InterfaceHolder Query(const InterfaceHolder<U>& object) {
        return Query(object.get());
    }
    ~InterfaceHolder() { Empty(); }
    InterfaceHolder(const InterfaceHolder&) = delete;
    InterfaceHolder& operator=(const InterfaceHolder&) = delete;
    InterfaceHolder(InterfaceHolder&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    InterfaceHolder& operator=(InterfaceHolder&& o) noexcept {
        if (this != &o) {
            Empty();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }

    // Clears the holder before dropping the reference, so that code run by the last
    // Release never finds the holder pointing at a dying object.
    void Empty() {
        T* p = p_;
        p_ = nullptr;
        if (p) p->Release();
    }
    // An out slot for a call that hands over a reference: the holder is emptied first
    // and adopts what the call writes.
    T** Out() {
        Empty();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};
