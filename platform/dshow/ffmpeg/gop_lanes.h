// Runs an encoder that has no threads of its own on several key-frame intervals at once:
// the pictures are cut into runs of `gop` pictures, run k is encoded by a fresh encoder
// on lane k % lanes (one thread per lane), and the packets come out run by run in
// picture order. A fresh encoder per run makes every run start with a key frame and
// depend on nothing before it, so the runs can be encoded side by side and simply put
// one after another.
//
// Threads: as every PictureEncoder's; each lane takes its pictures from a BoundedQueue
// of its own, and the runs' packets wait under lock_ until their turn to go out. The
// lanes start in Start.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/ffmpeg/picture_encoder.h"

namespace dshow::ff {

class GopLanes final : public PictureEncoder {
  public:
    // Makes and opens a fresh encoder context.
    using OpenFn = std::function<HRESULT(CodecContext*)>;

    // `pool`: the pictures to convert into (borrowed; they must outlive the lanes).
    // `timeBase` is set on every packet.
    GopLanes(OpenFn open, int lanes, int gop, std::vector<AVFrame*> pool, AVRational timeBase);
    // Without a Flush (a stopped run) what is queued is dropped unencoded.
    ~GopLanes() override;
    GopLanes(const GopLanes&) = delete;
    GopLanes& operator=(const GopLanes&) = delete;

    HRESULT Start() override;
    // A free picture; the first failure of a lane instead, if any.
    HRESULT TakePicture(AVFrame** picture) override;
    // Hands the converted picture (pts set) to its run's lane.
    void Submit(AVFrame* picture, bool lent) override;
    void GiveBack(AVFrame* picture) override;
    // Ends the last run and waits until every lane has finished.
    HRESULT Flush() override;
    // Appends the packets of the runs finished so far, in order; the first failure.
    HRESULT TakeReady(std::vector<Packet>* packets) override;

  private:
    struct Item {
        AVFrame* picture;  // null: the run ends here
        int64_t run;
        bool lent;
    };
    struct Run {
        std::vector<Packet> packets;
        bool done = false;
    };
    void Lane(int lane);
    // Encodes one item of a lane with the lane's context (opened for a run's first picture).
    HRESULT EncodeItem(const Item& item, CodecContext* ctx);
    void Fail(HRESULT hr);
    BoundedQueue<Item>& QueueOf(int64_t run) {
        return *queues_[run % static_cast<int64_t>(queues_.size())];
    }
    void Stop(bool abort);

    const OpenFn open_;
    const int gop_;
    const int lanes_;
    const AVRational timeBase_;
    std::vector<std::unique_ptr<BoundedQueue<Item>>> queues_;  // one per lane
    BoundedQueue<AVFrame*> idle_;
    int64_t submitted_ = 0;  // pictures handed to the lanes (the producer's own)
    std::mutex lock_;
    std::map<int64_t, Run> runs_;       // guarded by lock_
    int64_t nextOut_ = 0;               // guarded by lock_: the run whose packets go out next
    HRESULT status_ = S_OK;             // guarded by lock_
    std::vector<std::thread> threads_;  // the producer's
};

}  // namespace dshow::ff
