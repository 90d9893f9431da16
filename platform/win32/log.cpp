// The platform's debug log: thresholds per category, the session's file, the last error.
#include "platform/win32/log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <tuple>
#include <vector>

namespace win32::log {

namespace {

namespace fs = std::filesystem;

// A category's number is its index here, so the order must follow the enumeration. The same names
// are matched in the TESVANO_DEBUG text.
constexpr const char* kCategoryNames[kCategoryCount] = {
    "graph", "connect", "source", "demux", "decode",   "convert", "encode",
    "mux",   "writer",  "player", "skin",  "settings", "power",
};
constexpr int kDefaultThreshold = 2;  // errors, warnings and notes
constexpr std::size_t kKeptFiles = 20;

// A message is written when its rank does not exceed its category's threshold. Warnings and notes
// share rank 2, so no threshold separates them.
int Rank(Level level) {
    switch (level) {
        case Level::Error:
            return 1;
        case Level::Warning:
        case Level::Note:
            return 2;
        case Level::Info:
            return 3;
        case Level::Debug:
            return 4;
        case Level::Trace:
            return 5;
    }
    return 5;
}

// The ranks are atomics so that Enabled can test a message without taking a lock; relaxed order is
// enough because each rank is read on its own.
struct Thresholds {
    std::array<std::atomic<int>, kCategoryCount> rank;
    std::atomic<bool> requested{false};  // TESVANO_DEBUG was given
    std::string setting;                 // the text the thresholds came from

    Thresholds() {
        for (auto& r : rank) r.store(kDefaultThreshold, std::memory_order_relaxed);
        const char* env = std::getenv("TESVANO_DEBUG");
        if (env && *env) Apply(env);
    }

    // Builds a complete new set from the defaults, so a setting replaces the former one instead of
    // adding to it. Items apply from left to right: "3,demux:5" gives demux 5 and the rest 3,
    // while "demux:5,3" ends with 3 everywhere.
    void Apply(const std::string& text) {
        std::array<int, kCategoryCount> next;
        next.fill(kDefaultThreshold);
        std::size_t from = 0;
        // With `<=` an empty text still gets one round; its empty item is skipped below and the
        // defaults remain.
        while (from <= text.size()) {
            std::size_t end = text.find(',', from);
            if (end == std::string::npos) end = text.size();
            std::string item = text.substr(from, end - from);
            from = end + 1;
            // An item without a colon is a level for all categories. A bare name such as "demux"
            // is thus read as a level, fails the number test and is ignored.
            std::string name = "all", level = item;
            if (const auto colon = item.find(':'); colon != std::string::npos) {
                name = item.substr(0, colon);
                level = item.substr(colon + 1);
            }
            char* stop = nullptr;
            const long value = std::strtol(level.c_str(), &stop, 10);
            if (level.empty() || *stop || value < 0) continue;
            // Limited while still a long, so a huge number cannot overflow the int. Values above 5
            // let through the same messages as 5.
            const int clamped = static_cast<int>(std::min(value, 9L));
            for (int c = 0; c < kCategoryCount; ++c)
                if (name == "all" || name == kCategoryNames[c]) next[c] = clamped;
        }
        for (int c = 0; c < kCategoryCount; ++c) rank[c].store(next[c], std::memory_order_relaxed);
        setting = text;
        requested.store(!text.empty(), std::memory_order_relaxed);
    }
};

// Built on first use, which is when the environment is read; after that only Configure changes the
// thresholds.
Thresholds& Config() {
    static Thresholds thresholds;
    return thresholds;
}

// A library can say the same thing again and again (a decoder on a damaged file, for
// every picture): a run of one line becomes the line and a count.
struct Repeat {
    bool open = false;  // the last line written may still repeat
    Category category = Category::Graph;
    Level level = Level::Warning;
    std::string text;
    long count = 0;  // times it came again, not yet written
};

struct Sink {
    std::mutex mutex;
    int fd = -1;  // guarded by mutex, as are the fields below
    std::string path;
    std::string lastError;
    Repeat repeat;
};

Sink& TheSink() {
    static Sink sink;
    return sink;
}

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes or be interrupted by a signal, hence the loop.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a full disk loses the log line, never the caller's work
        done += static_cast<std::size_t>(n);
    }
}

// "2026-12-18 22:48:58.123" in local time.
std::string Timestamp() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime returned the length without the terminator, so the milliseconds continue there:
    // 123456 microseconds become ".123".
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(now.tv_usec / 1000));
    return text;
}

