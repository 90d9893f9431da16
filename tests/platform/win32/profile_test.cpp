// Private-profile reads and writes on real files in a scratch Windows directory.
#include "platform/win32/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win32/durable.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("tesvano-profile-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        windir_ = root_ / "missing" / "windows";  // does not exist yet
        ::setenv("TESVANO_WINDIR", windir_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("TESVANO_WINDIR");
        fs::remove_all(root_);
    }
    std::string Read(const char* section, const char* key, const char* def, DWORD size = 256) {
        std::string buf(size, '\x7f');
        DWORD n = GetPrivateProfileString(section, key, def, buf.data(), size, "Morlandt.ini");
        EXPECT_EQ(buf[n], '\0');
        return std::string(buf.data(), n);
    }
    void WriteFile(const std::string& bytes) {
        fs::create_directories(windir_);
        std::ofstream(windir_ / "Morlandt.ini", std::ios::binary) << bytes;
    }
    std::string FileText() {
        std::ifstream in(windir_ / "Morlandt.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root_, windir_;
};

TEST_F(ProfileTest, MissingFileGivesDefaultWithoutCreatingAnything) {
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "1");
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "2  "), "2");  // trailing blanks dropped
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", nullptr), "");
    EXPECT_FALSE(fs::exists(windir_));
}

TEST_F(ProfileTest, WriteCreatesMissingFolderAndReadsBackCaseInsensitively) {
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "CompressorNumber", "7", "Morlandt.ini"));
    EXPECT_TRUE(fs::exists(windir_ / "Morlandt.ini"));
    EXPECT_EQ(Read("morlandt", "COMPRESSORNUMBER", "1"), "7");
    EXPECT_EQ(FileText(), "[Morlandt]\r\nCompressorNumber=7\r\n");
}

// A written choice survives a power cut that comes right after: the new file's bytes
// reach the disk before it takes the name, and the folder's entry after the rename.
TEST_F(ProfileTest, AWriteFlushesTheFileThenItsFolderAfterTheRename) {
    WriteFile("[Morlandt]\r\nCompressorNumber=1\r\n");
    struct Seen {
        win32::durable::SyncCall call;
        std::string named;  // what the settings file's name held at that moment
    };
    std::vector<Seen> seen;
    const auto previous = win32::durable::SetSyncObserver([&](const win32::durable::SyncCall& c) {
        seen.push_back({c, FileText()});
    });
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "CompressorNumber", "4", "Morlandt.ini"));
    win32::durable::SetSyncObserver(previous);
    const std::string written = "[Morlandt]\r\nCompressorNumber=4\r\n";
    ASSERT_EQ(FileText(), written);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].call.kind, win32::durable::SyncCall::File);
    EXPECT_EQ(fs::path(seen[0].call.path).parent_path(), windir_);
    EXPECT_NE(seen[0].call.path, (windir_ / "Morlandt.ini").string()) << "the temporary file";
    EXPECT_EQ(seen[0].named, "[Morlandt]\r\nCompressorNumber=1\r\n") << "before the rename";
    EXPECT_EQ(seen[1].call.kind, win32::durable::SyncCall::Folder);
    EXPECT_EQ(fs::path(seen[1].call.path), windir_);
    EXPECT_EQ(seen[1].named, written) << "after the rename";
}

