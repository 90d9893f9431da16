// Apartment state, the class table and the task allocator.
#include "platform/com/runtime.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// Nesting count and kind of the calling thread's apartment; mode has meaning only while depth is
// above 0.
struct Apartment {
    int depth = 0;
    DWORD mode = 0;
};
thread_local Apartment tApartment;

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const {
        // Bytewise order has no numeric meaning, but it is consistent, which is all the map needs.
        return std::memcmp(&a, &b, sizeof(GUID)) < 0;
    }
};

struct ClassTable {
    std::mutex lock;
    std::map<GUID, com::Factory, GuidLess> classes;
};
ClassTable& Table() {
    // Built on first use, so classes can be registered even from static initializers that run
    // before this file's own.
    static ClassTable table;
    return table;
}

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    // Only this bit decides the kind; other flags are ignored.
    DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (tApartment.depth > 0) {
        // A refused call does not raise the depth, so it must not be paired with CoUninitialize.
        if (tApartment.mode != mode) return RPC_E_CHANGED_MODE;
        ++tApartment.depth;
        return S_FALSE;
    }
    tApartment.depth = 1;
    tApartment.mode = mode;
    return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    // Surplus calls are ignored. At depth 0 the thread may enter an apartment of the other kind.
    if (tApartment.depth > 0) --tApartment.depth;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (tApartment.depth == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    com::Factory factory;
    {
        std::lock_guard<std::mutex> g(Table().lock);
        auto it = Table().classes.find(clsid);
        if (it == Table().classes.end()) return REGDB_E_CLASSNOTREG;
        // Copied, so the factory stays valid if the class is replaced or unregistered once the
        // lock is released.
        factory = it->second;
    }
    // The factory runs outside the lock: creating an object may create others.
    HRESULT hr = factory(riid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
}

LPVOID CoTaskMemAlloc(std::size_t cb) {
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    return std::malloc(cb ? cb : 1);
}
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb) {
    // A size of 0 could make realloc free the block; one byte keeps it alive. On failure the old
    // block remains the caller's.
    return std::realloc(pv, cb ? cb : 1);
}
void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}

namespace com {

void RegisterClass(REFCLSID clsid, Factory factory) {
    std::lock_guard<std::mutex> g(Table().lock);
    Table().classes[clsid] = std::move(factory);
}

void UnregisterClass(REFCLSID clsid) {
    std::lock_guard<std::mutex> g(Table().lock);
    // Removing an unknown class does nothing, and objects already created are not touched.
    Table().classes.erase(clsid);
}

bool IsClassRegistered(REFCLSID clsid) {
    std::lock_guard<std::mutex> g(Table().lock);
    return Table().classes.count(clsid) != 0;
}

bool ThreadInApartment() {
    return tApartment.depth > 0;
}

}  // namespace com
