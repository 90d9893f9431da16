// The media type record: an AM_MEDIA_TYPE that the program owns, with its format block
// from the task allocator, and the two ways of freeing media types.
#pragma once

#include "platform/dshow/dshow.h"

// Frees the record's format block and drops its object; the record itself stays and
// can be filled again. For records the program owns, such as the one that
// ConnectionMediaType fills.
void ClearMediaType(AM_MEDIA_TYPE& mt);

// Clears a record that the framework allocated (one from IEnumMediaTypes::Next) and
// frees the record itself. An empty argument does nothing.
void DestroyMediaType(AM_MEDIA_TYPE* mt);

class MediaTypeRecord : public AM_MEDIA_TYPE {
  public:
    MediaTypeRecord();
    ~MediaTypeRecord();
    // Records are never copied: the format block has one owner.
    MediaTypeRecord(const MediaTypeRecord&) = delete;
    MediaTypeRecord& operator=(const MediaTypeRecord&) = delete;

    void SetMajorType(const GUID& type) { majortype = type; }
    void SetSubtype(const GUID& type) { subtype = type; }
    void SetFormatType(const GUID& type) { formattype = type; }
    // 0 makes the samples of variable size (the size is left as it was); any other n
    // makes them fixed-size with sample size n.
    void SetSampleSize(ULONG n);
    // Gives the record a format block of n bytes and returns it. The block of the same
    // size is kept as it is; a new block's contents are not initialised. When the
    // allocation fails the old block is returned if it is large enough, else nothing.
    BYTE* AllocFormatBuffer(ULONG n);
};
