// The counted-interface core of the component system: IUnknown, the way an interface
// names its identifier, a reference holder (com::Ptr) and com::Object, which implements
// AddRef/Release/QueryInterface for a list of interfaces so that every object of the
// platform shares one correct, thread-safe implementation.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/win32/types.h"

#define STDMETHODCALLTYPE
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Every interface derives from IUnknown (directly or through its base interface), names
// its base as `Base` and returns its identifier from Iid(). Objects are deleted only by
// their own Release, so the destructor is protected.
struct IUnknown {
    using Base = void;
    static const IID& Iid() { return IID_IUnknown; }
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// Declares an interface `name` deriving from `base` with identifier `iid`.
#define TESVANO_INTERFACE(name, base, iid) \
    struct name : base {                   \
        using Base = base;                 \
        static const IID& Iid() { return iid; }

#define TESVANO_INTERFACE_END \
    }                         \
    ;

namespace com {

// A counted reference. Made from a raw interface it takes its own reference (AddRef);
// Adopt() takes over a reference the caller already owns (a fresh object, an out
// parameter). Query() asks an object for another interface: an empty object or a
// refused query gives an empty holder.
template <class T>
class Ptr {
  public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    explicit Ptr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    Ptr(const Ptr& o) : Ptr(o.p_) {}
    Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ptr(const Ptr<U>& o) : Ptr(static_cast<T*>(o.get())) {}
    ~Ptr() { reset(); }

    Ptr& operator=(const Ptr& o) {
        Ptr tmp(o);
        swap(tmp);
        return *this;
    }
    Ptr& operator=(Ptr&& o) noexcept {
        Ptr tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    static Ptr Adopt(T* p) {
        Ptr r;
        r.p_ = p;
        return r;
    }
    template <class U>
    static Ptr Query(U* obj) {
        Ptr r;
        if (obj) {
            void* out = nullptr;
            if (SUCCEEDED(obj->QueryInterface(T::Iid(), &out))) r.p_ = static_cast<T*>(out);
        }
        return r;
    }
    template <class U>
    static Ptr Query(const Ptr<U>& obj) {
        return Query(obj.get());
    }

    // Empties the holder before dropping the reference, so that a Release that re-enters
    // the owner never sees a dangling pointer.
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: empties the holder and hands out its slot.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // Gives the reference to the caller (for filling an out parameter).
    T* detach() { return std::exchange(p_, nullptr); }
    void swap(Ptr& o) noexcept { std::swap(p_, o.p_); }

    friend bool operator==(const Ptr& a, const Ptr& b) { return a.p_ == b.p_; }
    friend bool operator==(const Ptr& a, std::nullptr_t) { return a.p_ == nullptr; }

  private:
    T* p_ = nullptr;
};

namespace detail {
template <class I>
bool IidMatches(REFIID riid) {
    if (riid == I::Iid()) return true;
    if constexpr (!std::is_void_v<typename I::Base>) return IidMatches<typename I::Base>(riid);
    return false;
}
template <class Self, class First, class... Rest>
void* FindInterface(Self* self, REFIID riid) {
    if (IidMatches<First>(riid)) return static_cast<First*>(self);
    if constexpr (sizeof...(Rest) > 0) return FindInterface<Self, Rest...>(self, riid);
    return nullptr;
}
}  // namespace detail

// Implements IUnknown for the listed interfaces (and their base interfaces). The count
// starts at 1, owned by whoever wrote `new`; use com::Make to get it in a holder.
// Derived classes may answer further identifiers by overriding QueryOther.
template <class First, class... Rest>
class Object : public First, public Rest... {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        void* found = (riid == IID_IUnknown)
                          ? static_cast<IUnknown*>(static_cast<First*>(this))
                          : detail::FindInterface<Object, First, Rest...>(this, riid);
        if (!found) found = QueryOther(riid);
        if (!found) return E_NOINTERFACE;
        AddRef();
        *ppv = found;
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }
    IUnknown* AsUnknown() { return static_cast<First*>(this); }

  protected:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object() override = default;
    // Further interfaces, not in the list (e.g. an inner object's); no AddRef here.
    virtual void* QueryOther(REFIID) { return nullptr; }

  private:
    std::atomic<ULONG> refs_{1};
};

// Creates an Object-derived T and returns it in a holder that owns the first reference.
template <class T, class... Args>
Ptr<T> Make(Args&&... args) {
    return Ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// Fills an interface out parameter from a holder (the caller gets its own reference).
template <class I, class T>
HRESULT CopyOut(const Ptr<T>& from, I** out) {
    if (!out) return E_POINTER;
    *out = from.get();
    if (*out) (*out)->AddRef();
    return *out ? S_OK : E_FAIL;
}

}  // namespace com
