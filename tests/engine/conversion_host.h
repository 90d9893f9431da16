// Building and running the conversion graph in a test exactly as the window does: the
// host of graph-convert, which records what the build reports and creates the compressors
// at list positions with the catalogue's own walk, the request from UTF-8 paths, and a
// run that waits on the graph in 100 ms steps and samples the position after each wait,
// as the window's run loop does. The media framework's tests use it too, so they exercise the
// engine's build and not a second one.
#pragma once

#include <string>
#include <vector>

#include "codecs/compressor_devices.h"
#include "engine/conversion_graph.h"
#include "platform/win32/codepage.h"
#include "position_build_host.h"

namespace conversion_test {

// The build's host of graph-convert: compressors at list positions, the reports kept.
using RecordingHost = PositionBuildHost;

// The window's request for two UTF-8 paths (the build takes code page 936).
inline ConversionRequest Request(const std::string& source, const std::string& output,
                                 bool saveAudio) {
    ConversionRequest r;
    r.sourcePath = win32::Utf8ToGbk(source);
    r.outputPath = win32::Utf8ToGbk(output);
    r.saveAudio = saveAudio;
    return r;
}

// One component apartment for the test's thread, as the window's initialisation makes.
struct Apartment {
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
};

struct RunResult {
    HRESULT run = E_FAIL;
    LONG event = 0;                   // 0 when stopped or given up before the end
    std::vector<LONGLONG> positions;  // after each wait
};

// Runs `g` until it reports its end, or until the position has reached `stopAt` (then
// stops it like a stop request; a negative time never), giving up after `limitSeconds`
// of 100 ms waits; stops the graph in every case.
inline RunResult RunGraph(ConversionGraph& g, LONGLONG stopAt = -1, int limitSeconds = 120) {
    RunResult r;
    r.run = g.mediaControl->Run();
    if (FAILED(r.run)) return r;
    for (int waits = 0; waits < limitSeconds * 10; ++waits) {
        LONG code = 0;
        g.mediaEvent->WaitForCompletion(100, &code);
        LONGLONG position = -1;
        g.mediaSeeking->GetCurrentPosition(&position);
        r.positions.push_back(position);
        if (code) {
            r.event = code;
            break;
        }
        if (stopAt >= 0 && position >= stopAt) break;
    }
    g.mediaControl->Stop();
    return r;
}

inline bool OnlyRises(const std::vector<LONGLONG>& positions) {
    for (std::size_t i = 1; i < positions.size(); ++i)
        if (positions[i] < positions[i - 1]) return false;
    return true;
}

}  // namespace conversion_test
