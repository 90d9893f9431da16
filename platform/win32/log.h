// The platform's debug log: what the framework pieces did and, above all, why one of
// them failed. The program's own code never writes here; the status codes it sees stay
// as they are, and this log keeps the cause that a status code cannot carry (the FFmpeg
// text, the file, the stream, what a connection refused).
//
// Each piece has a category and each category a threshold, from TESVANO_DEBUG
// ("connect:4,demux:5", "all:4", or a bare level for every category); without it every
// category keeps errors, warnings and notes. Levels: 1 error, 2 warning (and note: the
// session's milestones, kept at the warning threshold), 3 info, 4 debug, 5 trace.
// A line below its category's threshold costs one atomic load and is never formatted.
//
// Lines go to the session's file once StartSession has opened one (a program's main
// does), else to standard error while TESVANO_DEBUG is set, else nowhere. Every call is
// safe from any thread; each line reaches the file whole, written as it is logged.
#pragma once

#include <string>

namespace win32::log {

enum class Category : int {
    Graph,
    Connect,
    Source,
    Demux,
    Decode,
    Convert,
    Encode,
    Mux,
    Writer,
    Player,
    Skin,
    Settings,
    Power,
};
constexpr int kCategoryCount = static_cast<int>(Category::Power) + 1;

enum class Level : int {
    Error,
    Warning,
    Note,
    Info,
    Debug,
    Trace,
};

// The category's name as TESVANO_DEBUG and the log lines spell it.
const char* CategoryName(Category category);
// The level's word in a log line ("error", "warning", "note", "info", "debug", "trace").
const char* LevelName(Level level);

// Whether a line of `level` in `category` would be written.
bool Enabled(Category category, Level level);

// Writes one line of `level` when its category's threshold lets it through (printf
// format; no trailing newline needed). Errors are also kept as the process's last
// error, whatever the threshold.
void Write(Category category, Level level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Error(Category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Warning(Category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Note(Category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Info(Category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Debug(Category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Trace(Category category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A line of a library's own (FFmpeg's messages), already formatted. It is not kept as
// the last error: the cause a caller reports is the framework's own line about it. The
// same line again right after it (same category and level) is counted, not written:
// "(the message above came N more times)" follows before the next other line,
// whoever writes that, or when the process exits.
void WriteText(Category category, Level level, const std::string& text);
// The highest threshold of any category (1 errors only ... 5 trace), so that a library
// with a single level of its own can be told what is worth handing over.
int HighestThreshold();

// Sets the thresholds from a TESVANO_DEBUG-style text; categories it does not name
// go back to the warning threshold. Unknown names and levels are ignored. The first
// log call reads the variable itself; this is for a program that wants it re-read.
void Configure(const std::string& setting);

// Opens this start's log file under $XDG_STATE_HOME/tesvano/logs/ (else
// ~/.local/state/tesvano/logs/), named by the start time and `program`, and removes
// the oldest files of that folder beyond the last 20, except those a running program
// still writes (each start holds a lock on its own file while it runs). Returns the file's path, or
// an empty string when no file could be made (the log then stays where it was).
std::string StartSession(const std::string& program);
// The path of the session's file, or empty.
std::string SessionPath();
// The folder the session files go to.
std::string LogFolder();

// The text of the last error logged in this process ("category: message"), or empty.
std::string LastError();

// Writes what the log still holds back (the count of a repeated line), as the process's
// exit does: for an exit that skips the usual teardown.
void FinishPending();

}  // namespace win32::log
