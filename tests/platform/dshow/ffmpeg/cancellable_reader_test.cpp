// The cancellable reader over a real file and over one whose reads the test holds: it
// reads and seeks as the file does, streaming or not; a cancel or its bound ends a wait
// at once while the held read stays behind, with what it reads kept alive until it
// returns; it makes no read after a cancel; it lets go of its thread when parked.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/dshow/ffmpeg/reader.h"
#include "tests/support/stalling_source.h"
#include "tests/support/test_folder.h"
#include "tests/support/thread_count.h"

namespace {

using dshow::ff::CancellableReader;
using dshow::ff::FileReader;
using dshow::ff::Reader;
using namespace std::chrono_literals;

// Waits for `done` to hold, looking every few milliseconds, for at most a minute.
template <class Done>
bool WaitUntil(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A reader that says when it is gone.
class Watched final : public Reader {
  public:
    Watched(std::unique_ptr<Reader> inner, std::atomic<bool>* gone)
        : inner_(std::move(inner)), gone_(gone) {}
    ~Watched() override { *gone_ = true; }
    int Read(std::uint8_t* buf, int size) override { return inner_->Read(buf, size); }
    std::int64_t Seek(std::int64_t offset, int whence) override {
        return inner_->Seek(offset, whence);
    }
    std::int64_t Size() override { return inner_->Size(); }
    void Cancel() override { inner_->Cancel(); }
    bool Rearm() override { return inner_->Rearm(); }

  private:
    std::unique_ptr<Reader> inner_;
    std::atomic<bool>* gone_;
};

class CancellableReaderTest : public testing::Test {
  protected:
    void SetUp() override {
        bytes_.resize(3 << 20);
        std::mt19937 random(7);
        for (auto& b : bytes_) b = static_cast<std::uint8_t>(random());
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
    }
    std::unique_ptr<Reader> File() {
        HRESULT hr = E_FAIL;
        auto file = FileReader::Open(path_, &hr);
        EXPECT_EQ(hr, S_OK);
        return file;
    }
    // A reader over the file whose reads wait at `gate_` while it is held.
    std::unique_ptr<CancellableReader> Gated(std::atomic<bool>* gone = nullptr) {
        std::unique_ptr<Reader> inner = std::make_unique<stalling::GatedReader>(File(), gate_);
        if (gone) inner = std::make_unique<Watched>(std::move(inner), gone);
        return std::make_unique<CancellableReader>(std::move(inner));
    }
    void Hold() {
        std::lock_guard lock(gate_->mutex);
        gate_->held = true;
    }
    void Open() {
        std::lock_guard lock(gate_->mutex);
        gate_->held = false;
        gate_->changed.notify_all();
    }
    int Waiting() {
        std::lock_guard lock(gate_->mutex);
        return gate_->waiting;
    }
    bool WaitForAStuckRead() {
        std::unique_lock lock(gate_->mutex);
        return gate_->changed.wait_for(lock, 1min, [&] { return gate_->waiting > 0; });
    }
    long ReadsAfterCancel() {
        std::lock_guard lock(gate_->mutex);
        return gate_->readsAfterCancel;
    }

    support::TestFolder folder_;
    std::string path_ = folder_.File("data.bin");
    std::vector<std::uint8_t> bytes_;
    std::shared_ptr<stalling::Gate> gate_ = std::make_shared<stalling::Gate>();
};

TEST_F(CancellableReaderTest, ReadsAndSeeksAsTheFileDoesStreamingOrNot) {
    const std::int64_t size = static_cast<std::int64_t>(bytes_.size());
    // Forward, back into what is kept, far back, past the end, and by the end.
    const struct {
        std::int64_t offset;
        int whence;
        int length;
    } steps[] = {{0, SEEK_SET, 1000},         {5000, SEEK_CUR, 70000},   {-60000, SEEK_CUR, 4096},
                 {2 << 20, SEEK_SET, 600000}, {10, SEEK_SET, 300000},    {-100, SEEK_END, 4096},
                 {size + 5, SEEK_SET, 10},    {1 << 20, SEEK_SET, 65536}};
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "asked for");
        CancellableReader reader(File());
        EXPECT_EQ(reader.Size(), size);
        if (streaming) reader.ReadAhead();
        for (const auto& s : steps) {
            const std::int64_t base = s.whence == SEEK_SET ? 0 : s.whence == SEEK_END ? size : -1;
            const std::int64_t at = reader.Seek(s.offset, s.whence);
            if (base >= 0) {
                ASSERT_EQ(at, base + s.offset);
            }
            std::vector<std::uint8_t> got(static_cast<std::size_t>(s.length));
            int total = 0;
            while (total < s.length) {
                const int n = reader.Read(got.data() + total, s.length - total);
                ASSERT_GE(n, 0);
                if (n == 0) break;
                total += n;
            }
            const std::int64_t expected = std::clamp<std::int64_t>(size - at, 0, s.length);
            ASSERT_EQ(total, expected) << "at " << at;
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + total, bytes_.begin() + at))
                << "at " << at;
        }
    }
}

