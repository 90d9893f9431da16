// The conversion graph: the media objects of one conversion, built from the source and
// output paths and the two compressors in the order the window's handler needs, and
// released in reverse order of acquisition (the members are declared in that order, so
// destruction alone releases them correctly).
#pragma once

#include <string>

#include "engine/interface_holder.h"
#include "engine/media_type_record.h"

struct ConversionGraph {
    InterfaceHolder<IGraphBuilder> graph;
    InterfaceHolder<ICaptureGraphBuilder> captureBuilder;
    InterfaceHolder<IBaseFilter> sourceFilter;
    InterfaceHolder<IBaseFilter> videoGrabberFilter;
    InterfaceHolder<ISampleGrabber> videoGrabber;
    MediaTypeRecord videoGrabberType;
    InterfaceHolder<IBaseFilter> mux;
    InterfaceHolder<IFileSinkFilter> fileSink;
    // The video path's pins, taken once the filters are in the graph.
    InterfaceHolder<IPin> sourceOut;
    InterfaceHolder<IPin> videoGrabberIn;
    InterfaceHolder<IPin> videoGrabberOut;
    InterfaceHolder<IPin> videoCompressorIn;
    InterfaceHolder<IPin> videoCompressorOut;
    InterfaceHolder<IPin> muxVideoIn;
    InterfaceHolder<IMediaControl> mediaControl;
    InterfaceHolder<IMediaSeeking> mediaSeeking;
    InterfaceHolder<IMediaEvent> mediaEvent;
    InterfaceHolder<IMediaFilter> mediaFilter;
    InterfaceHolder<IConfigInterleaving> interleaving;
    REFERENCE_TIME totalDuration = 0;
};

// What the build asks of whoever runs it: the window (the conversion handler) or a tool.
class ConversionBuildHost {
  public:
    enum class AudioResult { Connected, NotFound, NotWanted };
    enum class Notice { NoSyncSourceRemoval, NoDuration };

    // Stops and closes any preview of the files.
    virtual void StopPreview() = 0;
    // Releases and empties the video (audio) compressor slot, creates the compressor
    // anew from the current choice, and returns the slot's filter (borrowed), or null.
    virtual IBaseFilter* RecreateVideoCompressor() = 0;
    virtual IBaseFilter* RecreateAudioCompressor() = 0;
    // The source's frame size, from the connection the video grabber feeds.
    virtual void ShowResolution(LONG height, LONG width) = 0;
    // The source's duration in whole seconds (0 when it cannot be read).
    virtual void ShowDuration(ULONG seconds) = 0;
    virtual void ShowAudioResult(AudioResult result) = 0;
    // Something the build tells and then goes on.
    virtual void Tell(Notice notice) = 0;

  protected:
    ~ConversionBuildHost() = default;
};

struct ConversionRequest {
    std::string sourcePath;  // code page 936
    std::string outputPath;  // code page 936
    bool saveAudio = false;
    bool suppressDurationWarning = false;
};

// Why a build ended before its graph was ready, one value per message of the window.
enum class BuildFailure {
    None,
    SourceNameTooLong,
    SourceMissing,
    OutputNameTooLong,
    OutputIsSource,  // the output names the source file itself
    NoFilterGraph,
    NoCaptureBuilder,
    NoSourceFilter,
    NoVideoGrabber,
    VideoTypeRefused,
    NoOutputFile,
    CannotAddVideoGrabber,
    CannotAddVideoCompressor,
    CannotConnectVideo,
    CannotConnectVideoCompressor,
    CannotConnectVideoToMux,
    WrongVideoFormat,
    NoAudioGrabber,
    NoAudioFormatBlock,  // ends the build without a message
    CannotAddAudioGrabber,
    CannotConnectSourceAudio,
    CannotAddAudioCompressor,
    CannotConnectAudioToMux,
    MissingInterface,
    NoSeekingCapabilities,
    CannotSetInterleavingMode,
    CannotSetInterleavingTimes,
};

// The longest path the build takes, in bytes: a 260-byte buffer with its terminator.
constexpr std::size_t kMaxPathBytes = 259;
// The total the progress uses when the duration cannot be read: 20 seconds.
constexpr REFERENCE_TIME kDefaultDuration = 200'000'000;

// Builds `out` for `request`. On a failure, what was acquired stays in `out` for the
// caller to release (by destroying it) after telling the user.
BuildFailure BuildConversionGraph(const ConversionRequest& request, ConversionBuildHost& host,
                                  ConversionGraph& out);

// Whole seconds of a media time, truncated toward zero, as the window counts them.
ULONG WholeSeconds(REFERENCE_TIME t);
