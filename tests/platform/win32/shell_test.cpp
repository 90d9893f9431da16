// The shell's "open" verb and the beep through their seams: nothing is opened or sounded.
#include "platform/win32/shell.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/win32/seams.h"

namespace {

// ShellExecute returns a number dressed as a handle: above 32 means success, 32 or less is an
// error code.
INT_PTR Code(HINSTANCE h) {
    return reinterpret_cast<INT_PTR>(h);
}

TEST(ShellOpen, ChecksTheTargetThenAsksTheDesktop) {
    std::vector<win32::seams::ShellOpenCall> calls;
    INT_PTR answer = 42;
    // Both locals are captured by reference, so the value of `answer` at the time of each call is
    // what the desktop appears to reply.
    win32::seams::ScopedShellOpen seam([&](const win32::seams::ShellOpenCall& c) {
        calls.push_back(c);
        return answer;
    });
    const auto file = std::filesystem::temp_directory_path() /
                      ("tesvano-shell-" + std::to_string(::getpid()) + ".txt");
    // The temporary stream closes at the end of this statement, so the file exists before the rows
    // that open it run.
    std::ofstream(file) << "x";
    const std::string folder = file.parent_path().string();
    // A null verb counts as "open" and case is ignored. The bare file name resolves through `dir`,
    // while an empty or absent target fails before the desktop is asked.
    struct Case {
        const char* verb;
        std::string target;
        const char* dir;
        bool asksDesktop;
        INT_PTR result;
    } cases[] = {
        {"open", "https://example.org/a?b=1", nullptr, true, 42},
        {nullptr, "mailto:someone@example.org", nullptr, true, 42},
        {"OPEN", file.string(), nullptr, true, 42},
        {"open", file.filename().string(), folder.c_str(), true, 42},
        {"open", "", nullptr, false, SE_ERR_FNF},
        {"open", "/no/such/file.txt", nullptr, false, SE_ERR_FNF},
        {"print", "https://example.org/", nullptr, false, SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        // Emptied per row, so the size check below counts this row's requests alone.
        calls.clear();
        EXPECT_EQ(
            Code(ShellExecute(nullptr, c.verb, c.target.c_str(), nullptr, c.dir, SW_SHOWNORMAL)),
            c.result)
            << c.target;
        EXPECT_EQ(calls.size(), c.asksDesktop ? 1u : 0u) << c.target;
    }
    EXPECT_EQ(Code(ShellExecute(nullptr, "open", nullptr, nullptr, nullptr, SW_SHOWNORMAL)),
              SE_ERR_FNF);
    calls.clear();
    ShellExecute(nullptr, "open", file.string().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].url, "file://" + file.string());
    // The desktop's refusal comes back as a failure code.
    answer = SE_ERR_NOASSOC;
    // `answer` is now 31, which must come back within the error range.
    EXPECT_LE(Code(ShellExecute(nullptr, "open", "https://example.org/", nullptr, nullptr,
                                SW_SHOWNORMAL)),
              32);
    std::filesystem::remove(file);
}

TEST(Beep, GoesToTheSeam) {
    std::vector<UINT> beeps;
    win32::seams::ScopedBeep seam([&](UINT t) { beeps.push_back(t); });
    EXPECT_TRUE(MessageBeep(0));
    EXPECT_TRUE(MessageBeep(MB_ICONHAND));
    // Comparing whole vectors checks the order and number of beeps as well as their types.
    EXPECT_EQ(beeps, (std::vector<UINT>{0, MB_ICONHAND}));
}

}  // namespace
