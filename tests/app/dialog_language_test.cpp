// On a Chinese desktop (LANG=zh_CN.UTF-8) the dialogs the platform draws speak Chinese:
// the open and save dialogs of the main window's buttons, and the box inside them, are
// shown on a private X server and their labels and buttons read, and captured with xwd
// (kept in TESVANO_TEST_DUMP, when set, for a person to look at).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "tesvano-drive-session.h"
#include "ui/converter_dialog.h"
#include "ui/resource_ids.h"
#include "x_server.h"

namespace {

xserver::ScreenApplication*& Screen() {
    static xserver::ScreenApplication* screen = nullptr;
    return screen;
}

// The desktop's language is chosen before Qt starts, as a session sets it.
struct ChineseDesktop : ::testing::Environment {
    void SetUp() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
        ::setenv("LANG", "zh_CN.UTF-8", 1);
        Screen() = new xserver::ScreenApplication("dialog_language_test");
    }
    void TearDown() override {
        delete Screen();
        Screen() = nullptr;
    }
};
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChineseDesktop);

bool HasChinese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

// What a dialog shows of Qt's own texts: its labels and its buttons.
struct Texts {
    QStringList labels, buttons;
};

Texts QtTextsOf(QFileDialog* d) {
    Texts t;
    for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
        if (auto* label = d->findChild<QLabel*>(QLatin1String(name))) t.labels << label->text();
    if (auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
        for (QAbstractButton* b : box->buttons()) t.buttons << b->text();
    return t;
}

void Dump(const QImage& picture, const char* name) {
    const char* folder = std::getenv("TESVANO_TEST_DUMP");
    if (folder && *folder && !picture.isNull())
        picture.save(QDir(QString::fromLocal8Bit(folder)).filePath(QLatin1String(name)), "PNG");
}

// Once `match` finds a shown top-level widget, waits until the X server shows it as it
// paints itself, then runs `act` on it with the server's picture of it.
void WhenOnScreen(std::function<QWidget*()> match, std::function<void(QWidget*, QImage)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, match, act] {
        QWidget* w = match();
        if (!w) return;
        const QImage screen = xserver::CaptureWindow(Screen()->Display(), w->winId());
        if (screen.isNull() || xserver::SameShare(screen, w->grab().toImage()) < 0.98) return;
        timer->stop();
        timer->deleteLater();
        act(w, screen);
    });
    timer->start(50);
}

template <class T>
std::function<QWidget*()> Shown() {
    return []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) return t;
        return nullptr;
    };
}

TEST(DialogLanguage, TheOpenAndSaveDialogsAndTheirBoxSpeakTheDesktopsLanguage) {
    ASSERT_FALSE(Screen()->Display().isEmpty()) << "Xvfb could not be started";
    Texts open, save;
    QString boxButton, openTitle;
    drive::WhenShown(
        [](HWND h) { return dynamic_cast<ConverterDialog*>(CWnd::FromHandlePermanent(h)); },
        [&](HWND main) {
            // The open dialog, and in it the box about a name the system cannot hold.
            WhenOnScreen(Shown<QFileDialog>(), [&](QWidget* w, QImage picture) {
                auto* d = static_cast<QFileDialog*>(w);
                Dump(picture, "open-dialog.png");
                open = QtTextsOf(d);
                openTitle = d->windowTitle();
                WhenOnScreen(Shown<QMessageBox>(), [&, d](QWidget* b, QImage boxPicture) {
                    Dump(boxPicture, "open-dialog-box.png");
                    auto* box = static_cast<QMessageBox*>(b);
                    if (!box->buttons().isEmpty()) boxButton = box->buttons().front()->text();
                    box->buttons().front()->click();
                    QPointer<QFileDialog> dialog(d);
                    QTimer::singleShot(0, [dialog] {
                        if (dialog) dialog->reject();
                    });
                });
                if (auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QString::fromUtf8("한국어.avi"));
                QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
            });
            drive::ClickButton(main, IDC_OPEN_SOURCE);
            WhenOnScreen(Shown<QFileDialog>(), [&](QWidget* w, QImage picture) {
                Dump(picture, "save-dialog.png");
                save = QtTextsOf(static_cast<QFileDialog*>(w));
                static_cast<QFileDialog*>(w)->reject();
            });
            drive::ClickButton(main, IDC_CHOOSE_OUTPUT);
            ::PostMessage(main, WM_CLOSE, 0, 0);
        });
    char name[] = "dialog_language_test";
    char* argv[] = {name, nullptr};
    AfxWinMain(1, argv);

    for (const Texts* t : {&open, &save}) {
        EXPECT_EQ(t->labels.size(), 3);
        EXPECT_EQ(t->buttons.size(), 2);
        for (const QString& text : t->labels + t->buttons)
            EXPECT_TRUE(HasChinese(text)) << text.toStdString();
    }
    EXPECT_TRUE(HasChinese(boxButton)) << boxButton.toStdString();
    // The program's own texts are its own, whatever the locale.
    EXPECT_EQ(openTitle, QString::fromUtf8("选择视频转换文件..."));
}

}  // namespace
