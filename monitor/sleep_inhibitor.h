// Keeps the machine from suspending while a conversion runs, so that an unattended
// conversion is not cut off half-way. Where the system cannot be asked (no system bus),
// it holds nothing and says nothing.
#pragma once

#include "platform/win32/power.h"

class SleepInhibitor {
  public:
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Lets the machine sleep again; also done by destruction.
    void Release();

  private:
    HANDLE request_ = nullptr;
};
