/*
 * Holds one power request from construction to the first Release; the null handle then makes the
 * destructor's call do nothing.
 */
#include "monitor/sleep_inhibitor.h"

SleepInhibitor::SleepInhibitor() : request_(PowerCreateRequest("转换视频")) {
    if (request_) PowerSetRequest(request_, PowerRequestSystemRequired);
}

SleepInhibitor::~SleepInhibitor() {
    Release();
}

void SleepInhibitor::Release() {
    if (!request_) return;
    PowerClearRequest(request_, PowerRequestSystemRequired);
    CloseHandle(request_);
    request_ = nullptr;
}
