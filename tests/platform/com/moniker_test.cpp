// Property bags, device monikers and the moniker enumerator.
#include "platform/com/moniker.h"

#include <gtest/gtest.h>

namespace {

// Drives the three classes through their COM interfaces: values set on a bag come back as
// VARIANTs, a moniker returns its bag as storage and runs its factory for objects, and an
// enumerator walks a vector of monikers. Strings and raw interface pointers handed out belong to
// the caller, so the tests free or release each one. Order matters within a test, because the
// VARIANT, the result array and the enumerator's position are reused from step to step.
TEST(PropertyBag, ReadGivesCopiesAndReportsMissingOrMismatchedValues) {
    auto bag = com::Make<com::PropertyBag>();
    bag->SetString(u"FriendlyName", u"MPEG-4");
    bag->SetInt(u"Merit", 7);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    ASSERT_EQ(bag->Read(u"FriendlyName", &v, nullptr), S_OK);
    EXPECT_EQ(std::u16string(v.bstrVal), u"MPEG-4");
    SysFreeString(v.bstrVal);  // the reader owns the string
    // VariantInit frees nothing, so the string had to go first. VT_EMPTY on entry accepts the
    // stored type, which is why Merit arrives as VT_I4.
    VariantInit(&v);
    ASSERT_EQ(bag->Read(u"Merit", &v, nullptr), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 7);
    VariantInit(&v);
    EXPECT_EQ(bag->Read(u"CLSID", &v, nullptr), E_INVALIDARG);
    // A type set on entry is a demand: the stored integer is refused, not converted to text.
    v.vt = VT_BSTR;
    EXPECT_EQ(bag->Read(u"Merit", &v, nullptr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(bag->Read(nullptr, &v, nullptr), E_POINTER);
}

TEST(DeviceMoniker, BindsStorageAndObject) {
    auto bag = com::Make<com::PropertyBag>();
    bag->SetString(u"FriendlyName", u"dev");
    int made = 0;
    auto m = com::Make<com::DeviceMoniker>(
        bag,
        [&made](REFIID riid, void** ppv) {
            // The reference added by QueryInterface keeps the object alive once b goes out of
            // scope.
            ++made;
            auto b = com::Make<com::PropertyBag>();  // any object will do
            return b->QueryInterface(riid, ppv);
        },
        u"@device:test");
    com::Ptr<IPropertyBag> storage;
    ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, storage.put_void()), S_OK);
    EXPECT_EQ(static_cast<IPropertyBag*>(storage.get()), static_cast<IPropertyBag*>(bag.get()));
    com::Ptr<IUnknown> obj, obj2;
    ASSERT_EQ(m->BindToObject(nullptr, nullptr, IID_IUnknown, obj.put_void()), S_OK);
    ASSERT_EQ(m->BindToObject(nullptr, nullptr, IID_IUnknown, obj2.put_void()), S_OK);
    EXPECT_NE(obj.get(), obj2.get());  // every bind makes a fresh object
    EXPECT_EQ(made, 2);
    LPOLESTR name = nullptr;
    ASSERT_EQ(m->GetDisplayName(nullptr, nullptr, &name), S_OK);
    EXPECT_EQ(std::u16string(name), u"@device:test");
    CoTaskMemFree(name);
}

TEST(MonikerEnum, NextResetSkipAndClone) {
    std::vector<com::Ptr<IMoniker>> items;
    for (int i = 0; i < 3; ++i)
        items.push_back(com::Ptr<IMoniker>(
            com::Make<com::DeviceMoniker>(nullptr, nullptr, std::u16string(1, u'a' + i)).get()));
    auto e = com::Make<com::MonikerEnum>(items);
    IMoniker* got[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(e->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0], items[0].get());
    got[0]->Release();
    com::Ptr<IEnumMoniker> clone;
    ASSERT_EQ(e->Clone(clone.put()), S_OK);
    // One of three items is already taken, so asking for 3 gives 2 and S_FALSE, and just two
    // pointers need releasing.
    ASSERT_EQ(e->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    got[0]->Release();
    got[1]->Release();
    EXPECT_EQ(e->Next(1, got, nullptr), S_FALSE);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);  // the clone kept its own position
    EXPECT_EQ(got[0], items[1].get());
    got[0]->Release();
    e->Reset();
    EXPECT_EQ(e->Skip(4), S_FALSE);
    // Puts the position back at the start, wherever the short skip left it.
    e->Reset();
    EXPECT_EQ(e->Skip(2), S_OK);
    ASSERT_EQ(e->Next(1, got, nullptr), S_OK);
    EXPECT_EQ(got[0], items[2].get());
    got[0]->Release();
}

}  // namespace
