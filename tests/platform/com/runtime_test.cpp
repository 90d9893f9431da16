// Apartments, the class table, the task allocator and GUID text.
#include "platform/com/runtime.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/com/guid_text.h"

namespace {

// Exercises apartments, class creation, task memory and GUID text. CoCreateInstance succeeds only
// when the thread is in an apartment and the class is registered, so the creation test goes
// through those states in order and undoes both at the end. Apartment state is kept per thread,
// and successful initialise calls are balanced by CoUninitialize. The same CLSID serves creation
// and text conversion; its varied bytes would expose a swapped field.
constexpr CLSID CLSID_Thing = {
    0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr IID IID_IThing = {0xAAAA0000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
TESVANO_INTERFACE(IThing, IUnknown, IID_IThing)
virtual int Value() = 0;
TESVANO_INTERFACE_END
class Thing : public com::Object<IThing> {
  public:
    int Value() override { return 42; }
};

TEST(Apartment, InitialiseCountsAndRefusesTheOtherMode) {
    // A fresh thread starts outside any apartment, whatever the test runner's own thread has done.
    std::thread([] {
        EXPECT_FALSE(com::ThreadInApartment());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // A refused call adds nothing to the count. The two successes, S_OK and S_FALSE, make it
        // 2, so the first CoUninitialize leaves 1 and the second leaves the apartment.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_TRUE(com::ThreadInApartment());
        CoUninitialize();
        EXPECT_FALSE(com::ThreadInApartment());
    }).join();
}

TEST(Apartment, StateIsPerThread) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    std::thread([] { EXPECT_FALSE(com::ThreadInApartment()); }).join();
    CoUninitialize();
}

TEST(CoCreate, CreatesRegisteredClassesAndReportsTheRest) {
    com::RegisterClass(CLSID_Thing, com::CreateAndQuery<Thing>);
    // A non-null start value proves that the failing call itself writes null.
    void* out = reinterpret_cast<void*>(1);
    // Outside an apartment creation is refused.
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IThing, &out),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(out, nullptr);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IThing, &out), S_OK);
    // Adopt takes over the reference that CoCreateInstance returned; a holder that added its own
    // would leave the object alive for good.
    auto thing = com::Ptr<IThing>::Adopt(static_cast<IThing*>(out));
    EXPECT_EQ(thing->Value(), 42);
    const IID wrong = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // The class is found but lacks this interface. out still held the earlier pointer, so the null
    // check below shows it was overwritten.
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, wrong, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(wrong, nullptr, CLSCTX_INPROC_SERVER, IID_IThing, &out),
              REGDB_E_CLASSNOTREG);
    // A non-null outer object asks for aggregation, which this class refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, thing.get(), CLSCTX_ALL, IID_IThing, &out),
              CLASS_E_NOAGGREGATION);
    com::UnregisterClass(CLSID_Thing);
    EXPECT_EQ(CoCreateInstance(CLSID_Thing, nullptr, CLSCTX_ALL, IID_IThing, &out),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
}

TEST(TaskMem, AllocatesWritableBlocksAndFreesNull) {
    auto* p = static_cast<unsigned char*>(CoTaskMemAlloc(88));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 88; ++i) p[i] = static_cast<unsigned char>(i);
    // Growing may move the block, so the returned pointer replaces the old one. The first 88 bytes
    // must survive, hence the check on the last of them.
    p = static_cast<unsigned char*>(CoTaskMemRealloc(p, 200));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[87], 87);
    CoTaskMemFree(p);
    CoTaskMemFree(nullptr);
}

TEST(GuidText, RoundTripsAndRejectsMalformedText) {
    // 32 hex digits, 4 hyphens and 2 braces make 38 characters, and the terminator makes 39. A
    // buffer of 38 is therefore refused with 0.
    OLECHAR buf[39];
    ASSERT_EQ(StringFromGUID2(CLSID_Thing, buf, 39), 39);
    EXPECT_EQ(std::u16string(buf), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
    EXPECT_EQ(StringFromGUID2(CLSID_Thing, buf, 38), 0);
    CLSID back{};
    // Lower-case digits parse too, although the output is upper case.
    ASSERT_EQ(CLSIDFromString(u"{12345678-9abc-def0-0123-456789abcdef}", &back), S_OK);
    EXPECT_EQ(back, CLSID_Thing);
    const char16_t* bad[] = {u"",
                             u"12345678-9ABC-DEF0-0123-456789ABCDEF",
                             u"{12345678-9ABC-DEF0-0123-456789ABCDEF",
                             u"{12345678-9ABC-DEF0-0123-456789ABCDEF}x",
                             u"{1234567G-9ABC-DEF0-0123-456789ABCDEF}",
                             u"{12345678+9ABC-DEF0-0123-456789ABCDEF}",
                             u"{12345678-9ABC-DEF0-0123-456789ABCDE}"};
    for (const char16_t* text : bad) {
        // Starting from a real value shows that a failed parse clears the result. The same text
        // gives a different error code from each of the two parsers.
        CLSID out = CLSID_Thing;
        EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING);
        EXPECT_EQ(out, GUID_NULL);
        IID iid{};
        EXPECT_EQ(IIDFromString(text, &iid), E_INVALIDARG);
    }
}

}  // namespace
