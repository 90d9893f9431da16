// The walk over a compressor category of the system device enumerator, without any
// window: which devices a compressor list shows, and the filter of the device at a list
// position. The list and the creation apply the same tests, so position n of a list
// always names the device that creation at n makes.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

enum class CompressorKind { Video, Audio };

// How a walk ended; each caller says the failures in its own words.
enum class DeviceWalk {
    Done,                  // listed, or the device at the position was bound
    NoDeviceEnumerator,    // the system device enumerator could not be created
    NoCategoryEnumerator,  // the category enumerator could not be made
    EmptyCategory,         // the category has no devices
    PositionNotFound,      // fewer listed devices than the position (or a negative one)
    BindFailed,            // the device could not be made into a filter
};

// The category of a kind of compressor.
const CLSID& CompressorCategory(CompressorKind kind);

// The names (code page 936) of the devices a list of `kind` shows, in device order: a
// device counts when its property bag opens and "FriendlyName" reads; an audio device
// also needs a "CLSID" that reads and parses. *status gets the failing status of the
// framework, where there is one.
DeviceWalk ListCompressors(CompressorKind kind, std::vector<std::string>* names,
                           HRESULT* status = nullptr);

// Binds the device at `position` among the listed ones to a filter. *slot is emptied
// first (not released: the caller has released it) and holds the new filter only on
// DeviceWalk::Done.
DeviceWalk CreateCompressorAt(CompressorKind kind, LONG position, IBaseFilter** slot);
