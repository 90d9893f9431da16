// The fault file system does what the tests that lean on it take for granted: a held
// read waits until released and nothing else waits with it, a failing read fails where
// it was told, the size it is given fills up, and going away answers whatever it held.
#include "fault_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "test_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

// Reaps `child` once it has ended, waiting at most the deadline; 0 if it has not ended.
pid_t ReapWithin(pid_t child, int* status) {
    pid_t reaped = 0;
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while ((reaped = ::waitpid(child, status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    return reaped;
}

class FaultFsTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!faultfs::FaultFs::Available(&why)) GTEST_SKIP() << "no FUSE here: " << why;
        std::filesystem::create_directories(folder_.Path() / "backing");
        std::vector<char> bytes(64 * 1024);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
        std::ofstream(folder_.File("backing/film.mpg"), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        content_ = bytes;
        fs_.emplace(folder_.File("backing"), folder_.File("mount"));
        ASSERT_TRUE(fs_->Mounted());
    }

    // Reads `size` bytes at `offset` of the film through the mount; -errno on failure.
    static ssize_t ReadAt(const std::string& path, std::vector<char>& out, off_t offset) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return -errno;
        const ssize_t n = ::pread(fd, out.data(), out.size(), offset);
        const ssize_t result = n < 0 ? -errno : n;
        ::close(fd);
        return result;
    }

    support::TestFolder folder_;
    std::vector<char> content_;
    std::optional<faultfs::FaultFs> fs_;
};

TEST_F(FaultFsTest, AHeldReadWaitsUntilReleasedWhileOtherRequestsGoOn) {
    const std::string film = fs_->PathOf("film.mpg");
    fs_->StallReadsFrom("film.mpg", 32 * 1024);
    std::vector<char> before(4096);
    ASSERT_EQ(ReadAt(film, before, 0), 4096) << "a read short of the offset is answered";

    std::atomic<bool> returned{false};
    std::vector<char> held(4096);
    auto reader = std::async(std::launch::async, [&] {
        const ssize_t n = ReadAt(film, held, 40 * 1024);
        returned = true;
        return n;
    });
    ASSERT_TRUE(fs_->WaitForStalledRead(kDeadline));
    EXPECT_EQ(fs_->StalledReads(), 1);
    struct stat st {};
    EXPECT_EQ(::stat(film.c_str(), &st), 0) << "the server goes on serving while a read is held";
    EXPECT_EQ(st.st_size, 64 * 1024);
    EXPECT_FALSE(returned);

    fs_->ReleaseStalledReads();
    ASSERT_EQ(reader.get(), 4096);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), content_.begin() + 40 * 1024));
    EXPECT_EQ(fs_->StalledReads(), 0);
    EXPECT_EQ(ReadAt(film, held, 48 * 1024), 4096) << "released reads no longer stall";
}

TEST_F(FaultFsTest, ReadsReachingTheBadOffsetFailAndOthersDoNot) {
    const std::string film = fs_->PathOf("film.mpg");
    fs_->FailReadsFrom("film.mpg", 20000);
    std::vector<char> buf(4096);
    EXPECT_EQ(ReadAt(film, buf, 0), 4096);
    EXPECT_EQ(ReadAt(film, buf, 16384), -EIO) << "it reaches byte 20000";
    EXPECT_EQ(ReadAt(film, buf, 30000), -EIO);
    const std::int64_t reads = fs_->ReadsOf("film.mpg");
    EXPECT_GE(reads, 3) << "every read reaches the server, none is served from a cache";
    fs_->ClearFaults();
    EXPECT_EQ(ReadAt(film, buf, 30000), 4096);
}

TEST_F(FaultFsTest, AGivenSizeFillsUpAndStatfsShowsWhatIsLeft) {
    constexpr std::uint64_t kCapacity = 1 << 20;
    fs_->SetCapacity(kCapacity);
    struct statvfs sv {};
    ASSERT_EQ(::statvfs(fs_->MountPoint().c_str(), &sv), 0);
    EXPECT_EQ(sv.f_blocks * sv.f_frsize, kCapacity);
    EXPECT_EQ(sv.f_bavail * sv.f_frsize, kCapacity - content_.size());

    const int fd = ::open(fs_->PathOf("out.avi").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> chunk(256 * 1024, 'x');
    std::uint64_t written = 0;
    int error = 0;
    for (int i = 0; i < 8 && error == 0; ++i) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n < 0)
            error = errno;
        else
            written += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(written, kCapacity - content_.size()) << "a write gets what fits, to the last byte";
    ASSERT_EQ(::statvfs(fs_->MountPoint().c_str(), &sv), 0);
    EXPECT_EQ(sv.f_bavail, 0u);
}

