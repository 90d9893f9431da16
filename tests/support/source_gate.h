// A gate in a source file, for a test that runs a tool (tesvano-drive, graph-convert) and
// needs its run still going at a known point, whatever the machine's speed: the tool's
// reads of the file stop at a byte offset until the test opens the gate. Tests in the
// test's own process hold their sources with drive::SourceHold (tools/source_hold.h).
//
// The gate is the tools' own hold on their source reads (TESVANO_TEST_HOLD), which they
// install from the environment the gate gives. Way() says how the gate was made; the
// test prints it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "wait.h"

namespace support {

class SourceGate {
  public:
    // A gate in the file `source` (a file of the test's own) at byte `offset`: a read of
    // the tool that reaches that byte waits there until Open(). `folder` is a folder of
    // the test's own for the gate's files (made if missing).
    SourceGate(std::string source, std::int64_t offset, std::string folder);
    SourceGate(const SourceGate&) = delete;
    SourceGate& operator=(const SourceGate&) = delete;

    // The path the tool is given for the source.
    const std::string& Path() const { return source_; }
    // The variables the tool's environment needs, added to the test's own.
    std::vector<std::pair<std::string, std::string>> Environment() const;
    // How the gate was made, for the test's output.
    std::string Way() const;

    // Waits until a read of the tool is held at the gate; false when none came within
    // `deadline` or the tool ended first (`running` tells whether it still runs).
    template <typename Running>
    bool WaitUntilHeld(Running&& running,
                       std::chrono::milliseconds deadline = kGenerousDeadline) const {
        return WaitFor([this] { return Held(); }, running, deadline);
    }
    // Lets the tool's reads go on; none is held again.
    void Open();

    // The disk watch's free-space queries the tool (tesvano-drive) has made so far.
    int FreeSpaceQueries() const;
    // Waits until the tool has made more than `count` free-space queries.
    template <typename Running>
    bool WaitForFreeSpaceQueries(int count, Running&& running,
                                 std::chrono::milliseconds deadline = kGenerousDeadline) const {
        return WaitFor([&] { return FreeSpaceQueries() > count; }, running, deadline);
    }

  private:
    bool Held() const;
    // Looks at `done` every few milliseconds until it holds, `running` does not, or the
    // deadline passes; whether `done` held.
    template <typename Done, typename Running>
    static bool WaitFor(Done&& done, Running&& running, std::chrono::milliseconds deadline) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (!running() || std::chrono::steady_clock::now() > end) return done();
            Pause();
        }
        return true;
    }
    static void Pause();

    std::string source_;
    std::int64_t offset_;
    std::string folder_;
};

}  // namespace support