std::string Format(const char* format, va_list args) {
    va_list copy;
    // vsnprintf uses up the argument list it is given, so the first attempt works on a copy and
    // `args` stays fresh for a second.
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return format;
    // The returned length leaves out the terminator: 511 characters fit into `small`, 512 need the
    // second pass.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
    // The extra byte holds the terminator vsnprintf writes; the resize below takes it off again.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

void WriteLine(int fd, Category category, Level level, const std::string& message) {
    char head[96];
    std::snprintf(head, sizeof head, "%s %-7s %-8s ", Timestamp().c_str(), LevelName(level),
                  CategoryName(category));
    WriteAll(fd, head + message + "\n");
}

// Writes the count of a run of one library line, if it came again; sink.mutex held.
void EndRepeat(Sink& sink, int fd) {
    Repeat& r = sink.repeat;
    if (r.count > 0)
        WriteLine(fd, r.category, r.level,
                  "(the message above came " + std::to_string(r.count) + " more times)");
    r.count = 0;
    r.open = false;
}

int Destination(const Sink& sink) {
    if (sink.fd >= 0) return sink.fd;
    return Config().requested.load(std::memory_order_relaxed) ? STDERR_FILENO : -1;
}

// A count still open when the process ends is written then.
void EndRepeatAtExit() {
    FinishPending();
}

// `repeats`: a library's line, counted instead of written when it is the one before.
void Emit(Category category, Level level, std::string message, bool keepError = true,
          bool repeats = false) {
    // One line per message: FFmpeg ends its own with a newline, and a file name may
    // hold one.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    std::replace(message.begin(), message.end(), '\n', ' ');
    const char* name = CategoryName(category);
    Sink& sink = TheSink();
    const bool wanted = Enabled(category, level);
    std::lock_guard lock(sink.mutex);
    if (level == Level::Error && keepError) sink.lastError = std::string(name) + ": " + message;
    if (!wanted) return;
    const int fd = Destination(sink);
    if (fd < 0) return;
    Repeat& r = sink.repeat;
    if (repeats && r.open && r.category == category && r.level == level && r.text == message) {
        ++r.count;
        return;
    }
    // Any other line, the program's own above all, comes after the count it ends.
    EndRepeat(sink, fd);
    if (repeats) {
        static std::once_flag atExit;
        std::call_once(atExit, [] { std::atexit(EndRepeatAtExit); });
        r.open = true;
        r.category = category;
        r.level = level;
        r.text = message;
    }
    WriteLine(fd, category, level, message);
}

// Log files of ours are named "YYYY-MM-DD_HH-MM-SS_program[_N].log".
bool IsSessionFile(const std::string& name) {
    // 25 is the shortest possible name: 20 characters of stamp with its closing underscore, one of
    // program name and four of ".log". It also keeps the loop below within the text.
    if (name.size() < 25 || name.compare(name.size() - 4, 4, ".log") != 0) return false;
    static const char kShape[] = "dddd-dd-dd_dd-dd-dd_";
    for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kShape[i] == 'd' ? !digit : name[i] != kShape[i]) return false;
    }
    return true;
}

// Where a session file stands among the starts: by its second, then by the number a
// later start in the same second adds ("_2", "_10": by value, not by its letters).
std::tuple<std::string, long, std::string> StartOrder(const std::string& name) {
    const std::string stem = name.substr(0, name.size() - 4);  // without ".log"
    long number = 1;
    const auto underscore = stem.rfind('_');
    if (underscore != std::string::npos && underscore > 20 && underscore + 1 < stem.size() &&
        stem.find_first_not_of("0123456789", underscore + 1) == std::string::npos)
        number = std::strtol(stem.c_str() + underscore + 1, nullptr, 10);
    return {name.substr(0, 19), number, name};
}

// Removes `file` unless a running program holds it: each start holds a lock on its own
// log for as long as it runs, and the lock goes with the process.
void RemoveUnlessHeld(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;  // another start may have removed it already
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::error_code ec;
        fs::remove(file, ec);
    }
    ::close(fd);
}

// Keeps `own` (the newest, whatever its name), the newest others (names sort by start
// time), and every older one a running program still writes.
void Prune(const fs::path& folder, const fs::path& own) {
    std::error_code ec;
    std::vector<fs::path> others;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (IsSessionFile(it->path().filename().string()) && it->path() != own)
            others.push_back(it->path());
    if (others.size() < kKeptFiles) return;
    std::sort(others.begin(), others.end(), [](const fs::path& a, const fs::path& b) {
        return StartOrder(a.filename().string()) < StartOrder(b.filename().string());
    });
    for (std::size_t i = 0; i + kKeptFiles - 1 < others.size(); ++i) RemoveUnlessHeld(others[i]);
}

}  // namespace

const char* CategoryName(Category category) {
    const int c = static_cast<int>(category);
    return c >= 0 && c < kCategoryCount ? kCategoryNames[c] : "?";
}