TEST_F(ProfileTest, WriteKeepsOtherSectionsKeysAndUnknownLines) {
    WriteFile(
        "; comment kept\n[Other]\nx = "
        "1\n\n[Morlandt]\nCompressorNumber=3\nKeep=yes\n\n[Morlandt1]\nCompressorNumber1=4\n");
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "compressornumber", "9", "Morlandt.ini"));
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "New", "n", "Morlandt.ini"));
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "9");
    EXPECT_EQ(Read("Morlandt", "Keep", ""), "yes");
    EXPECT_EQ(Read("Morlandt", "New", ""), "n");
    EXPECT_EQ(Read("Other", "x", ""), "1");
    EXPECT_EQ(Read("Morlandt1", "CompressorNumber1", "2"), "4");
    EXPECT_EQ(
        FileText(),
        "; comment kept\r\n[Other]\r\nx = 1\r\n\r\n[Morlandt]\r\ncompressornumber=9\r\nKeep=yes\r\n"
        "New=n\r\n\r\n[Morlandt1]\r\nCompressorNumber1=4\r\n");
    // No temporary file is left beside the settings file.
    int entries = 0;
    for (auto& e : fs::directory_iterator(windir_)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

TEST_F(ProfileTest, EmptyValueIsNotTheDefaultAndValuesAreTrimmedAndUnquoted) {
    WriteFile("[Morlandt]\nCompressorNumber=\nSpaced =   12 ab  \nQuoted=\"q v\"\n");
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "");
    EXPECT_EQ(Read("Morlandt", "Spaced", "1"), "12 ab");
    EXPECT_EQ(Read("Morlandt", "Quoted", ""), "q v");
    EXPECT_EQ(GetPrivateProfileInt("Morlandt", "Spaced", 5, "Morlandt.ini"), 12u);
    EXPECT_EQ(GetPrivateProfileInt("Morlandt", "Absent", 5, "Morlandt.ini"), 5u);
}

TEST_F(ProfileTest, LongValuesAreCutToTheBuffer) {
    const std::string v300(300, 'v');
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "Long", v300.c_str(), "Morlandt.ini"));
    EXPECT_EQ(Read("Morlandt", "Long", "", 256), std::string(255, 'v'));
    EXPECT_EQ(Read("Morlandt", "Long", "", 4), "vvv");
    const std::string v255(255, 'w');
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "Exact", v255.c_str(), "Morlandt.ini"));
    EXPECT_EQ(Read("Morlandt", "Exact", "", 256), v255);
}

TEST_F(ProfileTest, MalformedAndBinaryFilesAreReadWithoutCrashing) {
    std::string junk = "garbage before any section\n[unclosed\nkey=1\n=novalue\n[Morlandt]\n";
    junk += std::string("Compressor\0Number=5\n", 20);
    junk += "CompressorNumber=6\n";
    for (int i = 0; i < 512; ++i) junk += static_cast<char>((i * 37) & 0xFF);
    WriteFile(junk);
    EXPECT_EQ(Read("unclosed", "key", "x"), "1");
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "6");
    EXPECT_EQ(Read("NoSuch", "k", "d"), "d");
    // Writing into such a file keeps its bytes elsewhere and still works.
    ASSERT_TRUE(WritePrivateProfileString("Morlandt", "CompressorNumber", "8", "Morlandt.ini"));
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "8");
    EXPECT_NE(FileText().find("garbage before any section"), std::string::npos);
}

TEST_F(ProfileTest, NullKeyOrValueRemovesAndListsEnumerate) {
    WriteFile("[A]\nk1=1\nk2=2\n[B]\nz=0\n");
    char list[64];
    DWORD n = GetPrivateProfileString(nullptr, nullptr, nullptr, list, sizeof list, "Morlandt.ini");
    EXPECT_EQ(std::string(list, n + 1), std::string("A\0B\0\0", 5));
    n = GetPrivateProfileString("a", nullptr, nullptr, list, sizeof list, "Morlandt.ini");
    EXPECT_EQ(std::string(list, n + 1), std::string("k1\0k2\0\0", 7));
    ASSERT_TRUE(WritePrivateProfileString("A", "k1", nullptr, "Morlandt.ini"));
    ASSERT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, "Morlandt.ini"));
    EXPECT_EQ(FileText(), "[A]\r\nk2=2\r\n");
}

TEST_F(ProfileTest, WriteThatCannotReachTheFolderFailsAndChangesNothing) {
    // A file where the Windows directory should be: no folder can be made there, even
    // for root.
    fs::create_directories(windir_.parent_path());
    std::ofstream(windir_) << "not a folder";
    EXPECT_FALSE(WritePrivateProfileString("Morlandt", "CompressorNumber", "4", "Morlandt.ini"));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_regular_file(windir_));
    EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "1");
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", "Morlandt.ini"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProfileTest, PathsWithFolderAndWindowsDirectoryResolution) {
    const fs::path elsewhere = root_ / "abs.ini";
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", elsewhere.c_str()));
    EXPECT_TRUE(fs::exists(elsewhere));
    char dir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectory(dir, sizeof dir), 0u);
    EXPECT_EQ(std::string(dir), windir_.string());
    char tiny[3];
    EXPECT_EQ(GetWindowsDirectory(tiny, sizeof tiny), windir_.string().size() + 1);
}

