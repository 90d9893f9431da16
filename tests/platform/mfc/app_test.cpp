// The application object: its name from the executable, and the entry sequence.
#include <gtest/gtest.h>

#include "mfc_test_support.h"

namespace {

// Logs the entry sequence. Run replaces the message loop and ends by calling ExitInstance itself,
// so the 5 comes back through Run when InitInstance succeeds and from ExitInstance directly when
// it fails.
class EntryApp : public CWinApp {
  public:
    std::vector<std::string> calls;
    BOOL result = FALSE;
    BOOL InitInstance() override {
        calls.push_back("init");
        return result;
    }
    int Run() override {
        calls.push_back("run");
        return ExitInstance();
    }
    int ExitInstance() override {
        calls.push_back("exit");
        return 5;
    }
};

TEST(WinApp, NameIsTheExecutablesFileNameWithoutExtension) {
    mfc_test::Setup();
    EXPECT_STREQ(AfxGetAppName(), "mfc_app_test");
    // Constructing a second application object with a name changes what AfxGetAppName returns at
    // once, while m_pszExeName still comes from the executable.
    CWinApp named("given");
    EXPECT_STREQ(AfxGetAppName(), "given");
    EXPECT_STREQ(named.m_pszExeName, "mfc_app_test");
}

TEST(WinApp, InitInstanceFalseSkipsTheLoopAndExitInstanceGivesTheResult) {
    mfc_test::Setup();
    char name[] = "mfc_app_test";
    char* argv[] = {name, nullptr};
    {
        // The block bounds the object's life: AfxGetApp returns it while it exists, and the final
        // check relies on both having been destroyed.
        EntryApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_EQ(AfxWinMain(1, argv), 5);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"init", "exit"}));
    }
    {
        EntryApp app;
        app.result = TRUE;
        EXPECT_EQ(AfxWinMain(1, argv), 5);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"init", "run", "exit"}));
    }
    EXPECT_EQ(AfxGetApp(), &mfc_test::TheTestApp());  // the earlier object is current again
}

}  // namespace
