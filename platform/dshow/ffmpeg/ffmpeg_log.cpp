// FFmpeg's messages into the platform's log.
#include "platform/dshow/ffmpeg/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/log.h"

namespace dshow::ff {

namespace {

using win32::log::Category;
using win32::log::Level;

Category CategoryOf(void* object) {
    if (!object) return Category::Graph;
    const AVClass* cls = *static_cast<const AVClass**>(object);
    if (!cls) return Category::Graph;
    // A format or codec context says for itself whether it reads or writes.
    const AVClassCategory kind = cls->get_category ? cls->get_category(object) : cls->category;
    switch (kind) {
        case AV_CLASS_CATEGORY_INPUT:
        case AV_CLASS_CATEGORY_DEMUXER:
            return Category::Demux;
        case AV_CLASS_CATEGORY_OUTPUT:
        case AV_CLASS_CATEGORY_MUXER:
            return Category::Mux;
        case AV_CLASS_CATEGORY_ENCODER:
            return Category::Encode;
        case AV_CLASS_CATEGORY_DECODER:
        case AV_CLASS_CATEGORY_BITSTREAM_FILTER:
            return Category::Decode;
        case AV_CLASS_CATEGORY_SWSCALER:
        case AV_CLASS_CATEGORY_SWRESAMPLER:
        case AV_CLASS_CATEGORY_FILTER:
            return Category::Convert;
        default:
            return Category::Graph;
    }
}

Level LevelOf(int avLevel) {
    if (avLevel <= AV_LOG_ERROR) return Level::Error;
    if (avLevel <= AV_LOG_WARNING) return Level::Warning;
    if (avLevel <= AV_LOG_INFO) return Level::Info;
    if (avLevel <= AV_LOG_VERBOSE) return Level::Debug;
    return Level::Trace;
}

// FFmpeg may build one line from several calls; each thread keeps its unfinished one
// here. Plain bytes: a thread-local with a destructor of its own is one more thing a
// thread may fail to register when memory is short.
struct Pending {
    static constexpr std::size_t kBytes = 4096;
    char text[kBytes];
    std::size_t length;
    int printPrefix;  // av_log_format_line2's state: the next piece starts a line
};
thread_local Pending pending = {{}, 0, 1};

// One piece as FFmpeg formats it, however long.
std::string FormatPiece(void* object, int avLevel, const char* format, va_list args,
                        int* printPrefix) {
    char small[1024];
    const int before = *printPrefix;
    va_list copy;
    va_copy(copy, args);
    const int n =
        av_log_format_line2(object, avLevel, format, copy, small, sizeof small, printPrefix);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
    // Cut short: formatted again into room for all of it, from the state it started
    // in (the cut piece lost its newline, and with it where the next line begins).
    std::string whole(static_cast<std::size_t>(n) + 1, '\0');
    *printPrefix = before;
    va_copy(copy, args);
    av_log_format_line2(object, avLevel, format, copy, whole.data(), static_cast<int>(whole.size()),
                        printPrefix);
    va_end(copy);
    whole.resize(static_cast<std::size_t>(n));
    return whole;
}

void Callback(void* object, int avLevel, const char* format, va_list args) {
    if (avLevel < 0 || avLevel > AV_LOG_TRACE) return;  // AV_LOG_QUIET
    const Category category = CategoryOf(object);
    const Level level = LevelOf(avLevel);
    if (!win32::log::Enabled(category, level)) return;
    // Called from FFmpeg's C code: nothing may escape, least of all a failed allocation.
    try {
        Pending& p = pending;
        const std::string piece = FormatPiece(object, avLevel, format, args, &p.printPrefix);
        if (piece.empty()) return;
        const bool ends = piece.back() == '\n';
        if (!ends && p.length + piece.size() <= Pending::kBytes) {
            std::memcpy(p.text + p.length, piece.data(), piece.size());
            p.length += piece.size();
            return;
        }
        // The line is whole, or too long to wait for the rest: it goes as it is.
        std::string line(p.text, p.length);
        p.length = 0;
        line += piece;
        win32::log::WriteText(category, level, line);
    } catch (...) {
    }
}

}  // namespace

void RouteFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        // FFmpeg does extra work for its debug levels: it is asked for no more than the
        // most detailed category wants, and the thresholds sort out the rest.
        const int highest = win32::log::HighestThreshold();
        av_log_set_level(highest <= 0   ? AV_LOG_QUIET
                         : highest == 1 ? AV_LOG_ERROR
                         : highest == 2 ? AV_LOG_WARNING
                         : highest == 3 ? AV_LOG_INFO
                         : highest == 4 ? AV_LOG_VERBOSE
                         : highest == 5 ? AV_LOG_DEBUG
                                        : AV_LOG_TRACE);
        av_log_set_callback(Callback);
    });
}

std::string ErrorText(int averror) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(averror, text, sizeof text) < 0)
        std::snprintf(text, sizeof text, "error %d", averror);
    return text;
}

}  // namespace dshow::ff
