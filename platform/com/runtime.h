// The component runtime: per-thread apartment state, object creation over a class
// table, and the task allocator that every media type format block comes from.
#pragma once

#include <functional>

#include "platform/com/unknown.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Enters an apartment on the calling thread: S_OK the first time, S_FALSE when the
// thread is already in an apartment of that kind, RPC_E_CHANGED_MODE for the other kind.
// Each successful call is balanced by one CoUninitialize.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// Creates an object of a registered class. The calling thread must be in an apartment
// (CO_E_NOTINITIALIZED otherwise); aggregation is not offered (CLASS_E_NOAGGREGATION);
// an unknown class gives REGDB_E_CLASSNOTREG. *ppv is always written.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         LPVOID* ppv);

// The task allocator. CoTaskMemFree(nullptr) does nothing.
LPVOID CoTaskMemAlloc(std::size_t cb);
LPVOID CoTaskMemRealloc(LPVOID pv, std::size_t cb);
void CoTaskMemFree(LPVOID pv);

namespace com {

// A class factory: creates one object and answers the asked interface, with the
// semantics of CoCreateInstance's last two arguments.
using Factory = std::function<HRESULT(REFIID riid, void** ppv)>;

// The process-wide class table. Registering a class again replaces its factory.
void RegisterClass(REFCLSID clsid, Factory factory);
void UnregisterClass(REFCLSID clsid);
bool IsClassRegistered(REFCLSID clsid);

// Whether the calling thread is inside an apartment.
bool ThreadInApartment();

// Creates T (an Object-derived class with a default constructor) and queries `riid`:
// the usual body of a factory.
template <class T>
HRESULT CreateAndQuery(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    Ptr<T> obj = Make<T>();
    return obj->QueryInterface(riid, ppv);
}

}  // namespace com
