/*
 * Sets up, fills and frees media types, with the destructor and DestroyMediaType both giving up
 * the format block and the object through ClearMediaType.
 */
#include "engine/media_type_record.h"

void ClearMediaType(AM_MEDIA_TYPE& mt) {
    // The size, not the pointer, tells whether there is a block to free; zeroing it makes a second
    // clear do nothing.
    if (mt.cbFormat != 0) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        IUnknown* object = mt.pUnk;
        mt.pUnk = nullptr;
        object->Release();
    }
}

void DestroyMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    ClearMediaType(*mt);
    CoTaskMemFree(mt);
}

MediaTypeRecord::MediaTypeRecord() : AM_MEDIA_TYPE{} {
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    formattype = GUID_NULL;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}

MediaTypeRecord::~MediaTypeRecord() {
    ClearMediaType(*this);
}

void MediaTypeRecord::SetSampleSize(ULONG n) {
    if (n == 0) {
        bFixedSizeSamples = FALSE;
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = n;
}

BYTE* MediaTypeRecord::AllocFormatBuffer(ULONG n) {
    if (n == cbFormat) return pbFormat;
    // The old block is freed only once the new one exists, so a failed allocation leaves the
    // record unchanged.
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(n));
    if (!block) return cbFormat >= n ? pbFormat : nullptr;
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = n;
    return block;
}
