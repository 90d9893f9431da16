// Where the video encoder's converted pictures are encoded: on threads of the picture
// encoder's own, so that converting picture n+1 overlaps encoding picture n. Two kinds:
// SerialEncoder (one encoder context on one thread, a picture behind the conversion, or
// on the caller's thread where the run has one core) and GopLanes (fresh encoders on
// several key-frame intervals at once, for encoders without threads of their own).
//
// Threads: one producer (the video encoder's caller) calls Start, TakePicture, Submit,
// GiveBack, Flush and TakeReady; the encoding threads meet it only through BoundedQueues
// (the free pictures, the pictures to encode) and a lock around the packets made.
// Pictures are the producer's pool, lent to the encoding threads and given back; the pool
// outlives the picture encoder. Every picture TakePicture hands out comes back to the
// pool, through Submit or GiveBack, so the pool never runs dry. An encoding thread lets
// no exception out: what it throws is its failure.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/bounded_queue.h"
#include "platform/dshow/ffmpeg/av_holders.h"

namespace dshow::ff {

// After the encoder has taken `picture`: planes lent to it go back to their owner.
void ReleaseLent(AVFrame* picture, bool lent);

class PictureEncoder {
  public:
    virtual ~PictureEncoder() = default;
    // Starts the encoding threads; a failure (a thread that cannot start) means the
    // encoder is not used.
    virtual HRESULT Start() = 0;
    // A free picture to convert the next frame into; waits while every picture is being
    // encoded. The first failure of the encoding instead, if any.
    virtual HRESULT TakePicture(AVFrame** picture) = 0;
    // Hands over the converted picture (pts set) for encoding. `lent`: its planes are not
    // the picture's own (a decoder's picture, a buffer of a pool): they are let go as soon
    // as the encoder has taken the picture, not held by the pool until the picture's next
    // use, so that their owner gets them back a picture sooner.
    virtual void Submit(AVFrame* picture, bool lent) = 0;
    // Takes back a picture that will not be submitted (its conversion failed): it is free
    // for the next TakePicture. Planes it was lent go back to their owner.
    virtual void GiveBack(AVFrame* picture) = 0;
    // Ends the stream and waits until everything submitted is encoded.
    virtual HRESULT Flush() = 0;
    // Appends the packets made so far, in order; the first failure, if any.
    virtual HRESULT TakeReady(std::vector<Packet>* packets) = 0;
};

// One opened encoder context on a thread of its own, or, without one (`ownThread` false),
// encoding each picture inside Submit.
class SerialEncoder final : public PictureEncoder {
  public:
    // `pool`: the pictures to convert into (borrowed). `timeBase` is set on every packet.
    SerialEncoder(CodecContext ctx, std::vector<AVFrame*> pool, AVRational timeBase,
                  bool ownThread = true);
    // Without a Flush (a stopped run) what is queued is dropped unencoded.
    ~SerialEncoder() override;
    SerialEncoder(const SerialEncoder&) = delete;
    SerialEncoder& operator=(const SerialEncoder&) = delete;

    HRESULT Start() override;
    HRESULT TakePicture(AVFrame** picture) override;
    void Submit(AVFrame* picture, bool lent) override;
    void GiveBack(AVFrame* picture) override;
    HRESULT Flush() override;
    HRESULT TakeReady(std::vector<Packet>* packets) override;

  private:
    struct Item {
        AVFrame* picture;  // null asks for the drain
        bool lent;
    };
    void Run();
    // Encodes one item (on the encoding thread, or the caller's); false once drained.
    bool Encode(const Item& item);
    HRESULT Status();

    CodecContext ctx_;  // the encoding thread's while it runs, else the caller's
    const AVRational timeBase_;
    const bool ownThread_;
    BoundedQueue<AVFrame*> idle_;  // pictures free for the next conversion
    BoundedQueue<Item> queued_;    // pictures for the encoding thread
    std::mutex lock_;
    std::vector<Packet> ready_;  // guarded by lock_
    HRESULT status_ = S_OK;      // guarded by lock_
    std::thread thread_;         // the producer's
};

}  // namespace dshow::ff
