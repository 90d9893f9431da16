// The byte source the demuxer reads from. The file source filter owns the file; the
// splitter reads only through this interface, so nothing the file contains can make the
// demuxer open another file or a network address.
//
// A source on a share that stops answering blocks read(2) in the kernel, where no signal
// and no flag reaches it. So a source is read on an I/O thread of its own
// (CancellableReader) and whoever waits for the data can give up: Cancel ends the wait at
// once, and a read that has not come back is left behind, with everything it uses kept
// alive until it returns; only then does its thread end.
//
// Threads: Read, Seek, Size, Rearm and Park come from the thread that drives the reader
// (the demuxer's owner), one call at a time; Cancel from any thread at any time, also
// while a Read waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/types.h"

namespace dshow::ff {

class Reader {
  public:
    virtual ~Reader() = default;
    // Copies up to `size` bytes from the current position into `buf` and advances.
    // Returns the count copied, 0 at the end of the data, or a negative AVERROR
    // (AVERROR_EXIT once cancelled).
    virtual int Read(std::uint8_t* buf, int size) = 0;
    // Moves the position (whence: SEEK_SET, SEEK_CUR or SEEK_END). Returns the new
    // position or a negative AVERROR.
    virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
    // Total size in bytes, or a negative AVERROR when it is not known.
    virtual std::int64_t Size() = 0;
    // What the log calls the data (a file's path); empty when it has no name.
    virtual std::string Name() const { return {}; }

    // Any thread: the reads under way and every read after them end at once with
    // AVERROR_EXIT, until Rearm. A reader that cannot be interrupted ignores it.
    virtual void Cancel() {}
    // Reads may go on after a Cancel. false when a read left behind still holds the
    // data: this reader can read no more.
    virtual bool Rearm() { return true; }
    // What follows reads the data through from here (a run, a playback): the reader may
    // read ahead of what is asked, until Park.
    virtual void ReadAhead() {}
    // No reading for a while (the open is done, the run has stopped): the reader reads
    // only what is asked again, lets go of what it holds of the data and of the thread
    // it reads on; the next read takes it up again.
    virtual void Park() {}
    // The longest a read, seek or size waits for the data to answer before it fails
    // with AVERROR(ETIMEDOUT), leaving the unanswered read behind; zero: no limit.
    virtual void SetAnswerBound(std::chrono::milliseconds bound) {}
};

// A Reader over one local file, opened read-only once, at construction. Its reads block
// for as long as the file system takes.
class FileReader final : public Reader {
  public:
    // Opens `utf8Path`. On failure returns null and sets *hr (file not found, access
    // denied, E_FAIL); *hr is S_OK on success. `hr` may be null.
    static std::unique_ptr<FileReader> Open(const std::string& utf8Path, HRESULT* hr);
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    int Read(std::uint8_t* buf, int size) override;
    std::int64_t Seek(std::int64_t offset, int whence) override;
    std::int64_t Size() override;
    std::string Name() const override { return path_; }

  private:
    FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
};

// Reads another Reader (whose calls may block for good) on an I/O thread (ahead of what
// is asked while the owner streams), so that the owner's waits can be cancelled and
// bounded. The thread starts with the first read and ends with Park, Cancel or the
// destructor; a
// call of the inner reader that has not come back then is left behind (the log names
// the data and the offset), and the thread ends when it returns.
class CancellableReader final : public Reader {
  public:
    explicit CancellableReader(std::unique_ptr<Reader> blocking);
    ~CancellableReader() override;
    CancellableReader(const CancellableReader&) = delete;
    CancellableReader& operator=(const CancellableReader&) = delete;

    int Read(std::uint8_t* buf, int size) override;
    std::int64_t Seek(std::int64_t offset, int whence) override;
    std::int64_t Size() override;
    std::string Name() const override { return name_; }
    void Cancel() override;
    bool Rearm() override;
    void ReadAhead() override;
    void Park() override;
    void SetAnswerBound(std::chrono::milliseconds bound) override;

    struct Shared;  // what the I/O thread and the reader share

  private:
    // Starts the I/O thread when none runs, after the end of one that is ending. Called
    // with `lock` held on the shared mutex; AVERROR(ENOMEM) when it cannot.
    int StartThread(std::unique_lock<std::mutex>& lock);

    std::shared_ptr<Shared> shared_;  // the I/O thread holds it too, for as long as it runs
    std::string name_;
    std::thread thread_;  // the owner's alone; detached when its call is left behind
};

// The reader of a source file, for the file source, the media detector and the player:
// a CancellableReader over a FileReader, or over what SetSourceReaderOpener installed in
// its place. Null with *hr set on failure.
std::unique_ptr<Reader> OpenSourceReader(const std::string& utf8Path, HRESULT* hr);

// Replaces how sources are opened (an empty function restores FileReader::Open) and
// returns what it replaces: a file system that is slow or stalls, for tests. What it
// opens is read on the CancellableReader's thread like a file. Set it while no graph or
// player opens a source.
using SourceReaderOpener = std::function<std::unique_ptr<Reader>(const std::string&, HRESULT*)>;
SourceReaderOpener SetSourceReaderOpener(SourceReaderOpener opener);

// How long the opening of a source (the media detector's probe, the splitter's, the
// player's, all on the caller's thread) waits for each answer of its data before it
// fails; 10 s. SetOpenAnswerBound returns the bound it replaces: tests make it short.
inline constexpr std::chrono::milliseconds kOpenAnswerBound{10'000};
std::chrono::milliseconds OpenAnswerBound();
std::chrono::milliseconds SetOpenAnswerBound(std::chrono::milliseconds bound);

}  // namespace dshow::ff
