// Conversions through the engine's own graph build (the one the window and graph-convert
// use), for the framework's tests on files shaped like users' own: clips made with the
// ffmpeg tool in the test's own folder, converted to AVI, the result read with ffprobe.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codecs/compressor_devices.h"
#include "engine/conversion_graph.h"
#include "platform/win32/codepage.h"
#include "position_build_host.h"
#include "tests/support/ffprobe.h"
#include "tests/support/test_folder.h"

namespace enginerun {

namespace fs = std::filesystem;

inline std::string Shell(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

// A folder of the running test's own, removed afterwards.
using TestDir = support::TestFolder;

// Runs the ffmpeg tool with `args` (inputs, filters, codecs) writing `path`.
inline bool MakeClip(const std::string& path, const std::string& args) {
    int rc = 0;
    Shell("ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " " + Quote(path) + " 2>&1",
          &rc);
    return rc == 0 && fs::exists(path);
}

// ffprobe's value of one entry ("stream=sample_aspect_ratio", "format=duration") of the
// first stream selected by `stream` ("v:0"), or of the format.
inline std::string Probe(const std::string& path, const std::string& stream,
                         const std::string& entry, const std::vector<std::string>& options = {}) {
    return ffprobe::Value(path, stream, entry, options);
}

inline long CountFrames(const std::string& path) {
    std::string s = Probe(path, "v:0", "stream=nb_read_frames", {"-count_frames"});
    return s.empty() || s == "N/A" ? -1 : std::atol(s.c_str());
}

// What the build and the run gave.
struct Result {
    BuildFailure failure = BuildFailure::None;
    LONG event = 0;  // EC_COMPLETE, EC_ERRORABORT ...; 0 when it never ended
    LONG width = 0, height = 0;
};

// Builds the window's conversion graph for `source` -> `output` with the compressors at
// the given list positions and runs it without a clock, to its end or, with
// `stopAtSeconds` > 0, until the graph's position reaches that far (then stops it, as
// the window's run loop does; *stoppedAt gets the position read last). `beforeRun` sees
// the built graph before it runs.
inline Result Convert(const std::string& source, const std::string& output, LONG video,
                      LONG audio = 2, bool saveAudio = false, double stopAtSeconds = 0,
                      double* stoppedAt = nullptr,
                      const std::function<void(ConversionGraph&)>& beforeRun = {}) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Result r;
    PositionBuildHost host(video, audio);
    {
        ConversionGraph g;
        ConversionRequest request;
        request.sourcePath = win32::Utf8ToGbk(source);
        request.outputPath = win32::Utf8ToGbk(output);
        request.saveAudio = saveAudio;
        request.suppressDurationWarning = true;
        r.failure = BuildConversionGraph(request, host, g);
        r.width = host.width;
        r.height = host.height;
        if (r.failure != BuildFailure::None) return r;
        if (beforeRun) beforeRun(g);
        if (FAILED(g.mediaControl->Run())) return r;
        // Bounded so that a hang fails the test instead of the whole run.
        const int waits = stopAtSeconds > 0 ? 60000 : 6000;
        for (int i = 0; i < waits && r.event == 0; ++i) {
            g.mediaEvent->WaitForCompletion(stopAtSeconds > 0 ? 10 : 100, &r.event);
            if (stopAtSeconds <= 0 || r.event != 0) continue;
            LONGLONG position = 0;
            g.mediaSeeking->GetCurrentPosition(&position);
            if (stoppedAt) *stoppedAt = position * 1e-7;
            if (position * 1e-7 >= stopAtSeconds) break;
        }
        g.mediaControl->Stop();
    }
    return r;
}

}  // namespace enginerun
