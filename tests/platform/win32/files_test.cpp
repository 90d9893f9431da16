// Current directory, attributes, free space and the built-in help module on a real disk.
#include "platform/win32/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"
#include "platform/win32/seams.h"

namespace fs = std::filesystem;

namespace {

// Checks the Win32-style file calls against a real temporary tree and against what POSIX reports
// for the same paths. Each disk test builds its own scratch folder, with a Chinese-named subfolder
// that makes paths pass through GBK, and its destructor puts the working directory back and
// deletes the tree. The help module test needs no folder and works on path strings alone.
struct ScratchDir {
    fs::path path;
    // Taken before the constructor body runs; the working directory belongs to the whole process,
    // so a test that changes it must hand it back.
    fs::path previous = fs::current_path();
    ScratchDir() {
        // The process id keeps test processes running at once apart; the removal after it clears
        // what an earlier process with the same id left.
        path = fs::temp_directory_path() / ("tesvano-files-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path / u8"视频");
    }
    ~ScratchDir() {
        // Leave the folder before deleting it: with a deleted working directory, current_path()
        // would throw in the next ScratchDir.
        fs::current_path(previous);
        fs::remove_all(path);
    }
};

TEST(CurrentDirectory, RoundTripsGbkPathsAndReportsNeededSize) {
    ScratchDir scratch;
    const std::string gbk = win32::Utf8ToGbk((scratch.path / u8"视频").string());
    ASSERT_TRUE(SetCurrentDirectory(gbk.c_str()));
    char buf[MAX_PATH];
    const DWORD n = GetCurrentDirectory(sizeof buf, buf);
    EXPECT_EQ(std::string(buf, n), gbk);
    char small[4];
    // A buffer too small yields the size needed with the terminating null, hence the + 1; on
    // success above, n leaves the null out.
    EXPECT_EQ(GetCurrentDirectory(sizeof small, small), gbk.size() + 1);
    EXPECT_FALSE(SetCurrentDirectory((gbk + "/nope").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileAttributes, DistinguishFoldersFilesAndMissingPaths) {
    ScratchDir scratch;
    std::ofstream(scratch.path / "a.avi") << "x";
    const std::string dir = scratch.path.string();
    EXPECT_EQ(GetFileAttributes(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    const DWORD file = GetFileAttributes((dir + "/a.avi").c_str());
    // The failure value has every bit set, so it is ruled out before single flags are read.
    ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(file & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributes((dir + "\\a.avi").c_str()), file);  // either separator
    EXPECT_EQ(GetFileAttributes((dir + "/none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(win32::Utf8ToGbk(dir + "/视频").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              FILE_ATTRIBUTE_DIRECTORY);
    // A pipe is neither a folder nor a file to write over; a link to a file is that file.
    EXPECT_EQ(file & FILE_ATTRIBUTE_DEVICE, 0u);
    ASSERT_EQ(::mkfifo((dir + "/pipe.avi").c_str(), 0600), 0);
    // Masking both flags also proves the directory bit clear; a failed lookup would show both and
    // not pass.
    EXPECT_EQ(GetFileAttributes((dir + "/pipe.avi").c_str()) &
                  (FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY),
              FILE_ATTRIBUTE_DEVICE);
    ASSERT_EQ(::symlink((dir + "/a.avi").c_str(), (dir + "/link.avi").c_str()), 0);
    EXPECT_EQ(GetFileAttributes((dir + "/link.avi").c_str()), file);
}

TEST(DiskFreeSpace, MatchesStatvfsAndTheSeam) {
    ScratchDir scratch;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceEx(scratch.path.c_str(), &available, &total, &free));
    struct statvfs vfs {};
    ASSERT_EQ(::statvfs(scratch.path.c_str(), &vfs), 0);
    // Blocks are counted in f_frsize units: 1000 blocks of 4096 bytes make 4096000. The cast keeps
    // the product in 64 bits.
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    {
        std::string asked;
        // Replaces the answer only inside these braces, so the missing folder below is looked up
        // for real.
        win32::seams::ScopedFreeSpace seam([&](const std::string& d) -> std::optional<ULONGLONG> {
            asked = d;
            return 40ull << 20;
        });
        ASSERT_TRUE(GetDiskFreeSpaceEx(scratch.path.c_str(), &available, nullptr, nullptr));
        EXPECT_EQ(available.QuadPart, 40ull << 20);
        EXPECT_EQ(asked, scratch.path.string());
    }
    EXPECT_FALSE(
        GetDiskFreeSpaceEx((scratch.path / "missing").c_str(), &available, nullptr, nullptr));
}

TEST(HelpModule, ResolvesWinhlp32UnderAnyFolderAndCase) {
    struct Case {
        const char* path;
        bool found;
    } cases[] = {
        {"C:\\WINDOWS\\winhlp32.exe", true},
        {"/home/u/.config/tesvano\\WinHlp32.EXE", true},
        {"winhlp32.exe", true},
        {"/x/y/winhlp32.exe", true},
        {"/x/y/winhlp32.exe.bak", false},
        {"/x/notepad.exe", false},
        {"", false},
    };
    for (const Case& c : cases) {
        HMODULE m = LoadLibrary(c.path);
        EXPECT_EQ(m != nullptr, c.found) << c.path;
        if (m) {
            EXPECT_TRUE(win32::IsHelpModule(m));
            // Each load is paired with a free, so the count check at the end starts from zero.
            EXPECT_TRUE(FreeLibrary(m));
        }
    }
    EXPECT_FALSE(win32::IsHelpModule(LoadLibrary("/x/notepad.exe")));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE help = LoadLibrary("winhlp32.exe");
    ASSERT_TRUE(FreeLibrary(help));
    EXPECT_FALSE(FreeLibrary(help));  // no reference left
}

}  // namespace
