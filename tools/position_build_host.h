// The window's part of the conversion build without a window, for graph-convert and the
// tests: the compressors are made at list positions by the catalogue's own walk (the one
// the window's lists show), and what the build reports is kept for the caller to read.
#pragma once

#include <string>

#include "engine/conversion_graph.h"
#include "platform/com/unknown.h"

class PositionBuildHost final : public ConversionBuildHost {
  public:
    // Compressors at these positions of the video and audio lists.
    PositionBuildHost(LONG videoPosition, LONG audioPosition);
    PositionBuildHost(const PositionBuildHost&) = delete;
    PositionBuildHost& operator=(const PositionBuildHost&) = delete;

    void StopPreview() override;
    // The host keeps its reference to each compressor until the next one or its end.
    IBaseFilter* RecreateVideoCompressor() override;
    IBaseFilter* RecreateAudioCompressor() override;
    void ShowResolution(LONG h, LONG w) override;
    void ShowDuration(ULONG s) override;
    void ShowAudioResult(AudioResult result) override;
    void Tell(Notice notice) override;

    // What the build asked and told, in order: "stop;", "video;", "audio;",
    // "noduration;", "noclock;".
    std::string calls;
    LONG height = 0, width = 0;
    ULONG seconds = 0;
    AudioResult audioResult = AudioResult::NotWanted;

  private:
    LONG videoPosition_, audioPosition_;
    com::Ptr<IBaseFilter> video_, audio_;
};
