// graph-convert: builds the conversion graph the window builds (source, AVI multiplexer
// and file writer, video grabber and compressor, and the audio path unless --no-audio),
// runs it without a clock until it completes or aborts, and prints one JSON object.
// It is the harness for measuring and testing the media framework without a window.
// A failure carries, beside its status and reason, the `cause` the framework logged.
//
//   graph-convert --source S --output O --video N --audio M [--no-audio]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/conversion_graph.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"
#include "position_build_host.h"
#include "source_hold.h"

namespace {

struct Options {
    std::string source;  // UTF-8 from the command line
    std::string output;
    LONG video = 1;
    LONG audio = 2;
    bool audioWanted = true;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "graph-convert: %s\nusage: graph-convert --source S --output O --video N "
                 "--audio M [--no-audio]\n",
                 why);
    std::exit(2);
}

LONG ParsePosition(const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end) Usage("a compressor position must be a number");
    return static_cast<LONG>(v);
}

Options Parse(int argc, char** argv) {
    Options o;
    bool haveSource = false, haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage(("missing value after " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--source") {
            o.source = value();
            haveSource = true;
        } else if (arg == "--output") {
            o.output = value();
            haveOutput = true;
        } else if (arg == "--video") {
            o.video = ParsePosition(value());
        } else if (arg == "--audio") {
            o.audio = ParsePosition(value());
        } else if (arg == "--no-audio") {
            o.audioWanted = false;
        } else {
            Usage(("unknown option " + arg).c_str());
        }
    }
    if (!haveSource || !haveOutput) Usage("--source and --output are required");
    return o;
}

// The text the system gives a status code, for the statuses a run may end with.
const char* StatusText(HRESULT hr) {
    const struct {
        HRESULT status;
        const char* text;
    } texts[] = {
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified."},
        {HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), "The system cannot find the path specified."},
        {E_ACCESSDENIED, "Access is denied."},
        {HRESULT_FROM_WIN32(ERROR_WRITE_PROTECT), "The media is write protected."},
        {HRESULT_FROM_WIN32(ERROR_WRITE_FAULT), "The system cannot write to the specified device."},
        {HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION),
         "The process cannot access the file because it is being used by another process."},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), "There is not enough space on the disk."},
        {HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), "The filename or extension is too long."},
        {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
        {E_INVALIDARG, "The parameter is incorrect."},
        {E_UNEXPECTED, "Catastrophic failure"},
        {E_FAIL, "Unspecified error"},
        {VFW_E_NOT_CONNECTED,
         "The operation cannot be performed because the pins are not connected."},
        {VFW_E_UNKNOWN_FILE_TYPE, "The media type of this file is not recognized."},
    };
    for (const auto& t : texts)
        if (t.status == hr) return t.text;
    return "Unknown error";
}

// `text` (UTF-8, or bytes of a file name) as a JSON string literal.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// `, "cause": "..."`: the last failure the framework logged, when there was one.
std::string Cause() {
    const std::string cause = win32::log::LastError();
    return cause.empty() ? std::string() : ", \"cause\": " + JsonString(cause);
}

// `"status": "0x80070003", "reason": "...", "cause": "..."` for a failed status.
std::string Reason(HRESULT hr) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "\"status\": \"0x%08X\", \"reason\": \"%s\"",
                  static_cast<unsigned>(hr), StatusText(hr));
    return buf + Cause();
}

const char* FailureName(BuildFailure f) {
    switch (f) {
        // One case a line, which the formatter would fold into a staircase.
        // clang-format off
#define NAME(x) case BuildFailure::x: return #x;
        NAME(None)
        NAME(SourceNameTooLong)
        NAME(SourceMissing)
        NAME(OutputNameTooLong)
        NAME(OutputIsSource)
        NAME(NoFilterGraph)
        NAME(NoCaptureBuilder)
        NAME(NoSourceFilter)
        NAME(NoVideoGrabber)
        NAME(VideoTypeRefused)
        NAME(NoOutputFile)
        NAME(CannotAddVideoGrabber)
        NAME(CannotAddVideoCompressor)
        NAME(CannotConnectVideo)
        NAME(CannotConnectVideoCompressor)
        NAME(CannotConnectVideoToMux)
        NAME(WrongVideoFormat)
        NAME(NoAudioGrabber)
        NAME(NoAudioFormatBlock)
        NAME(CannotAddAudioGrabber)
        NAME(CannotConnectSourceAudio)
        NAME(CannotAddAudioCompressor)
        NAME(CannotConnectAudioToMux)
        NAME(MissingInterface)
        NAME(NoSeekingCapabilities)
        NAME(CannotSetInterleavingMode)
        NAME(CannotSetInterleavingTimes)
#undef NAME
        // clang-format on
    }
    return "Unknown";
}

}  // namespace

