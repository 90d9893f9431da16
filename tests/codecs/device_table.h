// A system device enumerator of the test's own, put in the class table in place of the
// framework's: each compressor category fails, is empty, or holds the devices the test
// describes, some of which fail the tests of the compressor lists.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/dshow/dshow.h"

namespace devtest {

struct Device {
    std::optional<std::u16string> name;   // "FriendlyName"; nullopt: not in the bag
    std::optional<std::u16string> clsid;  // "CLSID"; nullopt: not in the bag
    bool bagFails = false;                // the property bag cannot be opened
    std::optional<CLSID> makes;           // the class binding creates; nullopt: it fails
};

enum class CategoryMode { Fails, Empty, Devices };

struct Category {
    CategoryMode mode = CategoryMode::Devices;
    std::vector<Device> devices;
};

enum class EnumeratorMode { Absent, CreationFails, Present };

struct Machine {
    EnumeratorMode enumerator = EnumeratorMode::Present;
    Category video, audio;
};

// Registers the machine's enumerator for the object's lifetime, then the framework's
// own again.
class ScopedMachine {
  public:
    explicit ScopedMachine(Machine machine);
    ~ScopedMachine();
    ScopedMachine(const ScopedMachine&) = delete;
    ScopedMachine& operator=(const ScopedMachine&) = delete;
};

// A device that passes every test and binds to the compressor of class `clsid`.
Device Good(const char16_t* name, const CLSID& clsid);

// The class of the filter in a slot, or nullopt for an empty slot.
std::optional<CLSID> ClassOf(IBaseFilter* filter);

}  // namespace devtest
