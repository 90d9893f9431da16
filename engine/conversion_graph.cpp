/*
 * Builds the whole conversion graph: source, RGB24 grabber, video compressor and AVI multiplexer,
 * with an optional audio branch into the same multiplexer. BuildConversionGraph works from
 * upstream to downstream and stops at the first failure, returning its reason and leaving in
 * ConversionGraph whatever was made so far. The host supplies new compressors and receives the
 * resolution, audio result, duration and notices along the way. The video path has to be connected
 * before BuildAudioPath runs, because the search for sound starts from it. Nothing here starts the
 * graph.
 */
#include "engine/conversion_graph.h"

#include <cstring>
#include <vector>

#include "engine/ansi_to_wide.h"
#include "engine/pin_routines.h"
#include "platform/win32/files.h"

namespace {

// REFERENCE_TIME counts units of 100 nanoseconds.
constexpr REFERENCE_TIME kOneSecond = 10'000'000;

template <class T>
bool Create(const CLSID& clsid, InterfaceHolder<T>& out) {
    return SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::Iid(), out.OutVoid())) && out;
}

// The graph's Connect may put further filters, such as decoders, between the two pins, so they
// need not end up joined directly.
bool Connect(IGraphBuilder* graph, IPin* from, IPin* to) {
    return SUCCEEDED(graph->Connect(from, to));
}

// The audio path: from the source's audio output through a PCM grabber and the audio
// compressor into the multiplexer's second input.
BuildFailure BuildAudioPath(ConversionBuildHost& host, ConversionGraph& g) {
    // The search begins at whatever pin feeds the video compressor, which is why the video
    // connections must already exist. A source without sound is no failure: the host is told, and
    // the build goes on with video alone.
    InterfaceHolder<IPin> upstream;
    if (g.videoCompressorIn) g.videoCompressorIn->ConnectedTo(upstream.Out());
    InterfaceHolder<IPin> audioPin;
    if (FAILED(FindUpstreamOutputPin(upstream.get(), MEDIATYPE_Audio, 0, audioPin.Out())) ||
        !audioPin) {
        host.ShowAudioResult(ConversionBuildHost::AudioResult::NotFound);
        return BuildFailure::None;
    }

    InterfaceHolder<IBaseFilter> grabberFilter;
    if (!Create(CLSID_SampleGrabber, grabberFilter)) return BuildFailure::NoAudioGrabber;
    auto grabber = InterfaceHolder<ISampleGrabber>::Query(grabberFilter);
    if (!grabber) return BuildFailure::MissingInterface;

    MediaTypeRecord type;
    type.SetMajorType(MEDIATYPE_Audio);
    type.SetSubtype(MEDIASUBTYPE_PCM);
    type.SetFormatType(FORMAT_WaveFormatEx);
    type.SetSampleSize(1);
    BYTE* block = type.AllocFormatBuffer(sizeof(WAVEFORMATEX));
    if (!block) return BuildFailure::NoAudioFormatBlock;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nSamplesPerSec = 44100;
    wave.nBlockAlign = 2;
    wave.wBitsPerSample = 16;
    std::memcpy(block, &wave, sizeof wave);
    grabber->SetMediaType(&type);

    // The graph connects only pins of filters it holds, so the grabber is added before it is
    // connected.
    if (FAILED(g.graph->AddFilter(grabberFilter.get(), u"AudioGrabber")))
        return BuildFailure::CannotAddAudioGrabber;
    if (!Connect(g.graph.get(), audioPin.get(), InputPinAt(grabberFilter.get(), 0)))
        return BuildFailure::CannotConnectSourceAudio;

    // The host makes a new compressor for this build; null means it could not, and is reported
    // like a refused filter.
    IBaseFilter* compressor = host.RecreateAudioCompressor();
    if (!compressor || FAILED(g.graph->AddFilter(compressor, u"Audio   Compressor")))
        return BuildFailure::CannotAddAudioCompressor;
    // Input 1 relies on the video already holding input 0: the AVI multiplexer offers a further
    // input once the existing one is connected.
    if (!Connect(g.graph.get(), OutputPinAt(grabberFilter.get(), 0), InputPinAt(compressor, 0)) ||
        !Connect(g.graph.get(), OutputPinAt(compressor, 0), InputPinAt(g.mux.get(), 1)))
        return BuildFailure::CannotConnectAudioToMux;

    host.ShowAudioResult(ConversionBuildHost::AudioResult::Connected);
    return BuildFailure::None;
}

}  // namespace

