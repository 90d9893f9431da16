/*
 * Checks who owns what in media type records and interface pointers. The record tests follow the
 * format block and the attached object through allocation, clearing and destruction. The slot and
 * holder tests follow one object through assignment and queries. Both groups use Counted, whose
 * destructor lowers an outside counter, so a zero proves that the last reference is gone.
 */
#include "engine/media_type_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/interface_holder.h"

namespace {

// An object that counts its references and notes what a holder shows while it dies.
class Counted final : public com::Object<IUnknown> {
  public:
    explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
    ~Counted() override { --*alive_; }

  private:
    // Belongs to the test and must outlive the object, which writes to it on destruction.
    int* alive_;
};

TEST(MediaTypeRecord, StartsEmptyWithFixedOneByteSamples) {
    MediaTypeRecord mt;
    EXPECT_EQ(mt.majortype, GUID_NULL);
    EXPECT_EQ(mt.subtype, GUID_NULL);
    EXPECT_EQ(mt.formattype, GUID_NULL);
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.bTemporalCompression, FALSE);
    EXPECT_EQ(mt.lSampleSize, 1u);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
}

// Zero only switches the flag: after 800 and then 0, the size still reads 800.
TEST(MediaTypeRecord, SampleSizeZeroMakesSamplesVariableAndKeepsTheSize) {
    MediaTypeRecord mt;
    mt.SetSampleSize(800);
    EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
    EXPECT_EQ(mt.lSampleSize, 800u);
    mt.SetSampleSize(0);
    EXPECT_EQ(mt.bFixedSizeSamples, FALSE);
    EXPECT_EQ(mt.lSampleSize, 800u);
}

// Asking for 18 bytes twice returns the same block, so its contents survive; 88 bytes replace it
// and update both fields.
TEST(MediaTypeRecord, AFormatBlockOfTheSameSizeKeepsBlockAndContents) {
    MediaTypeRecord mt;
    BYTE* block = mt.AllocFormatBuffer(18);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, 18);
    EXPECT_EQ(mt.AllocFormatBuffer(18), block);
    EXPECT_EQ(block[17], 0xAB);
    BYTE* larger = mt.AllocFormatBuffer(88);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(mt.pbFormat, larger);
    EXPECT_EQ(mt.cbFormat, 88u);
}

TEST(ClearMediaType, FreesTheBlockAndDropsTheObjectButKeepsTheRecord) {
    int alive = 0;
    MediaTypeRecord mt;
    mt.SetMajorType(MEDIATYPE_Audio);
    mt.AllocFormatBuffer(18);
    // The record takes over the reference from `new`, so clearing must release it.
    mt.pUnk = new Counted(&alive);
    ClearMediaType(mt);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(mt.pUnk, nullptr);
    EXPECT_EQ(mt.cbFormat, 0u);
    EXPECT_EQ(mt.pbFormat, nullptr);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    ClearMediaType(mt);  // clearing twice is harmless
}

TEST(DestroyMediaType, FreesAFrameworkRecordWithWhatItOwns) {
    int alive = 0;
    DestroyMediaType(nullptr);
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *mt = AM_MEDIA_TYPE{};
    // Block and record both come from CoTaskMemAlloc, matching what DestroyMediaType frees.
    mt->cbFormat = 88;
    mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(88));
    mt->pUnk = new Counted(&alive);
    DestroyMediaType(mt);
    EXPECT_EQ(alive, 0);
}

TEST(AssignInterface, TakesTheNewReferenceBeforeDroppingTheOld) {
    int alive = 0;
    IUnknown* slot = nullptr;
    IUnknown* a = new Counted(&alive);
    EXPECT_EQ(AssignInterface(&slot, a), a);
    a->Release();  // the slot's reference keeps it
    EXPECT_EQ(alive, 1);
    // Releasing the old content first would destroy the object here, since the slot has its only
    // reference.
    EXPECT_EQ(AssignInterface(&slot, slot), a);  // its own content
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(AssignInterface<IUnknown>(&slot, nullptr), nullptr);
    EXPECT_EQ(alive, 0);
}

TEST(InterfaceHolder, QueriesTakeAndDropReferences) {
    int alive = 0;
    {
        IUnknown* raw = new Counted(&alive);
        InterfaceHolder<IUnknown> held(raw);
        // From here the holder's own reference keeps the object alive.
        raw->Release();
        EXPECT_EQ(alive, 1);
        auto empty = InterfaceHolder<IPin>::Query(static_cast<IUnknown*>(nullptr));
        EXPECT_FALSE(empty);
        // Counted offers no IPin, so the query yields an empty holder.
        auto refused = InterfaceHolder<IPin>::Query(held);
        EXPECT_FALSE(refused);
        auto again = InterfaceHolder<IUnknown>::Query(held);
        EXPECT_EQ(again.get(), held.get());
        held.Empty();
        EXPECT_FALSE(held);
        EXPECT_EQ(alive, 1);  // `again` still holds it
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
