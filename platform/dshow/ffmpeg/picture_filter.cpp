// Rotation and deinterlacing of decoded pictures on a libavfilter graph made on demand.
#include "platform/dshow/ffmpeg/picture_filter.h"

#include "platform/dshow/ffmpeg/ref_time.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>

namespace dshow::ff {

// Turns and deinterlaces pictures by feeding them to a libavfilter graph and queuing what comes
// out in ready_, which Pull empties from the front. Push decides the path: a picture that needs
// neither treatment moves straight to ready_, while others go through a graph that Build makes for
// one input size and format. When the size, format or treatment changes, Close first drains the
// old graph, so its pictures stay ahead of the new one's. A null Push ends the stream, after which
// Push refuses any further call.
struct FilterGraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct InOutDeleter {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

// Size and format are those of the input, before any turn. A null src marks a graph whose input
// has ended.
struct PictureFilter::Graph {
    std::unique_ptr<AVFilterGraph, FilterGraphDeleter> graph;
    AVFilterContext* src = nullptr;   // owned by graph
    AVFilterContext* sink = nullptr;  // owned by graph
    int width = 0, height = 0, format = -1;
};

// Brings any angle to 0, 90, 180 or 270: -90 becomes 270, and 100 is cut down to 90.
PictureFilter::PictureFilter(int rotation, int threads)
    : rotation_((rotation % 360 + 360) % 360 / 90 * 90), threads_(std::max(1, threads)) {}
PictureFilter::~PictureFilter() = default;

void PictureFilter::OutputSize(int w, int h, int* ow, int* oh) const {
    const bool turned = rotation_ == 90 || rotation_ == 270;
    *ow = turned ? h : w;
    *oh = turned ? w : h;
}

// Assembles the graph in a local and moves it to graph_ only once configured, so a failure leaves
// graph_ as it was.
HRESULT PictureFilter::Build(const AVFrame* like) {
    std::string chain;
    // One picture out per picture in; those not flagged interlaced pass through bwdif untouched.
    if (deinterlace_) chain = "bwdif=mode=send_frame:parity=auto:deint=interlaced";
    const char* turn = rotation_ == 90    ? "transpose=clock"
                       : rotation_ == 180 ? "hflip,vflip"
                       : rotation_ == 270 ? "transpose=cclock"
                                          : nullptr;
    if (turn) chain += (chain.empty() ? "" : ",") + std::string(turn);
    if (chain.empty()) chain = "null";

    auto g = std::make_unique<Graph>();
    g->graph.reset(avfilter_graph_alloc());
    if (!g->graph) return E_OUTOFMEMORY;
    g->graph->nb_threads = threads_;
    char args[256];
    const AVRational sar =
        like->sample_aspect_ratio.num > 0 ? like->sample_aspect_ratio : AVRational{1, 1};
    // Timestamps enter in 100 ns units, so a pts of 400000 is 40 ms.
    std::snprintf(args, sizeof args,
                  "video_size=%dx%d:pix_fmt=%d:time_base=1/10000000:pixel_aspect=%d/%d",
                  like->width, like->height, like->format, sar.num, sar.den);
    int ret = avfilter_graph_create_filter(&g->src, avfilter_get_by_name("buffer"), "in", args,
                                           nullptr, g->graph.get());
    if (ret >= 0)
        ret = avfilter_graph_create_filter(&g->sink, avfilter_get_by_name("buffersink"), "out",
                                           nullptr, nullptr, g->graph.get());
    // A negative code that maps to S_OK must still be reported as a failure.
    if (ret < 0) return HresultFromAverror(ret) == S_OK ? E_FAIL : HresultFromAverror(ret);
    std::unique_ptr<AVFilterInOut, InOutDeleter> outputs(avfilter_inout_alloc());
    std::unique_ptr<AVFilterInOut, InOutDeleter> inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) return E_OUTOFMEMORY;
    // Named from the chain's side: the source's open output feeds the chain's "in", and the
    // chain's "out" feeds the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = g->src;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g->sink;
    // The parser rewrites both pointers, so the holders let go first and whatever remains is freed
    // by hand, on success or failure.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    ret = avfilter_graph_parse_ptr(g->graph.get(), chain.c_str(), &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    if (ret >= 0) ret = avfilter_graph_config(g->graph.get(), nullptr);
    if (ret < 0) return E_FAIL;
    g->width = like->width;
    g->height = like->height;
    g->format = like->format;
    graph_ = std::move(g);
    return S_OK;
}

// Moves what the sink has into the ready pictures.
HRESULT PictureFilter::Drain() {
    // One input may yield no picture or several, so this reads until the sink wants more input or
    // has ended.
    for (;;) {
        Frame f = MakeFrame();
        if (!f) return E_OUTOFMEMORY;
        const int ret = av_buffersink_get_frame(graph_->sink, f.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return S_OK;
        if (ret < 0) return HresultFromAverror(ret) == S_OK ? E_FAIL : HresultFromAverror(ret);
        // bwdif counts in half frames: its output time base is not the input's.
        if (f->pts != AV_NOPTS_VALUE)
            f->pts = av_rescale_q(f->pts, av_buffersink_get_time_base(graph_->sink), kRefTimeBase);
        ready_.push_back(std::move(f));
    }
}

// Ends the current graph's input and keeps what it still held.
HRESULT PictureFilter::Close() {
    if (!graph_ || !graph_->src) return S_OK;
    // A null frame signals the end of input, which makes bwdif release the picture it holds back.
    HRESULT hr = av_buffersrc_add_frame(graph_->src, nullptr) < 0 ? E_FAIL : Drain();
    // The graph still owns the filter; clearing the pointer makes a second Close do nothing and
    // the next filtered Push rebuild.
    graph_->src = nullptr;
    return hr;
}

HRESULT PictureFilter::Push(AVFrame* frame) {
    if (ended_) return E_UNEXPECTED;
    if (!frame) {
        ended_ = true;
        return Close();
    }
    // The first interlaced picture switches deinterlacing on for the rest of the stream, unless
    // Build refuses it.
    if (frame->interlaced_frame && !deinterlace_) {
        deinterlace_ = true;
        HRESULT hr = Close();
        if (FAILED(hr)) return hr;
        // Too small for bwdif (or refused): such pictures stay as they are.
        if (FAILED(Build(frame))) {
            // Rotation, if any, then gets a graph without bwdif below; the next interlaced picture
            // tries again.
            deinterlace_ = false;
            graph_.reset();
        }
    }
    if (!deinterlace_ && rotation_ == 0) {
        // Nothing to do: the picture passes as it came.
        Frame f = MakeFrame();
        if (!f) return E_OUTOFMEMORY;
        av_frame_move_ref(f.get(), frame);
        ready_.push_back(std::move(f));
        return S_OK;
    }
    if (!graph_ || !graph_->src || graph_->width != frame->width ||
        graph_->height != frame->height || graph_->format != frame->format) {
        // A new size or format mid-stream: what the old graph holds comes out first.
        HRESULT hr = Close();
        if (SUCCEEDED(hr)) hr = Build(frame);
        if (FAILED(hr)) return hr;
    }
    // On success the graph takes over the references of a reference-counted frame, leaving the
    // caller's frame blank.
    if (av_buffersrc_add_frame(graph_->src, frame) < 0) return E_FAIL;
    return Drain();
}

// S_FALSE means nothing is ready yet, and leaves `out` blank.
HRESULT PictureFilter::Pull(AVFrame* out) {
    av_frame_unref(out);
    if (ready_.empty()) return S_FALSE;
    av_frame_move_ref(out, ready_.front().get());
    ready_.pop_front();
    return S_OK;
}

}  // namespace dshow::ff
