// The hold on the reading of sources: a Reader in front of the framework's own.
#include "source_hold.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/win32/log.h"

namespace drive {

namespace {
using Category = win32::log::Category;
// How often a hold told through a folder looks for the test's FOLDER/open.
constexpr auto kLookEvery = std::chrono::milliseconds(5);
}  // namespace

struct SourceHold::State {
    std::int64_t offset = 0;
    std::string folder;  // empty: opened by Open() only
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // --- guarded by mutex
    bool open = false;
    bool reached = false;
    bool ended = false;  // a read past the offset reached the end of the data

    bool OpenedFromOutside() const {
        return !folder.empty() && std::filesystem::exists(folder + "/open");
    }
    void TellReached() const {
        if (folder.empty()) return;
        const int fd = ::open((folder + "/held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
};

// Reads `inner` and waits at the hold's offset. Called on the demuxer's one thread, as
// any Reader.
class SourceHold::HeldReader final : public dshow::ff::Reader {
  public:
    HeldReader(std::unique_ptr<dshow::ff::Reader> inner, std::shared_ptr<State> state)
        : inner_(std::move(inner)), state_(std::move(state)) {}

    int Read(std::uint8_t* buf, int size) override {
        // A read from before the offset gets what lies before it, as a short read, so that
        // exactly the bytes before the hold come through.
        if (position_ < state_->offset && position_ + size > state_->offset && !IsOpen())
            size = static_cast<int>(state_->offset - position_);
        const bool past = position_ + size > state_->offset;
        if (past) Wait();
        const int n = inner_->Read(buf, size);
        if (n > 0) position_ += n;
        if (past && n >= 0 && (n == 0 || position_ >= inner_->Size())) {
            std::lock_guard lock(state_->mutex);
            state_->ended = true;
        }
        return n;
    }
    std::int64_t Seek(std::int64_t offset, int whence) override {
        const std::int64_t at = inner_->Seek(offset, whence);
        if (at >= 0) position_ = at;
        return at;
    }
    std::int64_t Size() override { return inner_->Size(); }
    std::string Name() const override { return inner_->Name(); }

  private:
    bool IsOpen() const {
        std::lock_guard lock(state_->mutex);
        return state_->open;
    }
    void Wait() {
        State& s = *state_;
        std::unique_lock lock(s.mutex);
        if (s.open) return;
        if (!s.reached) {
            s.reached = true;
            win32::log::Note(Category::Source, "test hold: \"%s\" held at byte %lld",
                             inner_->Name().c_str(), static_cast<long long>(position_));
            s.TellReached();
        }
        s.changed.notify_all();
        while (!s.open) {
            if (s.folder.empty()) {
                s.changed.wait(lock);
            } else if (!s.changed.wait_for(lock, kLookEvery, [&] { return s.open; }) &&
                       s.OpenedFromOutside()) {
                s.open = true;
            }
        }
    }

    std::unique_ptr<dshow::ff::Reader> inner_;
    std::shared_ptr<State> state_;
    std::int64_t position_ = 0;
};

SourceHold::SourceHold(std::int64_t offset, std::string folder)
    : state_(std::make_shared<State>()) {
    state_->offset = offset;
    state_->folder = std::move(folder);
    previous_ = dshow::ff::SetSourceReaderOpener(
        [state = state_](const std::string& path,
                         HRESULT* hr) -> std::unique_ptr<dshow::ff::Reader> {
            auto file = dshow::ff::FileReader::Open(path, hr);
            if (!file) return nullptr;
            return std::make_unique<HeldReader>(std::move(file), state);
        });
}

SourceHold::~SourceHold() {
    Open();
    dshow::ff::SetSourceReaderOpener(std::move(previous_));
}

bool SourceHold::ReadToItsEnd() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

void SourceHold::Open() {
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
}

bool SourceHold::Reached() const {
    std::lock_guard lock(state_->mutex);
    return state_->reached;
}

bool SourceHold::WaitUntilReached(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, deadline, [&] { return state_->reached; });
}

std::unique_ptr<SourceHold> SourceHoldFromEnvironment() {
    const char* setting = std::getenv("TESVANO_TEST_HOLD");
    if (!setting || !*setting) return nullptr;
    char* end = nullptr;
    const long long offset = std::strtoll(setting, &end, 10);
    if (end == setting || offset < 0 || *end != ' ' || !end[1]) {
        std::fprintf(stderr, "TESVANO_TEST_HOLD must be \"OFFSET FOLDER\", not \"%s\"\n", setting);
        std::exit(2);
    }
    return std::make_unique<SourceHold>(offset, std::string(end + 1));
}

}  // namespace drive