TEST_F(FaultFsTest, ALateStatfsHoldsNothingElse) {
    fs_->SetStatfsDelay(200ms);
    const auto start = std::chrono::steady_clock::now();
    struct statvfs sv {};
    ASSERT_EQ(::statvfs(fs_->MountPoint().c_str(), &sv), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);

    // An answer that would come long after the test: the reads go on meanwhile.
    fs_->SetStatfsDelay(std::chrono::hours(1));
    auto late = std::async(std::launch::async, [&] {
        struct statvfs v {};
        return ::statvfs(fs_->MountPoint().c_str(), &v);
    });
    std::vector<char> buf(4096);
    EXPECT_EQ(ReadAt(fs_->PathOf("film.mpg"), buf, 0), 4096);
    fs_.reset();  // answers the late statfs on its way out
    EXPECT_EQ(late.wait_for(kDeadline), std::future_status::ready);
}

// A share that can be interrupted: the process whose read it holds can still end.
TEST_F(FaultFsTest, AProcessWhoseReadIsHeldCanBeEnded) {
    fs_->StallReadsFrom("film.mpg", 0);
    const std::string film = fs_->PathOf("film.mpg");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<char> buf(4096);
        ReadAt(film, buf, 0);
        ::_exit(0);
    }
    ASSERT_TRUE(fs_->WaitForStalledRead(kDeadline));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    const pid_t reaped = ReapWithin(child, &status);
    EXPECT_EQ(reaped, child) << "the killed reader is still waiting on its read";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(fs_->StalledReads(), 0);
}

// Takes down the mount at `path`, whose server has gone, lazily as fusermount does a
// dead one: directly as root, else through fusermount3, as a user's FUSE mounts are.
bool TakeDownDeadMount(const std::string& path) {
    if (::geteuid() == 0) return ::umount2(path.c_str(), MNT_DETACH) == 0;
    const char* argv[] = {"fusermount3", "-u", "-z", path.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, const_cast<char* const*>(argv),
                       environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The file system is served by the test's own process: killed with one of its files
// open there, it must still end. A close that waited for an answer from the server would
// wait for ever, its thread gone with the rest of the process.
TEST(FaultFsServer, AServingProcessKilledWithItsFileOpenEnds) {
    std::string why;
    if (!faultfs::FaultFs::Available(&why)) GTEST_SKIP() << "no FUSE here: " << why;
    support::TestFolder folder;
    std::filesystem::create_directories(folder.Path() / "backing");
    std::ofstream(folder.File("backing/film.mpg")) << "film";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The file's descriptor below the server's: a dying process closes them in
        // that order, so the file's close comes while the server is still open.
        const int placeholder = ::open("/dev/null", O_RDONLY);
        faultfs::FaultFs fs(folder.File("backing"), folder.File("mount"));
        ::close(placeholder);
        const int fd = ::open(fs.PathOf("film.mpg").c_str(), O_RDONLY);
        const char ok = fs.Mounted() && fd >= 0 && fd < placeholder + 1 ? 1 : 0;
        if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 1) << "the child could not mount and open its file";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    const pid_t reaped = ReapWithin(child, &status);
    EXPECT_EQ(reaped, child) << "the killed server is still closing its own file";
    // The mount outlives its server; no run leaves it behind on the machine.
    const std::string mount = folder.File("mount");
    ASSERT_TRUE(TakeDownDeadMount(mount)) << mount << ": " << std::strerror(errno);
    struct stat inside {
    }, outside{};
    ASSERT_EQ(::stat(mount.c_str(), &inside), 0) << std::strerror(errno);
    ASSERT_EQ(::stat(folder.Path().c_str(), &outside), 0);
    EXPECT_EQ(inside.st_dev, outside.st_dev) << mount << " is still a mount point";
}

TEST_F(FaultFsTest, GoingAwayAnswersAHeldReadWithAnError) {
    fs_->StallReadsFrom("film.mpg", 0);
    std::vector<char> buf(4096);
    auto reader =
        std::async(std::launch::async, [&] { return ReadAt(fs_->PathOf("film.mpg"), buf, 0); });
    ASSERT_TRUE(fs_->WaitForStalledRead(kDeadline));
    const std::string mount = fs_->MountPoint();
    fs_.reset();
    ASSERT_EQ(reader.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reader.get(), -EIO);
    struct stat inside {
    }, outside{};
    ASSERT_EQ(::stat(mount.c_str(), &inside), 0);
    ASSERT_EQ(::stat(folder_.Path().c_str(), &outside), 0);
    EXPECT_EQ(inside.st_dev, outside.st_dev) << "unmounted";
}

TEST_F(FaultFsTest, AFileMadeAgainUnderItsNameIsAnotherFile) {
    const std::string path = fs_->PathOf("out.avi");
    std::ofstream(path) << "first";
    struct stat first {
    }, renamed{}, second{};
    ASSERT_EQ(::stat(path.c_str(), &first), 0);
    ASSERT_EQ(::rename(path.c_str(), fs_->PathOf("kept.avi").c_str()), 0);
    ASSERT_EQ(::stat(fs_->PathOf("kept.avi").c_str(), &renamed), 0);
    EXPECT_EQ(renamed.st_ino, first.st_ino) << "a rename keeps the file";
    std::ofstream(path) << "second";
    ASSERT_EQ(::stat(path.c_str(), &second), 0);
    EXPECT_NE(second.st_ino, first.st_ino);
    ASSERT_EQ(::unlink(fs_->PathOf("kept.avi").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("backing/kept.avi")));
}

}  // namespace
