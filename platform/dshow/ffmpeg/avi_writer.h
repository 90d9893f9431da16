// AVI writer engine: writes the compressed streams of a conversion into an AVI file
// through libavformat's AVI muxer on a seekable local file. No COM in here: the AVI mux
// and file writer filters wrap it.
//
// Life: Create (names the file, nothing opened yet) -> AddStream for each input, video
// first -> SetInterleaving (optional) -> Begin (creates the file, writes the header) ->
// WritePacket / EndOfStream from the streaming threads -> Finish (writes what is still
// held, the index and the trailer, closes the file). Finish is what makes the file
// whole: a writer finished half-way leaves a playable file holding every packet written
// so far. The destructor finishes a begun writer that was not finished.
//
// Threads: AddStream, SetInterleaving, Begin and Finish are called by the controlling
// thread while no packet is being written. WritePacket and EndOfStream may be called
// from several streaming threads at once (one per stream); calls are serialised inside.
// No call blocks waiting for another stream: packets wait in the writer's own buffer.
//
// Interleaving: with full interleaving, packets go to the file in one fixed order,
// whatever order the streaming threads hand them in: by stream time, the sound placed
// the preroll ahead of the picture (a piece of sound sits where the picture is one frame
// short of its time less the preroll), a tie going to the lower stream number. A packet
// is written once no stream can still hand in one that comes before it, so along the
// file each stream is within the preroll of the other (sound chunks longer than a
// picture may pass it by the difference), far inside the period, and the same packets
// always give the same bytes. The writer holds what waits (a stream
// that runs ahead waits for the other); only past 64 MiB held, when one stream has
// stalled, do the earliest held packets go out anyway. Without interleaving (the
// default), packets are written in the order they arrive.
//
// Cut files: a file stopped half-way (Finish(Ending::Stopped), or the destructor) ends
// its picture and sound together: of what is held, only as much is written as brings
// both streams to the same end, within one frame of the sound; the rest is dropped. The
// room kept ahead of the data covers the held packets that would do the same should
// the disk fill up, so a full disk also ends the two streams together.
//
// No packet: a writer finished before its first packet went to the file leaves no file
// of its own (it would hold no picture) and leaves a file that was there as it was.
//
// Large files: past the first RIFF (1 GiB) the muxer continues in OpenDML AVIX parts
// with an OpenDML index, so files over 2 GiB stay readable.
//
// Errors: status codes, never a hang. Disk full -> HRESULT_FROM_WIN32(ERROR_DISK_FULL);
// missing folder -> HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND); no permission or a
// folder's name -> E_ACCESSDENIED; read-only file system -> ERROR_WRITE_PROTECT; other
// write failures -> HRESULT_FROM_WIN32(ERROR_WRITE_FAULT). After a write error every
// later WritePacket returns the same status; Finish still closes the file and returns
// the first error. Room for the index is kept as the file grows (see OutputFile), so a
// full disk refuses the packet that does not fit and Finish still writes the index:
// the file holds every packet written before, indexed and playable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dshow/ffmpeg/av_holders.h"
#include "platform/dshow/ffmpeg/output_file.h"

namespace dshow::ff {

class AviWriter {
  public:
    // pathUtf8: the output file name as a local path in UTF-8 (no URL, no protocol).
    static HRESULT Create(const std::string& pathUtf8, std::unique_ptr<AviWriter>* out);

    ~AviWriter();
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;

    // A file Begin must refuse to write over (the source being read), however it is
    // named: Begin then fails with ERROR_SHARING_VIOLATION and leaves it untouched.
    void KeepFile(const FileIdentity& file);

    // Keeps at least `bytes` free on the file's disk (OutputFile::KeepFreeSpace): a packet
    // that would need more is refused with STG_E_MEDIUMFULL, as a full disk refuses it,
    // and Finish still ends a whole, indexed file. Before Begin; 0: no floor.
    void KeepFreeSpace(std::uint64_t bytes);

    // Adds a stream from an encoder's parameters (copied; the caller keeps params).
    // timeBase is the time base of the packets that will be written for it: 1 / fps
    // for video (the AVI's frame rate), 1 / sample rate for audio. Raw BGR24 video
    // (AV_CODEC_ID_RAWVIDEO) is stored as bottom-up DIB rows. Returns the stream
    // number in *index (0, 1, ... in call order). E_UNEXPECTED after Begin.
    HRESULT AddStream(const AVCodecParameters* params, AVRational timeBase, int* index);

    // Full interleaving on or off, period and preroll in 100 ns units (the mux's
    // IConfigInterleaving values). A period <= 0 turns interleaving off.
    HRESULT SetInterleaving(bool full, int64_t period100ns, int64_t preroll100ns);

    // Creates (truncates) the file and writes the header. Needs at least one stream.
    HRESULT Begin();

    // Takes a packet of stream `index` (timestamps in that stream's time base; the
    // writer owns the packet afterwards whatever the result). dts must not decrease
    // within a stream.
    HRESULT WritePacket(int index, Packet packet);
    // No more packets will come for this stream: the interleaver stops waiting for it.
    HRESULT EndOfStream(int index);

    // How the writing ends: every stream ended (all that is held is written), or the run
    // was stopped (the streams are cut to end together).
    enum class Ending { Complete, Stopped };

    // Writes what is held (all of it, or as `how` says), the index and the trailer, and
    // closes the file. Idempotent: later calls return the first call's result.
    HRESULT Finish(Ending how = Ending::Complete);

    // Bytes handed to the file so far (header included), for progress and tests.
    int64_t BytesWritten() const;
    // Where the packets of stream `index` that went to the file end (100 ns; 0 before
    // the first). Packets still held by the interleaver, or refused after a write
    // failure, do not count: this is how far the file holds the stream.
    int64_t WrittenEnd(int index) const;

    class Impl;

  private:
    AviWriter();
    std::unique_ptr<Impl> impl_;
};

}  // namespace dshow::ff