int main(int argc, char** argv) {
    Options options = Parse(argc, argv);
    win32::log::StartSession("graph-convert");
    // A test that needs the run still going at a known point holds its source there.
    const std::unique_ptr<drive::SourceHold> hold = drive::SourceHoldFromEnvironment();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    ConversionRequest request;
    // The build takes the program's own byte strings. A name that they cannot hold
    // would come back as '?' and name another file, or none: it is refused.
    request.sourcePath = win32::Utf8ToGbk(options.source);
    request.outputPath = win32::Utf8ToGbk(options.output);
    for (const auto& [utf8, gbk] : {std::pair{&options.source, &request.sourcePath},
                                    std::pair{&options.output, &request.outputPath}}) {
        if (win32::GbkToUtf8(*gbk) != *utf8) {
            std::printf("{\"event\": \"build-failed\", \"failure\": \"NameNotInCodePage\"}\n");
            return 1;
        }
    }
    request.saveAudio = options.audioWanted;
    request.suppressDurationWarning = true;

    PositionBuildHost host(options.video, options.audio);
    int exitCode = 0;
    {
        // The conversion's time, as the window's start button spends it: the build (the
        // source opened and probed, the compressors made) and the run to its end.
        const auto started = std::chrono::steady_clock::now();
        ConversionGraph graph;
        BuildFailure failure = BuildConversionGraph(request, host, graph);
        if (failure != BuildFailure::None) {
            std::printf("{\"event\": \"build-failed\", \"failure\": \"%s\"%s}\n",
                        FailureName(failure), Cause().c_str());
            return 1;
        }
        LONG event = 0;
        const HRESULT run = graph.mediaControl->Run();
        if (FAILED(run)) {
            std::printf("{\"event\": \"run-failed\", %s}\n", Reason(run).c_str());
            return 1;
        }
        while (event == 0) graph.mediaEvent->WaitForCompletion(100, &event);
        // An abort carries the failing status with its event.
        HRESULT abortStatus = S_OK;
        for (LONG code = 0; event == EC_ERRORABORT;) {
            LONG_PTR p1 = 0, p2 = 0;
            if (FAILED(graph.mediaEvent->GetEvent(&code, &p1, &p2, 0))) break;
            if (code == EC_ERRORABORT) {
                abortStatus = static_cast<HRESULT>(p1);
                break;
            }
        }
        LONGLONG position = 0, duration = graph.totalDuration;
        graph.mediaSeeking->GetCurrentPosition(&position);
        // Once complete, the source is as long as what it gave (a file cut short or
        // shrinking during the run is shorter than its headers said).
        graph.mediaSeeking->GetDuration(&duration);
        graph.mediaControl->Stop();
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        bool audio = host.audioResult == ConversionBuildHost::AudioResult::Connected;
        std::printf(
            "{\"event\": \"%s\", \"durationSeconds\": %.3f, \"positionSeconds\": %.3f, "
            "\"seconds\": %.3f, \"audio\": %s, \"width\": %ld, \"height\": %ld%s}\n",
            event == EC_COMPLETE ? "complete" : "abort", duration * 1e-7, position * 1e-7, seconds,
            audio ? "true" : "false", static_cast<long>(host.width), static_cast<long>(host.height),
            FAILED(abortStatus) ? (", " + Reason(abortStatus)).c_str() : "");
        if (event != EC_COMPLETE) exitCode = 1;
    }
    return exitCode;
}
