// Private-profile reads and writes on real files in a scratch Windows directory.
#include "platform/win32/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
