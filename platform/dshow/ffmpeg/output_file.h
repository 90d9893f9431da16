// The file the AVI writer writes: a local file opened by us (never through a URL),
// given to libavformat as an AVIOContext, with room kept ahead of the data.
//
// Room: before each packet the writer asks for the packet's bytes plus what the index
// and the trailer will need; the file is extended (posix_fallocate) in steps, so the
// disk space is the file's before a byte of the packet is buffered. When the disk (or
// the file size limit) has no room left, the packet is refused and the file stays
// whole: the reserved room still takes the index and the trailer, and the file ends
// playable with every packet written before. Close cuts the file back to its end.
//
// Refusal: a file that must not be overwritten (the source being read) is recognised
// by its device and inode before anything is truncated or written; so is a file another
// writer holds (an exclusive flock for the writer's whole life). Only a regular file is
// written: a pipe, a socket or a device is refused without blocking.
//
// The first packet: until the writer starts the file for its first packet, what is
// written (the header) is held in memory and a file that was there is left as it was;
// so a run that ends before its first packet leaves the user's old file untouched, and
// removes the file it made itself, which would hold no picture a player could open.
//
// Floor: with KeepFreeSpace, room is asked of the disk only while the disk keeps that
// much free after it: the room that would take it below is refused (STG_E_MEDIUMFULL)
// as a full disk refuses it, and the file ends whole in the room it has. The free space
// is looked up again once half of what lay above the floor has been taken, so a disk
// far from full is asked rarely.
//
// The end: the file written must still be the one its path names (same device and
// inode) when it is closed, and at each step of its growth; a file removed or replaced
// during the run is a failure, however well it was written. It is flushed to the disk,
// and then its folder's entry, before Close returns.
//
// Threads: one caller at a time (the AVI writer serialises its calls).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"

namespace dshow::ff {

// A file's identity: the same file whatever name, link or hard link reaches it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

// The identity of the file `utf8Path` names (links followed); false when it has none.
bool IdentityOf(const std::string& utf8Path, FileIdentity* out);

// The status of a failed open, write or room request (errno value).
HRESULT FileStatus(int error);

class OutputFile {
  public:
    // Opens `utf8Path` for writing, creating it, and locks it, unless it is
    // one of `keep` or another writer holds it (then
    // HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) and the file is left as it was). Never
    // blocks. Missing folder: ERROR_PATH_NOT_FOUND; a folder, a pipe, a socket, a device
    // or no permission: E_ACCESSDENIED; a read-only file system: ERROR_WRITE_PROTECT.
    static HRESULT Open(const std::string& utf8Path, const std::vector<FileIdentity>& keep,
                        std::unique_ptr<OutputFile>* out);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The context libavformat writes through; owned by this object.
    AVIOContext* Io() const { return io_.get(); }

    // Room for `bytes` more at the current position, and `reserve` more after them.
    // S_OK, or HRESULT_FROM_WIN32(ERROR_DISK_FULL) when the disk or the file size limit
    // has no room for them (nothing is written then), or the status of CheckStillNamed
    // when the file has gone from its path.
    HRESULT MakeRoom(std::int64_t bytes, std::int64_t reserve);

    // The disk of the file keeps at least `bytes` free: MakeRoom refuses room that would
    // leave less, with STG_E_MEDIUMFULL. 0: no floor (the default).
    void KeepFreeSpace(std::uint64_t bytes);

    // Empties a file the user had and writes what libavformat has written so far (the
    // header), kept in memory until now; the writer calls it right before the first
    // packet. Until it, nothing of a file that was there is changed.
    HRESULT Start();
    bool Started() const { return started_; }
    // Whether the file was made by this open (it was not there before).
    bool Created() const { return created_; }

    // Writes what is buffered, cuts the file back to its end, flushes it to the disk and
    // closes it, then flushes its folder's entry; the first write or flush error, if
    // any, else the status of CheckStillNamed. Idempotent.
    HRESULT Close();

    // S_OK while the path still names the file opened; ERROR_PATH_NOT_FOUND when its
    // folder or it has gone, ERROR_FILE_NOT_FOUND when another file has its name.
    HRESULT CheckStillNamed() const;

  private:
    OutputFile() = default;
    HRESULT KeepRoom(std::int64_t need);
    // Whether `grow` bytes more of the disk, taken by the file whose room then reaches
    // `reach`, leave the disk its floor.
    bool KeepsFloor(std::int64_t grow, std::int64_t reach);
    HRESULT FloorReached() const;
    HRESULT RoomBesideTheOldFile(std::int64_t need);
    HRESULT CloseUnwritten();
    HRESULT FlushToDisk();
    HRESULT FlushFolder();
    int WriteAt(const std::uint8_t* buf, int size);
    int Hold(const std::uint8_t* buf, int size);
    static int Write(void* opaque, std::uint8_t* buf, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

    int fd_ = -1;
    std::string path_;                // absolute: for the log, and to tell it is still there
    FileIdentity identity_;           // the file opened, to tell it is still at path_
    bool ours_ = false;               // locked and emptied: only then is it cut back at the end
    bool created_ = false;            // made by this open: removed again when nothing is written
    bool started_ = false;            // the first packet came (Start)
    std::int64_t oldSize_ = 0;        // of the file the user had, while it is not yet started
    std::int64_t wanted_ = 0;         // the room asked for before the start
    std::vector<std::uint8_t> held_;  // what was written before the start, from byte 0
    std::int64_t position_ = 0;       // where the next write lands
    std::int64_t end_ = 0;            // the end of the data written
    std::int64_t allocated_ = 0;      // how far the file's room reaches
    std::int64_t roomStep_ = 0;       // how far ahead of the need room is asked (set at Open)
    int writeError_ = 0;              // errno of the first failed write
    bool roomTaken_ = false;          // the room is the disk's (fallocate works here)
    std::uint64_t floor_ = 0;         // free bytes the disk keeps; 0: none
    std::int64_t floorOk_ = 0;        // the room may reach this far without a new look
    Avio io_;
};

}  // namespace dshow::ff
