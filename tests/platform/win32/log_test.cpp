// The platform's log: thresholds from TESVANO_DEBUG, the session's file under the state
// folder (its name, its privacy, the last 20 kept), and what reaches it.
#include "platform/win32/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using win32::log::Category;
using win32::log::Level;

// A file that cannot be opened gives an empty list, not an error.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The name a session started at `t` by `program` gets when it is the first that second.
std::string NameAt(std::time_t t, const std::string& program) {
    // The stamp is in local time, so these names meet the session's own only if both use the same
    // time zone and format.
    tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(stamp) + "_" + program + ".log";
}

// The rows fix the scale: 1 admits errors but not warnings, 3 admits info, 4 debug but not trace,
// 5 trace. A category the setting does not mention keeps the default, which writes warnings and
// notes but no info. A bare number or "all" covers the categories together, and an entry for one
// category overrides it.
TEST(LogThresholds, TheDebugVariableSetsEachCategoryOnItsOwn) {
    const struct {
        const char* setting;
        Category category;
        Level level;
        bool written;
    } cases[] = {
        {"", Category::Graph, Level::Warning, true},
        {"", Category::Graph, Level::Note, true},
        {"", Category::Demux, Level::Info, false},
        {"connect:4,demux:5", Category::Connect, Level::Debug, true},
        {"connect:4,demux:5", Category::Connect, Level::Trace, false},
        {"connect:4,demux:5", Category::Demux, Level::Trace, true},
        {"connect:4,demux:5", Category::Encode, Level::Info, false},
        {"connect:4,demux:5", Category::Encode, Level::Warning, true},
        {"3", Category::Power, Level::Info, true},
        {"all:1", Category::Skin, Level::Warning, false},
        {"all:1", Category::Skin, Level::Error, true},
        {"all:5,mux:2", Category::Mux, Level::Info, false},
        {"all:5,mux:2", Category::Writer, Level::Trace, true},
        {"nosuch:4,connect:x,settings:", Category::Connect, Level::Debug, false},
        {"nosuch:4,connect:x,settings:", Category::Settings, Level::Warning, true},
    };
    for (const auto& c : cases) {
        // Each call has to start again from the defaults. If all:5 from the rows before lingered,
        // connect would still write debug lines in the rows with unreadable entries, where they
        // are expected to be off.
        win32::log::Configure(c.setting);
        EXPECT_EQ(win32::log::Enabled(c.category, c.level), c.written)
            << "'" << c.setting << "' " << win32::log::CategoryName(c.category) << " "
            << win32::log::LevelName(c.level);
    }
}

TEST(LogSession, LinesBelowTheThresholdNeverReachTheFileAndErrorsAreKept) {
    // Decode goes up to debug, so its trace line is dropped. Demux and writer stay at the default,
    // which drops the info line and keeps the error and the warning.
    win32::log::Configure("decode:4");
    const std::string path = win32::log::StartSession("log-test");
    ASSERT_FALSE(path.empty());
    // XDG_STATE_HOME must be set when this runs, since a path cannot be built from a null pointer.
    EXPECT_EQ(fs::path(path).parent_path(),
              fs::path(std::getenv("XDG_STATE_HOME")) / "tesvano" / "logs");
    win32::log::Info(Category::Demux, "an info line of demux");
    win32::log::Debug(Category::Decode, "a debug line of decode %d", 7);
    win32::log::Trace(Category::Decode, "a trace line of decode");
    win32::log::Error(Category::Writer, "cannot write \"%s\": %s", "/x/out.avi", "No space left");
    win32::log::Warning(Category::Writer, "a warning after it");

    // The session is still open here, so lines have to reach the file as they are logged, not when
    // it ends.
    const std::vector<std::string> lines = Lines(path);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    EXPECT_EQ(all.find("info line"), std::string::npos) << all;
    EXPECT_EQ(all.find("trace line"), std::string::npos) << all;
    EXPECT_NE(all.find(" debug   decode   a debug line of decode 7"), std::string::npos) << all;
    // Debug, error and warning make at least three lines. This also guards the index below, where
    // the error is the last line but one.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[lines.size() - 2].find(
                  " error   writer   cannot write \"/x/out.avi\": No space left"),
              std::string::npos)
        << all;
    // The last error is the cause a tool reports, not the warning after it.
    EXPECT_EQ(win32::log::LastError(), "writer: cannot write \"/x/out.avi\": No space left");
    // Only the user reads what names his files.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // One file for the whole start.
    EXPECT_EQ(win32::log::StartSession("log-test"), path);
}

TEST(LogSession, TwoStartsInTheSameSecondGetFilesOfTheirOwn) {
    const fs::path folder = win32::log::LogFolder();
    fs::create_directories(folder);
    // Whatever second this start falls in, its plain name is taken.
    const std::time_t now = std::time(nullptr);
    // Three names are taken because the clock may tick between reading it and starting the
    // session: if now is second 10, the names for 10, 11 and 12 all exist already.
    std::set<std::string> taken;
    for (int s = 0; s < 3; ++s) {
        const std::string name = NameAt(now + s, "twice");
        std::ofstream(folder / name) << "another start\n";
        taken.insert(name);
    }
    // The program name differs from the other tests' names, because a repeated start under the
    // same name returns the file already open.
    const std::string path = win32::log::StartSession("twice");
    ASSERT_FALSE(path.empty());
    const std::string name = fs::path(path).filename().string();
    EXPECT_EQ(taken.count(name), 0u) << name;
    EXPECT_NE(name.find("_twice_2.log"), std::string::npos) << name;
    // One line each shows that the session neither appended to the existing files nor emptied
    // them.
    for (const std::string& other : taken) EXPECT_EQ(Lines(folder / other).size(), 1u) << other;
}