// Runs `body` in a child process and tells whether it ran to its end returning true. A
// watchdog alarm ends a child that hangs, and its memory is bounded, so a read that
// blocks or never ends fails the test instead of holding up the run or the machine.
pid_t Spawn(const std::function<bool()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs the address space
        const rlimit memory{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        bool ok = false;
        try {  // the child must never go back into the test runner
            ok = body();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
        }
        ::_exit(ok ? 0 : 1);
    }
    return pid;
}

bool Succeeded(pid_t pid) {
    if (pid < 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool InChild(const std::function<bool()>& body) {
    return Succeeded(Spawn(body));
}

// Takes from this process the capabilities that let root read and write past permission
// bits, so that a file without read permission cannot be read even by root.
bool DropFileAccessOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What is at `path`, to tell that nothing touched it: its type, its link target, its
// permission bits and, for a regular file, a digest of its bytes.
std::string Fingerprint(const fs::path& path) {
    const fs::file_status st = fs::symlink_status(path);
    std::string f = std::to_string(static_cast<int>(st.type())) + ":" +
                    std::to_string(static_cast<int>(st.permissions()));
    if (fs::is_symlink(st)) f += ":" + fs::read_symlink(path).string();
    if (fs::is_regular_file(st)) {
        // Read with permission restored for a moment: root may lack it in this test.
        fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
        f += ":" + std::to_string(std::hash<std::string>{}(Contents(path)));
        fs::permissions(path, st.permissions());
    }
    return f;
}

const std::string kStoredChoices =
    "[Morlandt]\r\nCompressorNumber=7\r\n[Morlandt1]\r\nCompressorNumber1=3\r\n";

// Things at the settings file's name that are no settings file: each reads as no file
// (the defaults, without blocking or reading without end), and a write fails and leaves
// it as it was. A file of exactly 1 MiB is still a settings file.
TEST_F(ProfileTest, WhatIsNoSettingsFileReadsAsDefaultsAndIsNeverWrittenOver) {
    const fs::path ini = windir_ / "Morlandt.ini";
    std::string padded = kStoredChoices;  // a comment line fills it up to 1 MiB
    padded.resize((1u << 20) - 2, ';');
    padded += "\r\n";
    const struct Case {
        const char* name;
        std::function<void()> make;
        bool unreadable;  // read without the power to pass permission bits
        bool settings;    // a settings file after all
    } cases[] = {
        {"folder", [&] { fs::create_directories(ini / "inner"); }, false, false},
        {"pipe", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0); }, false, false},
        {"link to a device", [&] { fs::create_symlink("/dev/zero", ini); }, false, false},
        {"over 1 MiB", [&] { WriteFile(padded + ";"); }, false, false},
        {"no read permission",
         [&] {
             WriteFile(kStoredChoices);
             fs::permissions(ini, fs::perms::owner_write);
         },
         true, false},
        {"exactly 1 MiB", [&] { WriteFile(padded); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(windir_);
        fs::create_directories(windir_);
        c.make();
        const std::string before = Fingerprint(ini);
        const bool ran = InChild([&] {
            if (c.unreadable) {
                if (!DropFileAccessOverride()) return false;
                const int fd = ::open(ini.c_str(), O_RDONLY);
                if (fd >= 0)
                    return false;  // the situation is not made: the test would prove nothing
            }
            char value[256];
            GetPrivateProfileString("Morlandt", "CompressorNumber", "1", value, sizeof value,
                                    "Morlandt.ini");
            const UINT audio =
                GetPrivateProfileInt("Morlandt1", "CompressorNumber1", 2, "Morlandt.ini");
            const BOOL written =
                WritePrivateProfileString("Morlandt", "CompressorNumber", "4", "Morlandt.ini");
            const DWORD error = GetLastError();
            std::fprintf(stderr, "%s: read %s and %u, write %d (error %lu)\n", c.name, value, audio,
                         written, static_cast<unsigned long>(error));
            if (c.settings) return std::string(value) == "7" && audio == 3 && written == TRUE;
            return std::string(value) == "1" && audio == 2 && written == FALSE &&
                   error != ERROR_SUCCESS;
        });
        EXPECT_TRUE(ran);
        if (c.settings) {
            EXPECT_EQ(Read("Morlandt", "CompressorNumber", "1"), "4");
            EXPECT_EQ(Read("Morlandt1", "CompressorNumber1", "2"), "3");
            continue;
        }
        EXPECT_EQ(Fingerprint(ini), before);
        // Nothing was left beside it either.
        for (const auto& e : fs::directory_iterator(windir_)) EXPECT_EQ(e.path(), ini);
    }
}

// Two copies of the program writing at the same time, each its own keys, round after
// round: every write of both is in the file at the end. Each write reads the file,
// changes it and renames a new one over it, so without the lock one copy's rename
// would throw away the key the other had just added.
TEST_F(ProfileTest, WritesOfTwoProcessesAtOnceAreNeverLost) {
    constexpr int kRounds = 150;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    auto writer = [&](const char* section, char prefix) {
        return [=] {
            ::close(gate[1]);
            char go;
            if (::read(gate[0], &go, 1) != 0) return false;  // both start when the gate closes
            for (int i = 0; i < kRounds; ++i) {
                const std::string key = prefix + std::to_string(i);
                if (!WritePrivateProfileString(section, key.c_str(), std::to_string(i).c_str(),
                                               "Morlandt.ini"))
                    return false;
            }
            return true;
        };
    };
    fs::create_directories(windir_);
    const pid_t first = Spawn(writer("Morlandt", 'v'));
    const pid_t second = Spawn(writer("Morlandt1", 'a'));
    // The gate opens for both at once when its last write end, the parent's, closes.
    ::close(gate[1]);
    ::close(gate[0]);
    EXPECT_TRUE(Succeeded(first));
    EXPECT_TRUE(Succeeded(second));
    int lost = 0;
    for (int i = 0; i < kRounds; ++i) {
        lost += Read("Morlandt", ("v" + std::to_string(i)).c_str(), "") != std::to_string(i);
        lost += Read("Morlandt1", ("a" + std::to_string(i)).c_str(), "") != std::to_string(i);
    }
    EXPECT_EQ(lost, 0);
    // Only the settings file is left: no lock file, no temporary file.
    for (const auto& e : fs::directory_iterator(windir_))
        EXPECT_EQ(e.path().filename(), "Morlandt.ini");
}

TEST(WindowsDirectory, FollowsTheOverrideThenXdgThenHome) {
    const char* saved[3] = {std::getenv("TESVANO_WINDIR"), std::getenv("XDG_CONFIG_HOME"),
                            std::getenv("HOME")};
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    struct Case {
        const char* windir;
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/w/dir", "/x", "/h", "/w/dir"},
        {nullptr, "/x", "/h", "/x/tesvano"},
        {"", "", "/h", "/h/.config/tesvano"},
    };
    for (const Case& c : cases) {
        auto set = [](const char* name, const char* v) {
            v ? ::setenv(name, v, 1) : ::unsetenv(name);
        };
        set("TESVANO_WINDIR", c.windir);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        char dir[MAX_PATH];
        GetWindowsDirectory(dir, sizeof dir);
        EXPECT_STREQ(dir, c.expected);
        EXPECT_EQ(win32::ResolveProfilePath("Morlandt.ini"),
                  std::string(c.expected) + "/Morlandt.ini");
    }
    const char* names[3] = {"TESVANO_WINDIR", "XDG_CONFIG_HOME", "HOME"};
    for (int i = 0; i < 3; ++i)
        saved[i] ? ::setenv(names[i], keep[i].c_str(), 1) : ::unsetenv(names[i]);
}

}  // namespace
