// Building and running the conversion graph in a test exactly as the window does: a
// host that records what the build reports and creates the compressors at list positions
// with the catalogue's own walk, the request from UTF-8 paths, and a run that waits on
// the graph in 100 ms steps and samples the position after each wait, as the window's
// run loop does. The media framework's tests use it too, so they exercise the engine's
// build and not a second one.
#pragma once

#include <string>
#include <vector>

#include "codecs/compressor_devices.h"
#include "engine/conversion_graph.h"
#include "platform/win32/codepage.h"

namespace conversion_test {

class RecordingHost final : public ConversionBuildHost {
  public:
    RecordingHost(LONG video, LONG audio) : videoPosition(video), audioPosition(audio) {}
    ~RecordingHost() {
        Drop(audio);
        Drop(video);
    }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    void StopPreview() override { calls += "stop;"; }
    IBaseFilter* RecreateVideoCompressor() override {
        calls += "video;";
        Drop(video);
        CreateCompressorAt(CompressorKind::Video, videoPosition, &video);
        return video;
    }
    IBaseFilter* RecreateAudioCompressor() override {
        calls += "audio;";
        Drop(audio);
        CreateCompressorAt(CompressorKind::Audio, audioPosition, &audio);
        return audio;
    }
    void ShowResolution(LONG h, LONG w) override {
        height = h;
        width = w;
    }
    void ShowDuration(ULONG s) override { seconds = s; }
    void ShowAudioResult(AudioResult r) override { audioResult = r; }
    void Tell(Notice n) override { calls += n == Notice::NoDuration ? "noduration;" : "noclock;"; }

    LONG videoPosition, audioPosition;
    IBaseFilter* video = nullptr;
    IBaseFilter* audio = nullptr;
    std::string calls;
    LONG height = -1, width = -1;
    ULONG seconds = 0;
    AudioResult audioResult = AudioResult::NotWanted;

  private:
    static void Drop(IBaseFilter*& f) {
        if (IBaseFilter* p = f) {
            f = nullptr;
            p->Release();
        }
    }
};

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