TEST(LogSession, OnlyTheLastTwentyStartsAreKeptAndOtherFilesAreLeftAlone) {
    const fs::path folder = win32::log::LogFolder();
    fs::create_directories(folder);
    std::vector<std::string> old;
    // Days 01 to 25 put the files in order of age by name, with index 0 the oldest.
    for (int i = 0; i < 25; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2020-01-%02d_10-00-00_tesvano.log", i + 1);
        std::ofstream(folder / name) << "old\n";
        old.push_back(name);
    }
    std::ofstream(folder / "notes.txt") << "the user's own\n";
    const std::string path = win32::log::StartSession("newest");
    ASSERT_FALSE(path.empty());

    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
    EXPECT_TRUE(left.count("notes.txt"));
    EXPECT_TRUE(left.count(fs::path(path).filename().string()));
    // 26 starts: the 6 oldest go, the 19 newest old ones stay beside this one.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(left.count(old[i]), i < 6 ? 0u : 1u) << old[i];
    // 19 old logs, the new one and notes.txt make 21. The sum holds only if the folder had no
    // other files before, as logs of other sessions would take places among the twenty.
    EXPECT_EQ(left.size(), 21u);
}

// A program that runs on (a long conversion) keeps its log while later starts prune
// the folder, however old its log has become among them; once it has ended, its log is
// pruned like any other. Two such programs run here, each in a process of its own.
TEST(LogSession, TheLogsOfRunningProgramsAreNeverPruned) {
    ASSERT_TRUE(win32::log::SessionPath().empty()) << "needs a process of its own";
    const fs::path folder = win32::log::LogFolder();
    fs::create_directories(folder);
    for (int i = 0; i < 25; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "2020-02-%02d_10-00-00_tesvano.log", i + 1);
        std::ofstream(folder / name) << "an ended start\n";
    }
    // A start in a child of its own, which ends at once or, `held`, once the gate closes.
    struct Child {
        pid_t pid = -1;
        int gate = -1;  // the parent's end: closing it lets the child end
    };
    std::vector<int> gates;  // the parent's ends, which no other child may keep open
    auto start = [&gates](const char* program, bool held) {
        int path[2], gate[2];
        if (::pipe(path) != 0 || ::pipe(gate) != 0) return std::make_pair(Child{}, std::string());
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            for (const int other : gates) ::close(other);
            ::close(path[0]);
            ::close(gate[1]);
            const std::string mine = win32::log::StartSession(program);
            if (::write(path[1], mine.data(), mine.size()) < 0) ::_exit(1);
            ::close(path[1]);
            char end;
            if (held && ::read(gate[0], &end, 1) < 0) ::_exit(1);
            ::_exit(mine.empty() ? 1 : 0);
        }
        ::close(path[1]);
        ::close(gate[0]);
        gates.push_back(gate[1]);
        std::string mine;
        char buf[512];
        for (ssize_t n; (n = ::read(path[0], buf, sizeof buf)) > 0;) mine.append(buf, n);
        ::close(path[0]);
        return std::make_pair(Child{pid, gate[1]}, mine);
    };
    auto ended = [](Child c) {
        ::close(c.gate);
        int status = 0;
        return ::waitpid(c.pid, &status, 0) == c.pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    };
    // Two programs that run on; their logs are then made the oldest of the folder (the
    // lock is on the file, whatever its name).
    std::vector<Child> running;
    std::vector<fs::path> theirs;
    for (const char* old : {"2019-01-01_10-00-00_tesvano.log", "2019-01-02_10-00-00_tesvano.log"}) {
        auto [child, path] = start("tesvano", true);
        ASSERT_GT(child.pid, 0);
        ASSERT_FALSE(path.empty());
        fs::rename(path, folder / old);
        running.push_back(child);
        theirs.push_back(folder / old);
    }
    auto count = [&] {
        std::size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder)) n += e.path().extension() == ".log";
        return n;
    };
    // 22 later starts, each pruning as it begins.
    for (int i = 0; i < 22; ++i) {
        auto [child, path] = start("graph-convert", false);
        ASSERT_TRUE(ended(child));
    }
    for (const fs::path& p : theirs) EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_EQ(count(), 22u) << "the last 20, and the two still written";
    for (const Child& c : running) EXPECT_TRUE(ended(c));
    auto [after, path] = start("graph-convert", false);
    ASSERT_TRUE(ended(after));
    for (const fs::path& p : theirs) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_EQ(count(), 20u);
}

TEST(LogSession, WithoutAStateFolderTheLogGoesUnderHome) {
    // The environment stays changed for the rest of the process. The first session test reads
    // XDG_STATE_HOME, so this one has to run after it.
    const fs::path home = fs::current_path() / "home";
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", home.c_str(), 1);
    const std::string path = win32::log::StartSession("homeless");
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), home / ".local" / "state" / "tesvano" / "logs");
}

}  // namespace
