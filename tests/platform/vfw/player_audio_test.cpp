// The PCM ring between the player's audio thread and the sound output, and the
// recording output's pace.
#include "platform/vfw/player_audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace {

TEST(PcmRing, CarriesEverySampleInOrderAcrossTheWrap) {
    vfw::PcmRing ring(2, 5);  // five stereo frames
    std::vector<std::int16_t> in(2 * 23);
    std::iota(in.begin(), in.end(), 1);
    std::thread writer([&] {
        EXPECT_TRUE(ring.Write(in.data(), 23));
        ring.MarkEnd();
    });
    std::vector<std::int16_t> out;
    std::int16_t buffer[2 * 3];
    while (!ring.Finished()) {
        const int n = ring.Read(buffer, 3);
        out.insert(out.end(), buffer, buffer + 2 * n);
        if (!n) std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(out, in);
}

TEST(PcmRing, SilenceIsZerosAndAFullRingHoldsItsWriterUntilClosed) {
    vfw::PcmRing ring(1, 4);
    ASSERT_TRUE(ring.WriteSilence(4));
    std::int16_t buffer[4] = {7, 7, 7, 7};
    EXPECT_EQ(ring.Read(buffer, 4), 4);
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
    EXPECT_FALSE(ring.Finished());  // no end marked yet

    ASSERT_TRUE(ring.WriteSilence(4));
    bool written = true;
    std::thread writer([&] { written = ring.WriteSilence(1); });  // the ring is full
    while (ring.BlockedWriters() != 1) std::this_thread::yield();
    EXPECT_EQ(ring.Waiting(), 4 + 1);  // counted in, not yet let in
    ring.Close();
    writer.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(ring.Read(buffer, 4), 0);
    EXPECT_TRUE(ring.Finished());
}

// The ring holds what its capacity says and no more: a writer of more waits until the
// reader makes room, and then goes on with what is left.
TEST(PcmRing, AWriterWaitsAtTheCapacityAndGoesOnWhenTheReaderMakesRoom) {
    vfw::PcmRing ring(2, 8);
    std::vector<std::int16_t> in(2 * 12);
    std::iota(in.begin(), in.end(), 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        EXPECT_TRUE(ring.Write(in.data(), 12));
        done = true;
    });
    while (ring.BlockedWriters() != 1) std::this_thread::yield();
    EXPECT_FALSE(done.load());
    EXPECT_EQ(ring.Waiting(), 8 + 1);  // the ring full, one more frame at its door
    std::vector<std::int16_t> out(2 * 12);
    int got = ring.Read(out.data(), 8);
    EXPECT_EQ(got, 8);
    while (got < 12) got += ring.Read(out.data() + 2 * got, 12 - got);
    writer.join();
    EXPECT_EQ(out, in);
}

TEST(RecordingAudioOutput, TakesTheSoundAtTheFormatsPaceOnlyWhilePlaying) {
    using Clock = std::chrono::steady_clock;
    vfw::PcmRing ring(1, 48000);
    std::vector<std::int16_t> tone(48000, 1000);
    ASSERT_TRUE(ring.Write(tone.data(), 48000));
    auto log = std::make_shared<vfw::RecordingAudioOutput::Log>();
    vfw::RecordingAudioOutput output(log);
    // Two whole steps of the output's thread from now on: it has looked at its clock
    // since this call, however late a loaded machine lets it run.
    const auto twoMoreSteps = [&] {
        const std::int64_t from = log->steps.load();
        return support::WaitUntil([&] { return log->steps.load() >= from + 2; });
    };
    ASSERT_TRUE(output.Start({8000, 1}, &ring));
    ASSERT_TRUE(twoMoreSteps());
    EXPECT_EQ(output.PlayedFrames(), 0);  // starts paused
    // The time played lies between the instants taken around the two calls, whenever
    // the output's own thread gets to run on a loaded machine.
    const auto beforePlay = Clock::now();
    output.SetPaused(false);
    const auto afterPlay = Clock::now();
    ASSERT_TRUE(support::WaitUntil([&] { return output.PlayedFrames() >= 1600; }));
    const auto beforePause = Clock::now();
    output.SetPaused(true);
    const auto afterPause = Clock::now();
    const double least = std::chrono::duration<double>(beforePause - afterPlay).count() * 8000;
    const double most = std::chrono::duration<double>(afterPause - beforePlay).count() * 8000;
    // Its thread catches up with what was played at its next steps.
    ASSERT_TRUE(twoMoreSteps());
    const std::int64_t frames = output.PlayedFrames();
    EXPECT_GE(frames, least - 1);
    EXPECT_LE(frames, most + 1);
    EXPECT_EQ(log->audibleFrames.load(), frames);
    EXPECT_EQ(log->peak.load(), 1000);
    // Paused, it takes nothing more, step after step.
    ASSERT_TRUE(twoMoreSteps());
    ASSERT_TRUE(twoMoreSteps());
    EXPECT_EQ(output.PlayedFrames(), frames);
}

}  // namespace