const char* LevelName(Level level) {
    switch (level) {
        case Level::Error:
            return "error";
        case Level::Warning:
            return "warning";
        case Level::Note:
            return "note";
        case Level::Info:
            return "info";
        case Level::Debug:
            return "debug";
        case Level::Trace:
            return "trace";
    }
    return "?";
}

bool Enabled(Category category, Level level) {
    const int c = static_cast<int>(category);
    if (c < 0 || c >= kCategoryCount) return false;
    // A threshold of 0 silences even errors, which have rank 1. The default 2 passes notes but not
    // Info.
    return Rank(level) <= Config().rank[c].load(std::memory_order_relaxed);
}

void Write(Category category, Level level, const char* format, ...) {
    // Disabled messages return before the cost of formatting. Errors go on regardless, because
    // Emit has to remember their text.
    if (level != Level::Error && !Enabled(category, level)) return;
    va_list args;
    va_start(args, format);
    std::string message = Format(format, args);
    va_end(args);
    Emit(category, level, std::move(message));
}

// Variable arguments cannot be passed on to another function that takes `...`, so each named
// function gets its own copy of Write's body instead of calling it.
#define TV_LOG_AT_(name, lvl)                                       \
    void name(Category category, const char* format, ...) {         \
        if (lvl != Level::Error && !Enabled(category, lvl)) return; \
        va_list args;                                               \
        va_start(args, format);                                     \
        std::string message = Format(format, args);                 \
        va_end(args);                                               \
        Emit(category, lvl, std::move(message));                    \
    }
TV_LOG_AT_(Error, Level::Error)
TV_LOG_AT_(Warning, Level::Warning)
TV_LOG_AT_(Note, Level::Note)
TV_LOG_AT_(Info, Level::Info)
TV_LOG_AT_(Debug, Level::Debug)
TV_LOG_AT_(Trace, Level::Trace)
#undef TV_LOG_AT_

void WriteText(Category category, Level level, const std::string& text) {
    if (level != Level::Error && !Enabled(category, level)) return;
    Emit(category, level, text, false, true);
}

// One category at 5 gives 5 although the others are at 2.
int HighestThreshold() {
    int highest = 0;
    for (const auto& r : Config().rank)
        highest = std::max(highest, r.load(std::memory_order_relaxed));
    return highest;
}

void Configure(const std::string& setting) {
    // An empty setting restores the default thresholds and withdraws the request for output on
    // standard error.
    Config().Apply(setting);
}

std::string LogFolder() {
    fs::path base;
    // A relative XDG_STATE_HOME is ignored and HOME is tried. With neither usable the result is
    // empty, and StartSession then returns without a session or a message.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state && state[0] == '/')
        base = state;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".local" / "state";
    else
        return {};
    return (base / "tesvano" / "logs").string();
}

std::string StartSession(const std::string& program) {
    Sink& sink = TheSink();
    {
        std::lock_guard lock(sink.mutex);
        if (sink.fd >= 0) return sink.path;
    }
    const std::string folderText = LogFolder();
    if (folderText.empty()) return {};
    const fs::path folder = folderText;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot make the log folder %s: %s\n", program.c_str(),
                     folderText.c_str(), ec.message().c_str());
        return {};
    }
    // The logs name the user's files: only the user reads them.
    ::chmod(folder.c_str(), 0700);

    const std::time_t now = std::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    int fd = -1;
    fs::path path;
    for (int n = 1; n < 1000 && fd < 0; ++n) {
        // Two starts in the same second get names of their own.
        std::string name = stamp;
        name += '_';
        name += program;
        if (n > 1) name += '_' + std::to_string(n);
        name += ".log";
        path = folder / name;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot make a log file in %s: %s\n", program.c_str(),
                     folderText.c_str(), std::strerror(errno));
        return {};
    }
    // Says to the later starts that prune the folder that this log is still being written.
    ::flock(fd, LOCK_SH | LOCK_NB);
    {
        std::lock_guard lock(sink.mutex);
        sink.fd = fd;
        sink.path = path.string();
    }
    Prune(folder, path);
    const Thresholds& config = Config();
    Note(Category::Graph, "%s started, process %d%s%s", program.c_str(),
         static_cast<int>(::getpid()), config.requested ? ", TESVANO_DEBUG=" : "",
         config.requested ? config.setting.c_str() : "");
    return path.string();
}

std::string SessionPath() {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    // The copy is made under the lock; it is empty until a session has started.
    return sink.path;
}

std::string LastError() {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    // Holds the latest error as "category: message"; the next one replaces it.
    return sink.lastError;
}

void FinishPending() {
    Sink& sink = TheSink();
    std::lock_guard lock(sink.mutex);
    const int fd = Destination(sink);
    if (fd >= 0) EndRepeat(sink, fd);
}

}  // namespace win32::log
