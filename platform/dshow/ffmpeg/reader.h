// The byte source the demuxer reads from. The file source filter owns the file; the
// splitter reads only through this interface, so nothing the file contains can make the
// demuxer open another file or a network address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/types.h"

namespace dshow::ff {

// Called only from the thread that drives the Demuxer that owns it (never concurrently).
class Reader {
  public:
    virtual ~Reader() = default;
    // Copies up to `size` bytes from the current position into `buf` and advances.
    // Returns the count copied, 0 at the end of the data, or a negative AVERROR.
    virtual int Read(std::uint8_t* buf, int size) = 0;
    // Moves the position (whence: SEEK_SET, SEEK_CUR or SEEK_END). Returns the new
    // position or a negative AVERROR.
    virtual std::int64_t Seek(std::int64_t offset, int whence) = 0;
    // Total size in bytes, or a negative AVERROR when it is not known.
    virtual std::int64_t Size() = 0;
    // What the log calls the data (a file's path); empty when it has no name.
    virtual std::string Name() const { return {}; }
};

// A Reader over one local file, opened read-only once, at construction.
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

// The reader of a source file, for the file source and the player: a FileReader, or
// what SetSourceReaderOpener installed in its place. Null with *hr set on failure.
std::unique_ptr<Reader> OpenSourceReader(const std::string& utf8Path, HRESULT* hr);

// Replaces how sources are opened (an empty function restores FileReader::Open) and
// returns what it replaces: a file system that is slow or stalls, for tests. Set it
// while no graph or player opens a source.
using SourceReaderOpener = std::function<std::unique_ptr<Reader>(const std::string&, HRESULT*)>;
SourceReaderOpener SetSourceReaderOpener(SourceReaderOpener opener);

}  // namespace dshow::ff
