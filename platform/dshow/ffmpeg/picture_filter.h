// The shape of the decoded pictures before their colour conversion: a rotation of 90,
// 180 or 270 degrees (phone clips store their pictures sideways and say how to turn
// them), and deinterlacing (libavfilter's bwdif, one frame per frame, so the frame rate
// stays) of the frames that say they are interlaced. A progressive source without a
// rotation passes untouched: no filter graph is made until a frame needs one.
//
// Times: frames keep their pts (100 ns). Threads: one caller at a time (the colour
// converter filter's streaming thread); libavfilter adds its slice threads, as many as
// the run's budget gives, once a graph is made.
#pragma once

#include <deque>
#include <memory>

#include "platform/dshow/ffmpeg/av_holders.h"

namespace dshow::ff {

class PictureFilter {
  public:
    // `threads`: libavfilter's slice threads for the graph, once one is made.
    explicit PictureFilter(int rotation, int threads = 1);
    ~PictureFilter();
    PictureFilter(const PictureFilter&) = delete;
    PictureFilter& operator=(const PictureFilter&) = delete;

    // Takes `frame` (its content moves into the filter; the caller keeps the empty
    // holder). Null ends the stream: what the filter holds comes out.
    HRESULT Push(AVFrame* frame);
    // The next picture into `out` (unref'd first). S_OK with one, S_FALSE when it needs
    // more input (or, after the end, when everything is out).
    HRESULT Pull(AVFrame* out);

    // Whether frames go through bwdif (an interlaced frame has been seen).
    bool Deinterlacing() const { return deinterlace_; }
    int Rotation() const { return rotation_; }
    // Output size for an input of w x h.
    void OutputSize(int w, int h, int* ow, int* oh) const;

  private:
    HRESULT Build(const AVFrame* like);
    HRESULT Drain();
    HRESULT Close();
    struct Graph;
    std::unique_ptr<Graph> graph_;
    std::deque<Frame> ready_;  // pictures out, waiting for Pull
    int rotation_;
    int threads_;
    bool deinterlace_ = false;
    bool ended_ = false;
};

}  // namespace dshow::ff
