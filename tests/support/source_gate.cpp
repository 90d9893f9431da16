/*
 * Holds a program's reads of a source file from a chosen byte on until the test lets them go. With
 * a FUSE mount the file system stalls the reads; otherwise the program is told through its
 * environment to hold them itself, and empty files in the shared folder carry the signals. Whether
 * fuse_ is set picks the way in each method that differs.
 */
#include "source_gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fault_fs.h"

namespace support {

namespace fs = std::filesystem;

SourceGate::SourceGate(std::string source, std::int64_t offset, std::string folder)
    : source_(std::move(source)), offset_(offset), folder_(std::move(folder)) {
    fs::create_directories(folder_);
    if (!faultfs::FaultFs::Available(&why_)) return;
    // The source alone in the backing folder, so that nothing else the tool writes goes
    // through the file system.
    const std::string name = fs::path(source_).filename().string();
    fs::create_directories(folder_ + "/backing");
    // A rename cannot cross file systems and throws if it fails, so folder_ must be on the
    // source's own.
    fs::rename(source_, folder_ + "/backing/" + name);
    fuse_ = std::make_unique<faultfs::FaultFs>(folder_ + "/backing", folder_ + "/mount");
    if (!fuse_->Mounted()) {
        why_ = "the FUSE file system did not mount";
        // Left null, fuse_ sends the other methods down the file-based way, with source_ still the
        // original path.
        fuse_.reset();
        fs::rename(folder_ + "/backing/" + name, source_);
        return;
    }
    fuse_->StallReadsFrom(name, offset_);
    source_ = fuse_->PathOf(name);
}

SourceGate::~SourceGate() = default;

std::vector<std::pair<std::string, std::string>> SourceGate::Environment() const {
    std::vector<std::pair<std::string, std::string>> env = {
        {"TESVANO_TEST_EVENTS", folder_ + "/events"}, {"TESVANO_TEST_CLOSE", folder_ + "/close"}};
    // Offset 4096 and folder /tmp/g give "4096 /tmp/g".
    if (!fuse_) env.emplace_back("TESVANO_TEST_HOLD", std::to_string(offset_) + " " + folder_);
    return env;
}

std::string SourceGate::Way() const {
    if (fuse_) return "a FUSE file system that holds the reads at byte " + std::to_string(offset_);
    return "the tool's own hold on its source reads at byte " + std::to_string(offset_) +
           " (no FUSE here: " + why_ + ")";
}

bool SourceGate::Held() const {
    if (fuse_) return fuse_->StalledReads() > 0;
    return fs::exists(folder_ + "/held");
}

void SourceGate::Open() {
    if (fuse_) {
        fuse_->ReleaseStalledReads();
        return;
    }
    // Only the file's existence matters, so a second call changes nothing.
    const int fd = ::open((folder_ + "/open").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

void SourceGate::CloseTheWindow() {
    const int fd = ::open((folder_ + "/close").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

int SourceGate::FreeSpaceQueries() const {
    std::ifstream events(folder_ + "/events");
    int n = 0;
    // Whole lines must match; a missing events file counts as 0.
    for (std::string line; std::getline(events, line);) n += line == "free-space";
    return n;
}

void SourceGate::Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace support
