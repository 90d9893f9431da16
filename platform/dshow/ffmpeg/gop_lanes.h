// Runs an encoder that has no threads of its own on several key-frame intervals at once:
// the pictures are cut into runs of `gop` pictures, run k is encoded by a fresh encoder
// on lane k % lanes (one thread per lane), and the packets come out run by run in
// picture order. A fresh encoder per run makes every run start with a key frame and
// depend on nothing before it, so the runs can be encoded side by side and simply put
// one after another.
//
// Threads: one producer thread (the video encoder's caller) calls TakePicture, Submit,
// Flush and TakeReady; the lanes run on their own threads and meet it only through the
// lock inside. Pictures are the producer's pool, lent to the lanes and given back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/ffmpeg/av_holders.h"

namespace dshow::ff {

class GopLanes {
  public:
    // Makes and opens a fresh encoder context.
    using OpenFn = std::function<HRESULT(CodecContext*)>;

    // `pool`: the pictures to convert into (borrowed; they must outlive the lanes).
    // `timeBase` is set on every packet.
    GopLanes(OpenFn open, int lanes, int gop, std::vector<AVFrame*> pool, AVRational timeBase);
    ~GopLanes();
    GopLanes(const GopLanes&) = delete;
    GopLanes& operator=(const GopLanes&) = delete;

    // A free picture to convert the next frame into; waits while every picture is in a
    // lane. The first failure of a lane instead, if any.
    HRESULT TakePicture(AVFrame** picture);
    // Hands the converted picture (pts set) to its run's lane.
    void Submit(AVFrame* picture);
    // Ends the last run and waits until every lane has finished.
    HRESULT Flush();
    // Appends the packets of the runs finished so far, in order; the first failure.
    HRESULT TakeReady(std::vector<Packet>* packets);

  private:
    struct Item {
        AVFrame* picture;  // null: the run ends here
        int64_t run;
    };
    struct Run {
        std::vector<Packet> packets;
        bool done = false;
    };
    void Lane(int lane);
    HRESULT Drain(AVCodecContext* ctx, std::vector<Packet>* out);

    OpenFn open_;
    int gop_;
    AVRational timeBase_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::deque<Item>> queues_;  // one per lane
    std::deque<AVFrame*> idle_;
    std::map<int64_t, Run> runs_;
    int64_t submitted_ = 0;  // pictures handed to the lanes
    int64_t nextOut_ = 0;    // the run whose packets go out next
    HRESULT status_ = S_OK;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace dshow::ff
