// FFmpeg's messages into the platform's log.
#include "platform/dshow/ffmpeg/ffmpeg_log.h"

extern "C" {
#include <libavutil/log.h>
}

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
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

// A damaged file can make a decoder say the same thing for every picture: a run of one
// message becomes the message and a count.
struct Repeats {
    std::mutex mutex;
    std::string last;
    Category category = Category::Graph;
    Level level = Level::Warning;
    long count = 0;
};

Repeats& TheRepeats() {
    static Repeats repeats;
    return repeats;
}

void Deliver(Category category, Level level, std::string line) {
    Repeats& r = TheRepeats();
    std::lock_guard lock(r.mutex);
    if (line == r.last && category == r.category && level == r.level) {
        ++r.count;
        return;
    }
    if (r.count > 0)
        win32::log::WriteText(
            r.category, r.level,
            "(the message above came " + std::to_string(r.count) + " more times)");
    r.last = line;
    r.category = category;
    r.level = level;
    r.count = 0;
    win32::log::WriteText(category, level, line);
}

// FFmpeg may build one line from several calls; each thread keeps its unfinished one.
// Not in a thread_local std::string: registering its destructor on a thread's first
// message allocates, and glibc ends the process when that fails (out of memory). A
// key's destructor needs no registration. Null when no line can be kept.
std::string* PendingLine() {
    static pthread_key_t key;
    static const bool made =
        pthread_key_create(&key, [](void* line) { delete static_cast<std::string*>(line); }) == 0;
    if (!made) return nullptr;
    auto* line = static_cast<std::string*>(pthread_getspecific(key));
    if (line) return line;
    line = new (std::nothrow) std::string;
    if (line && pthread_setspecific(key, line) != 0) {
        delete line;
        line = nullptr;
    }
    return line;
}

void Callback(void* object, int avLevel, const char* format, va_list args) {
    if (avLevel < 0 || avLevel > AV_LOG_TRACE) return;  // AV_LOG_QUIET
    const Category category = CategoryOf(object);
    const Level level = LevelOf(avLevel);
    if (!win32::log::Enabled(category, level)) return;
    thread_local int printPrefix = 1;
    char piece[1024];
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(object, avLevel, format, copy, piece, sizeof piece, &printPrefix);
    va_end(copy);
    // Short of memory the message is lost, never FFmpeg's caller: no exception may cross
    // its C frames.
    try {
        std::string* pending = PendingLine();
        if (!pending) return;
        *pending += piece;
        if (pending->empty() || pending->back() != '\n') return;
        std::string line;
        line.swap(*pending);
        Deliver(category, level, std::move(line));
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
