// Where the video encoder's converted pictures are encoded: on threads of the picture
// encoder's own, so that converting picture n+1 overlaps encoding picture n. Two kinds:
// SerialEncoder (one encoder context on one thread, a picture behind the conversion)
// and GopLanes (fresh encoders on several key-frame intervals at once, for encoders
// without threads of their own).
//
// Threads: one producer (the video encoder's caller) calls TakePicture, Submit, Flush
// and TakeReady; the encoding threads meet it only through BoundedQueues (the free
// pictures, the pictures to encode) and a lock around the packets made. Pictures are
// the producer's pool, lent to the encoding threads and given back; the pool outlives
// the picture encoder.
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
    // A free picture to convert the next frame into; waits while every picture is being
    // encoded. The first failure of the encoding instead, if any.
    virtual HRESULT TakePicture(AVFrame** picture) = 0;
    // Hands over the converted picture (pts set) for encoding. `lent`: its planes are not
    // the picture's own (a decoder's picture, a buffer of a pool): they are let go as soon
    // as the encoder has taken the picture, not held by the pool until the picture's next
    // use, so that their owner gets them back a picture sooner.
    virtual void Submit(AVFrame* picture, bool lent) = 0;
    // Ends the stream and waits until everything submitted is encoded.
    virtual HRESULT Flush() = 0;
    // Appends the packets made so far, in order; the first failure, if any.
    virtual HRESULT TakeReady(std::vector<Packet>* packets) = 0;
};

// One opened encoder context on a thread of its own.
class SerialEncoder final : public PictureEncoder {
  public:
    // `pool`: the pictures to convert into (borrowed). `timeBase` is set on every packet.
    SerialEncoder(CodecContext ctx, std::vector<AVFrame*> pool, AVRational timeBase);
    // Without a Flush (a stopped run) what is queued is dropped unencoded.
    ~SerialEncoder() override;
    SerialEncoder(const SerialEncoder&) = delete;
    SerialEncoder& operator=(const SerialEncoder&) = delete;

    HRESULT TakePicture(AVFrame** picture) override;
    void Submit(AVFrame* picture, bool lent) override;
    HRESULT Flush() override;
    HRESULT TakeReady(std::vector<Packet>* packets) override;

  private:
    struct Item {
        AVFrame* picture;  // null asks for the drain
        bool lent;
    };
    void Run();
    HRESULT Status();

    CodecContext ctx_;
    AVRational timeBase_;
    BoundedQueue<AVFrame*> idle_;  // pictures free for the next conversion
    BoundedQueue<Item> queued_;    // pictures for the encoder
    std::mutex lock_;              // the packets made and the status
    std::vector<Packet> ready_;
    HRESULT status_ = S_OK;
    std::thread thread_;
};

}  // namespace dshow::ff