TEST_F(CancellableReaderTest, ACancelEndsAWaitAtOnceAndTheHeldReadStaysBehind) {
    const int threads = ThreadCount();
    auto reader = Gated();
    Hold();
    auto waiting = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> buf(65536);
        return reader->Read(buf.data(), static_cast<int>(buf.size()));
    });
    ASSERT_TRUE(WaitForAStuckRead());
    reader->Cancel();
    ASSERT_EQ(waiting.wait_for(1min), std::future_status::ready);
    EXPECT_EQ(waiting.get(), AVERROR_EXIT);
    EXPECT_EQ(Waiting(), 1) << "the cancel ended the wait, not the read";
    std::uint8_t byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), AVERROR_EXIT);
    EXPECT_EQ(reader->Size(), AVERROR_EXIT);
    EXPECT_FALSE(reader->Rearm()) << "the held read still has the file";

    Open();
    EXPECT_TRUE(WaitUntil([&] { return reader->Rearm(); }));
    EXPECT_EQ(ReadsAfterCancel(), 0);
    ASSERT_EQ(reader->Seek(1234, SEEK_SET), 1234);
    ASSERT_EQ(reader->Read(&byte, 1), 1);
    EXPECT_EQ(byte, bytes_[1234]);
    reader->Park();
    EXPECT_EQ(ThreadCount(), threads) << "parked, the reader holds no thread";
}

TEST_F(CancellableReaderTest, AReadWithoutAnswerFailsAfterItsBound) {
    auto reader = Gated();
    reader->SetAnswerBound(50ms);
    Hold();
    std::vector<std::uint8_t> buf(4096);
    EXPECT_EQ(reader->Read(buf.data(), static_cast<int>(buf.size())), AVERROR(ETIMEDOUT));
    EXPECT_EQ(Waiting(), 1);
    EXPECT_EQ(reader->Read(buf.data(), 1), AVERROR_EXIT) << "given up, it reads no more";
    Open();
}

// A reader whose thread cannot start (a task limit) fails its read as want of memory, as
// every thread that cannot start does, not as a read error of the file. Tried in a forked
// copy of this process, under a task limit no new thread fits in.
TEST_F(CancellableReaderTest, AReadWhoseThreadCannotStartIsOutOfMemory) {
    auto reader = std::make_unique<CancellableReader>(File());
    const pid_t pid = fork();
    if (pid == 0) {
        // Root is exempt from the task limit: a user of no one else's own counts only
        // this process.
        if (geteuid() == 0) {
            const uid_t fresh = 0x7fe00000u + static_cast<uid_t>(getpid() & 0xffff);
            if (setgroups(0, nullptr) != 0 || setresgid(fresh, fresh, fresh) != 0 ||
                setresuid(fresh, fresh, fresh) != 0)
                _exit(2);
        }
        const rlimit none{1, 1};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(3);
        std::vector<std::uint8_t> buf(4096);
        const int got = reader->Read(buf.data(), static_cast<int>(buf.size()));
        _exit(got == AVERROR(ENOMEM) ? 0 : got >= 0 ? 4 : 5);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "2: cannot leave root, 3: cannot lower the limit, 4: the read came without a "
           "thread, 5: another error than want of memory";
}

// What the held read uses lives until it returns, however early the reader goes; its
// thread ends then, and no read follows it.
TEST_F(CancellableReaderTest, AReaderClosedOverAHeldReadKeepsItsFileUntilTheReadReturns) {
    const int threads = ThreadCount();
    std::atomic<bool> gone{false};
    {
        auto reader = Gated(&gone);
        reader->ReadAhead();
        Hold();
        std::uint8_t byte = 0;
        auto waiting = std::async(std::launch::async, [&] { return reader->Read(&byte, 1); });
        ASSERT_TRUE(WaitForAStuckRead());
        reader->Cancel();
        EXPECT_EQ(waiting.get(), AVERROR_EXIT);
    }
    EXPECT_FALSE(gone) << "the file was closed under the held read";
    EXPECT_EQ(ThreadCount(), threads + 1);
    Open();
    EXPECT_TRUE(WaitUntil([&] { return gone && ThreadCount() == threads; }))
        << ThreadCount() << " threads, " << threads << " before";
    EXPECT_EQ(ReadsAfterCancel(), 0);
}

}  // namespace
