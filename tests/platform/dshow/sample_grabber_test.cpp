// The sample grabber's callback may call the grabber back from inside its call, as a
// reader of the pictures does: it asks for the buffered sample and takes itself off. The
// stream goes on and the run ends, with no lock held across the call (a watchdog alarm
// ends the test if the stream or the stop is held).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/com/unknown.h"
#include "tests/engine/conversion_host.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/test_folder.h"

namespace {

using namespace conversion_test;

class CallingBack final : public com::Object<ISampleGrabberCB> {
  public:
    explicit CallingBack(ISampleGrabber* grabber) : grabber_(grabber) {}
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double, BYTE* buffer, LONG length) override {
        LONG size = 0;
        if (grabber_->GetCurrentBuffer(&size, nullptr) != S_OK || size != length) ++mismatches;
        std::vector<BYTE> copy(static_cast<size_t>(size));
        if (grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(copy.data())) != S_OK ||
            !std::equal(copy.begin(), copy.end(), buffer))
            ++mismatches;
        if (++calls == kCalls) grabber_->SetCallback(nullptr, 1);
        return S_OK;
    }
    static constexpr int kCalls = 5;
    std::atomic<int> calls{0}, mismatches{0};

  private:
    ISampleGrabber* grabber_;
};

TEST(SampleGrabber, ACallbackThatCallsTheGrabberBackKeepsTheStreamGoing) {
    Apartment apt;
    support::TestFolder dir;
    RecordingHost host(1, 2);
    ConversionGraph g;
    ASSERT_EQ(BuildConversionGraph(Request(fixtures::Path("clip.avi"), dir.File("out.avi"), true),
                                   host, g),
              BuildFailure::None);
    ASSERT_TRUE(g.videoGrabber);
    ASSERT_EQ(g.videoGrabber->SetBufferSamples(TRUE), S_OK);
    auto reader = com::Make<CallingBack>(g.videoGrabber.get());
    ASSERT_EQ(g.videoGrabber->SetCallback(reader.get(), 1), S_OK);
    ::alarm(120);
    const RunResult r = RunGraph(g);
    ::alarm(0);
    EXPECT_EQ(r.event, EC_COMPLETE);
    EXPECT_EQ(reader->calls, CallingBack::kCalls) << "called after it took itself off";
    EXPECT_EQ(reader->mismatches, 0) << "the buffered sample is not the one called back with";
}

}  // namespace