// Fractions are dropped: 25,000,000 units are 2.5 seconds and give 2. Both ends are clamped first,
// since converting a double outside the range of ULONG is undefined.
ULONG WholeSeconds(REFERENCE_TIME t) {
    double seconds = static_cast<double>(t) * 1e-7;
    if (seconds <= 0) return 0;
    if (seconds >= 4294967295.0) return 0xFFFFFFFF;
    return static_cast<ULONG>(seconds);
}

BuildFailure BuildConversionGraph(const ConversionRequest& request, ConversionBuildHost& host,
                                  ConversionGraph& g) {
    // Tested before the preview is stopped, so a refused name leaves the preview running.
    if (request.sourcePath.size() > kMaxPathBytes) return BuildFailure::SourceNameTooLong;
    host.StopPreview();

    std::vector<WCHAR> source = WidePath(request.sourcePath.c_str());
    DWORD attributes = GetFileAttributes(request.sourcePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || attributes == FILE_ATTRIBUTE_DIRECTORY)
        return BuildFailure::SourceMissing;

    if (!Create(CLSID_FilterGraph, g.graph)) return BuildFailure::NoFilterGraph;
    if (!Create(CLSID_CaptureGraphBuilder, g.captureBuilder) ||
        FAILED(g.captureBuilder->SetFiltergraph(g.graph.get())))
        return BuildFailure::NoCaptureBuilder;
    if (FAILED(g.graph->AddSourceFilter(source.data(), u"Source", g.sourceFilter.Out())) ||
        !g.sourceFilter)
        return BuildFailure::NoSourceFilter;

    // A null result is not reported until the filter is added below, so grabber and output
    // failures are told first.
    IBaseFilter* videoCompressor = host.RecreateVideoCompressor();

    if (!Create(CLSID_SampleGrabber, g.videoGrabberFilter)) return BuildFailure::NoVideoGrabber;
    g.videoGrabber = InterfaceHolder<ISampleGrabber>::Query(g.videoGrabberFilter);
    if (!g.videoGrabber) return BuildFailure::MissingInterface;
    // The type must be set before the grabber is connected: demanding RGB24 makes the graph insert
    // a decoder when the source delivers anything else.
    g.videoGrabberType.SetMajorType(MEDIATYPE_Video);
    g.videoGrabberType.SetSubtype(MEDIASUBTYPE_RGB24);
    g.videoGrabberType.SetSampleSize(800);
    if (FAILED(g.videoGrabber->SetMediaType(&g.videoGrabberType)))
        return BuildFailure::VideoTypeRefused;

    // The output path goes through a buffer of MAX_PATH bytes: a longer one is refused
    // before it could be cut.
    if (request.outputPath.size() > kMaxPathBytes) return BuildFailure::OutputNameTooLong;
    // Writing the output would destroy the source it is read from.
    if (win32::IsSameFile(request.outputPath.c_str(), request.sourcePath.c_str()))
        return BuildFailure::OutputIsSource;
    char outputBuffer[MAX_PATH] = {};
    // The copy brings no terminator; the zero-filled buffer supplies it, so kMaxPathBytes has to
    // stay below MAX_PATH.
    std::memcpy(outputBuffer, request.outputPath.data(), request.outputPath.size());
    std::vector<WCHAR> output = WidePath(outputBuffer);
    if (FAILED(g.captureBuilder->SetOutputFileName(&MEDIASUBTYPE_Avi, output.data(), g.mux.Out(),
                                                   g.fileSink.Out())) ||
        !g.mux)
        return BuildFailure::NoOutputFile;

    if (FAILED(g.graph->AddFilter(g.videoGrabberFilter.get(), u"VideoGrabber")))
        return BuildFailure::CannotAddVideoGrabber;
    if (!videoCompressor || FAILED(g.graph->AddFilter(videoCompressor, u"Video   Compressor")))
        return BuildFailure::CannotAddVideoCompressor;

    g.sourceOut = InterfaceHolder<IPin>(OutputPinAt(g.sourceFilter.get(), 0));
    g.videoGrabberIn = InterfaceHolder<IPin>(InputPinAt(g.videoGrabberFilter.get(), 0));
    g.videoGrabberOut = InterfaceHolder<IPin>(OutputPinAt(g.videoGrabberFilter.get(), 0));
    g.videoCompressorIn = InterfaceHolder<IPin>(InputPinAt(videoCompressor, 0));
    g.videoCompressorOut = InterfaceHolder<IPin>(OutputPinAt(videoCompressor, 0));
    g.muxVideoIn = InterfaceHolder<IPin>(InputPinAt(g.mux.get(), 0));

    // Links are made in the order the data flows, so each filter knows its input type before its
    // output is connected.
    if (!Connect(g.graph.get(), g.sourceOut.get(), g.videoGrabberIn.get()))
        return BuildFailure::CannotConnectVideo;
    if (!Connect(g.graph.get(), g.videoGrabberOut.get(), g.videoCompressorIn.get()))
        return BuildFailure::CannotConnectVideoCompressor;
    if (!Connect(g.graph.get(), g.videoCompressorOut.get(), g.muxVideoIn.get()))
        return BuildFailure::CannotConnectVideoToMux;

    {
        MediaTypeRecord connection;
        g.videoGrabberOut->ConnectionMediaType(&connection);
        // The block is read as a VIDEOINFOHEADER only when it is tagged as one and large enough,
        // or the copy below would run past its end.
        if (connection.formattype != FORMAT_VideoInfo ||
            connection.cbFormat < sizeof(VIDEOINFOHEADER) || !connection.pbFormat)
            return BuildFailure::WrongVideoFormat;
        VIDEOINFOHEADER header;
        std::memcpy(&header, connection.pbFormat, sizeof header);
        // Height comes before width in this call.
        host.ShowResolution(header.bmiHeader.biHeight, header.bmiHeader.biWidth);
    }

    if (request.saveAudio) {
        BuildFailure audio = BuildAudioPath(host, g);
        if (audio != BuildFailure::None) return audio;
    } else {
        host.ShowAudioResult(ConversionBuildHost::AudioResult::NotWanted);
    }

    g.mediaControl = InterfaceHolder<IMediaControl>::Query(g.graph);
    g.mediaSeeking = InterfaceHolder<IMediaSeeking>::Query(g.graph);
    g.mediaEvent = InterfaceHolder<IMediaEvent>::Query(g.graph);
    g.mediaFilter = InterfaceHolder<IMediaFilter>::Query(g.graph);
    if (!g.mediaControl || !g.mediaSeeking || !g.mediaEvent || !g.mediaFilter)
        return BuildFailure::MissingInterface;

    // Without a reference clock the graph converts as fast as its filters work.
    if (FAILED(g.mediaFilter->SetSyncSource(nullptr)))
        host.Tell(ConversionBuildHost::Notice::NoSyncSourceRemoval);

    DWORD capabilities = 0;
    if (FAILED(g.mediaSeeking->GetCapabilities(&capabilities)))
        return BuildFailure::NoSeekingCapabilities;

    g.totalDuration = 0;
    LONGLONG duration = 0;
    // A failed query leaves 0, the same as a source that reports no length. The host is shown that
    // 0 before the default replaces it, so the default is never displayed as a real duration.
    if (SUCCEEDED(g.mediaSeeking->GetDuration(&duration))) g.totalDuration = duration;
    host.ShowDuration(WholeSeconds(g.totalDuration));
    if (g.totalDuration == 0) {
        g.totalDuration = kDefaultDuration;
        if (!request.suppressDurationWarning) host.Tell(ConversionBuildHost::Notice::NoDuration);
    }

    g.interleaving = InterfaceHolder<IConfigInterleaving>::Query(g.mux);
    if (!g.interleaving) return BuildFailure::MissingInterface;
    if (FAILED(g.interleaving->put_Mode(INTERLEAVE_FULL)))
        return BuildFailure::CannotSetInterleavingMode;
    // Audio and video alternate in the file in stretches of one second, and the audio starts one
    // second ahead. The call takes pointers, hence the two variables.
    REFERENCE_TIME period = kOneSecond;
    REFERENCE_TIME preroll = kOneSecond;
    if (FAILED(g.interleaving->put_Interleaving(&period, &preroll)))
        return BuildFailure::CannotSetInterleavingTimes;
    return BuildFailure::None;
}
