// The conversion's threads: each stage sizes itself from the cores the process may run on
// (as taskset narrows them), and MPEG-4 cuts short pictures into slices it can take.
#include "platform/dshow/ffmpeg/thread_budget.h"

#include <fstream>
#include <string>

#include "platform/dshow/ffmpeg/video_decoder.h"
#include "platform/win32/log.h"
#include "tests/platform/dshow/ffmpeg/sink_test_support.h"
#include "tests/platform/dshow/pinned_cores.h"

using namespace sinktest;

namespace {

int ProcessThreads() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

}  // namespace

// A decoder, converter and encoder of a 720p conversion started on one or two cores
// (fewer where the machine has fewer) add a handful of threads, not one per core of the
// machine for each stage.
TEST(ThreadBudget, StagesTakeNoMoreThreadsThanTheCoresTheProcessMayRunOn) {
    const CompressorEntry* mpeg4 = Video(AV_CODEC_ID_MPEG4);
    ASSERT_NE(mpeg4, nullptr);
    const int machine = UsableCores();
    for (int wanted : {1, 2}) {
        const int cores = std::min(wanted, machine);
        SCOPED_TRACE(cores);
        PinnedCores pin(cores);
        ASSERT_TRUE(pin.ok());
        ASSERT_EQ(UsableCores(), cores);
        const int before = ProcessThreads();
        ASSERT_GT(before, 0);

        AVCodecParameters* params = avcodec_parameters_alloc();
        ASSERT_NE(params, nullptr);
        params->codec_type = AVMEDIA_TYPE_VIDEO;
        params->codec_id = AV_CODEC_ID_H264;
        params->width = 1280;
        params->height = 720;
        std::unique_ptr<VideoDecoder> decoder;
        const HRESULT opened = VideoDecoder::Create(params, {1, 25}, 0, &decoder);
        avcodec_parameters_free(&params);
        ASSERT_EQ(opened, S_OK);

        ColourConverter converter(1280, 720, 0);
        EXPECT_LE(converter.Threads(), cores);

        std::unique_ptr<VideoEncoder> encoder;
        ASSERT_EQ(EncodeVideoFile(*mpeg4, 1280, 720, 3, "budget.avi", &encoder), S_OK);
        EXPECT_EQ(CountPackets("budget.avi", "v:0"), 3);
        // Alive together: the decoder's frame threads, the converter's and the encoder's
        // band workers, the encoder's own thread and its slice threads.
        const int added = ProcessThreads() - before;
        EXPECT_LE(added, 4 * cores + 1) << added << " threads on " << cores << " cores";
    }
}

// libavcodec's own thread pick for MPEG-4 is a slice per core and one more, which a short
// picture cannot take: it warns and cuts fewer. Ours asks for no more than it takes.
TEST(ThreadBudget, ShortPicturesAreCutIntoSlicesTheEncoderTakes) {
    const CompressorEntry* mpeg4 = Video(AV_CODEC_ID_MPEG4);
    ASSERT_NE(mpeg4, nullptr);
    win32::log::Configure("encode:5");
    const std::string path = win32::log::StartSession("slices-test");
    ASSERT_FALSE(path.empty());
    for (int h : {48, 144, 240, 288}) {
        SCOPED_TRACE(h);
        const std::string out = "short" + std::to_string(h) + ".avi";
        ASSERT_EQ(EncodeVideoFile(*mpeg4, 352, h, 4, out, nullptr), S_OK);
        EXPECT_EQ(CountPackets(out, "v:0"), 4);
    }
    std::ifstream in(path);
    std::string all, line;
    int opened = 0;
    while (std::getline(in, line)) {
        all += line + "\n";
        opened += line.find("mpeg4 encoder: 352x") != std::string::npos;
    }
    EXPECT_EQ(opened, 4) << all;  // the log saw every encoder it should have warned from
    EXPECT_EQ(all.find("too many threads/slices"), std::string::npos) << all;
}
