// The conversion build's host for graph-convert and the tests.
#include "position_build_host.h"

#include "codecs/compressor_devices.h"

// Answers the conversion build's calls without a window: compressors are made at two fixed list
// positions, reported figures are stored, and preview, compressor and notice calls each append a
// tag to `calls`, so a caller can check their order afterwards.
PositionBuildHost::PositionBuildHost(LONG videoPosition, LONG audioPosition)
    : videoPosition_(videoPosition), audioPosition_(audioPosition) {}

void PositionBuildHost::StopPreview() {
    calls += "stop;";
}

IBaseFilter* PositionBuildHost::RecreateVideoCompressor() {
    calls += "video;";
    CreateCompressorAt(CompressorKind::Video, videoPosition_, video_.put());
    return video_.get();
}

IBaseFilter* PositionBuildHost::RecreateAudioCompressor() {
    calls += "audio;";
    CreateCompressorAt(CompressorKind::Audio, audioPosition_, audio_.put());
    return audio_.get();
}

void PositionBuildHost::ShowResolution(LONG h, LONG w) {
    height = h;
    width = w;
}

void PositionBuildHost::ShowDuration(ULONG s) {
    seconds = s;
}

void PositionBuildHost::ShowAudioResult(AudioResult result) {
    audioResult = result;
}

void PositionBuildHost::Tell(Notice notice) {
    // Any notice other than NoDuration is logged as "noclock;".
    calls += notice == Notice::NoDuration ? "noduration;" : "noclock;";
}
