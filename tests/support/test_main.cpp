// The entry of every test program. Each process gets a folder of its own, made afresh
// and removed at the end: it is the current directory, the temporary folder (TMPDIR,
// and gtest's TEST_TMPDIR) and, unless the caller chose one, the Windows directory of the
// settings file, and the state folder the programs it starts write their logs to. So
// tests running at the same time never meet in a file, and none writes into the user's
// own settings or logs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/tesvano-test-XXXXXX";
    if (!::mkdtemp(folder.data()) || ::chdir(folder.c_str()) != 0) {
        std::perror("test folder");
        return 2;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
    ::setenv("TEST_TMPDIR", folder.c_str(), 1);
    const std::string windir = folder + "/windows";
    std::filesystem::create_directory(windir);
    ::setenv("TESVANO_WINDIR", windir.c_str(), 0);
    ::setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);

    const int result = RUN_ALL_TESTS();

    if (::chdir("/") != 0) return result;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return result;
}
