#include "source_gate.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace support {

SourceGate::SourceGate(std::string source, std::int64_t offset, std::string folder)
    : source_(std::move(source)), offset_(offset), folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::vector<std::pair<std::string, std::string>> SourceGate::Environment() const {
    return {{"TESVANO_TEST_HOLD", std::to_string(offset_) + " " + folder_},
            {"TESVANO_TEST_EVENTS", folder_ + "/events"}};
}

std::string SourceGate::Way() const {
    return "the tool's own hold on its source reads at byte " + std::to_string(offset_);
}

bool SourceGate::Held() const {
    return std::filesystem::exists(folder_ + "/held");
}

void SourceGate::Open() {
    const int fd = ::open((folder_ + "/open").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

int SourceGate::FreeSpaceQueries() const {
    std::ifstream events(folder_ + "/events");
    int n = 0;
    for (std::string line; std::getline(events, line);) n += line == "free-space";
    return n;
}

void SourceGate::Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace support
