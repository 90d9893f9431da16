// Qt's own texts follow the desktop's language, loaded by the program's entry; the
// windows keep their left-to-right layout even when that language is written from right
// to left (a translation of Qt for such a language would mirror every window).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>

#include "platform/mfc/afxwin.h"

namespace {

// The desktop's language, chosen before Qt starts, as a session sets it.
struct HebrewDesktop : ::testing::Environment {
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
        ::setenv("LANG", "he_IL.UTF-8", 1);
    }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new HebrewDesktop);

// Looks at what the application shows while it runs.
class LookingApp : public CWinApp {
  public:
    QString cancel;
    Qt::LayoutDirection direction = Qt::RightToLeft;
    BOOL InitInstance() override {
        cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        direction = QGuiApplication::layoutDirection();
        return FALSE;
    }
};

TEST(PlatformTranslations, QtSpeaksTheDesktopsLanguageAndTheLayoutStaysLeftToRight) {
    char name[] = "mfc_translations_test";
    char* argv[] = {name, nullptr};
    LookingApp app;
    AfxWinMain(1, argv);
    EXPECT_FALSE(app.cancel.isEmpty());
    EXPECT_NE(app.cancel, QStringLiteral("Cancel")) << "no translation was loaded";
    EXPECT_EQ(app.direction, Qt::LeftToRight);
}

}  // namespace
