// What the system's own code includes to use the media framework: the component system,
// the framework's interfaces and identifiers, and the registration of its classes
// (done once, before main, by any program that includes this header).
#pragma once

#include "platform/com/com.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/interfaces.h"

namespace dshow {
// Registers the framework's classes (filter graph, capture graph builder, sample
// grabber, system device enumerator, media detector) in the class table. Idempotent.
bool RegisterClasses();
namespace detail {
inline const bool kClassesRegistered = RegisterClasses();
}
}  // namespace dshow

// Frees what a media type owns (format block, object) and leaves it empty.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a media type from the task allocator together with what it owns.
void DeleteMediaType(AM_MEDIA_TYPE* mt);
