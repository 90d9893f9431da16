// A gate in a source file, for a test that runs a tool (tesvano-drive, graph-convert) and
// needs its run still going at a known point, whatever the machine's speed: the tool's
// reads of the file stop at a byte offset until the test opens the gate. Tests in the
// test's own process hold their sources with drive::SourceHold (tools/source_hold.h).
//
// Where this machine lets the test mount a FUSE file system, the source is shown through
// one (tests/support/fault_fs.h) that holds every read reaching the offset, as a share
// that stops answering does, and the tool reads it as any file. Where it does not (no
// /dev/fuse, no right to mount, as in many containers), the gate is the tools' own hold
// on their source reads (TESVANO_TEST_HOLD, tools/source_hold.h), which they install from
// the environment the gate gives. Way() says which it is; the test prints it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wait.h"

namespace faultfs {
class FaultFs;
}

namespace support {

class SourceGate {
  public:
    // A gate in the file `source` (a file of the test's own) at byte `offset`: a read of
    // the tool that reaches that byte waits there until Open(). `folder` is a folder of
    // the test's own for the gate's files (made if missing); with FUSE, the source is
    // moved into it.
    SourceGate(std::string source, std::int64_t offset, std::string folder);
    // Lets a read still held go (with an error when it is FUSE's).
    ~SourceGate();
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

    // Closes tesvano-drive's main window now, as its close box does.
    void CloseTheWindow();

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
    std::string why_;                         // why there is no FUSE here
    std::unique_ptr<faultfs::FaultFs> fuse_;  // null: the tools' own hold
};

}  // namespace support
