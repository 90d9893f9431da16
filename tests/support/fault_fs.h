// A file system that misbehaves on cue, as a network share or a failing disk does: it
// shows the files of a real folder (read and write pass through) and, per file, can fail
// the reads that reach past an offset, hold them unanswered until the test lets them go,
// answer statfs late, or fill up at a given size. It is a FUSE file system served by a
// thread of the test process, so the programs a test starts meet the same faults through
// the kernel as the test itself does.
//
// Every read reaches the server (direct I/O, nothing cached), so a fault at an offset is
// met by the read that reaches that offset, in whichever process makes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace faultfs {

class FaultFs {
  public:
    // Whether this machine lets the process mount a FUSE file system (/dev/fuse and the
    // right to mount, found out by mounting one); when not, *why says what is missing.
    // Tests that cannot have one take another real way to the same fault and say which.
    static bool Available(std::string* why = nullptr);

    // Shows the files of the folder `backing` at the folder `mountPoint` (made if
    // missing). Mounted() tells whether it worked; the log of a failure goes to stderr.
    FaultFs(std::string backing, std::string mountPoint);
    // Answers every held read (with EIO), then unmounts; a program still using a file
    // there gets an error instead of waiting.
    ~FaultFs();
    FaultFs(const FaultFs&) = delete;
    FaultFs& operator=(const FaultFs&) = delete;

    bool Mounted() const;
    const std::string& MountPoint() const;
    std::string PathOf(const std::string& name) const;

    // Faults of the file `name` (relative to the mount point, "a/b.mpg"), for every read
    // that reaches bytes at or past `offset`.
    void FailReadsFrom(const std::string& name, std::int64_t offset, int error = 5 /* EIO */);
    // A held read is answered only when released, or with EINTR when its reader gets a
    // signal (its process killed or ending), as a share that can be interrupted does.
    void StallReadsFrom(const std::string& name, std::int64_t offset);
    void ClearFaults();
    // Answers the held reads as if nothing had happened; reads no longer stall.
    void ReleaseStalledReads();
    // Reads held unanswered right now.
    int StalledReads() const;
    // True once a read is held; false when none came within `deadline`.
    bool WaitForStalledRead(std::chrono::milliseconds deadline);
    // Read requests of `name` that reached the server so far.
    std::int64_t ReadsOf(const std::string& name) const;

    // statfs answers that late (other requests go on meanwhile).
    void SetStatfsDelay(std::chrono::milliseconds delay);
    // The file system's size: statfs shows it (free: what the files leave of it) and a
    // write that would need more gets what fits, then ENOSPC. 0: the backing folder's.
    void SetCapacity(std::uint64_t bytes);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace faultfs
