// The installed program started as the desktop starts it from the menu entry (its Exec
// line, in its Path folder) on a real X server: the window comes up skinned, with the
// WM_CLASS the entry's StartupWMClass names; the same program started from another
// folder comes up unskinned. What the screen shows is the X server's own pixels (xwd).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <memory>

#include "installed_tree.h"
#include "x_server.h"

namespace {

struct Window {
    unsigned long id = 0;
    QImage picture;
    QString wmClass;  // xprop's WM_CLASS value, as ("instance", "class")
};

class MenuStart : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tree_ = std::make_unique<installed::Tree>();
        server_ = std::make_unique<xserver::Xvfb>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        tree_.reset();
    }
    void SetUp() override {
        ASSERT_FALSE(tree_->Prefix().isEmpty()) << tree_->Log().toStdString();
        ASSERT_FALSE(server_->Display().isEmpty()) << "no Xvfb";
    }

    // Runs `command` in `folder` on the private server until its main window has painted
    // (two captures alike), takes that window and ends the program.
    static Window StartAndCapture(const QString& command, const QString& folder) {
        const QString d = server_->Display();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("DISPLAY", d);
        const QString home = tree_->Folder() + "/home";
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("TESVANO_WINDIR", home + "/windir");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");

        QStringList args = QProcess::splitCommand(command);
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(folder);
        program.start(args.takeFirst(), args);
        Window w;
        QElapsedTimer clock;
        clock.start();
        QImage last;
        while (clock.elapsed() < 120000 && program.state() != QProcess::NotRunning) {
            QThread::msleep(200);
            if (!w.id) w.id = LargestTopLevel(d);
            if (!w.id) continue;
            const QImage now = xserver::CaptureWindow(d, w.id);
            if (!now.isNull() && now == last) {
                w.picture = now;
                break;
            }
            last = now;
        }
        if (w.id) {
            w.wmClass = QString::fromUtf8(
                installed::Run("xprop", {"-display", d, "-id", QString::number(w.id), "WM_CLASS"})
                    .out);
        }
        program.terminate();
        if (!program.waitForFinished(10000)) program.kill(), program.waitForFinished();
        return w;
    }

    // The biggest window at the top of the screen: the program's main window (Qt's other
    // top-level windows are a few pixels, unmapped).
    static unsigned long LargestTopLevel(const QString& display) {
        const QString tree = QString::fromUtf8(
            installed::Run("xwininfo", {"-display", display, "-root", "-children"}).out);
        static const QRegularExpression line(R"(^\s+(0x[0-9a-f]+) .* (\d+)x(\d+)\+)",
                                             QRegularExpression::MultilineOption);
        unsigned long best = 0;
        long bestArea = 100 * 100;
        for (auto m = line.globalMatch(tree); m.hasNext();) {
            const auto hit = m.next();
            const long area = hit.captured(2).toLong() * hit.captured(3).toLong();
            if (area > bestArea) best = hit.captured(1).toULong(nullptr, 16), bestArea = area;
        }
        return best;
    }

    // Share of the picture's pixels for which `match` holds.
    template <typename Match>
    static double Share(const QImage& picture, Match match) {
        long hits = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) hits += match(picture.pixel(x, y));
        return double(hits) / (double(picture.width()) * picture.height());
    }
    // The skin's silver-blue ground (the gradient of its MainFrame object, #eef3f9 to
    // #c9d6e8), and the ordinary drawing's light neutral grey.
    static bool SkinGround(QRgb p) {
        return qRed(p) >= 190 && qGreen(p) - qRed(p) >= 3 && qBlue(p) - qRed(p) >= 15;
    }
    static bool PlainGround(QRgb p) {
        return qRed(p) >= 220 && qRed(p) < 250 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
    }

    static std::unique_ptr<installed::Tree> tree_;
    static std::unique_ptr<xserver::Xvfb> server_;
};
std::unique_ptr<installed::Tree> MenuStart::tree_;
std::unique_ptr<xserver::Xvfb> MenuStart::server_;

TEST_F(MenuStart, FromTheMenuEntryTheWindowIsSkinnedAndElsewhereItIsNot) {
    const auto keys = installed::DesktopKeys(tree_->Path("share/applications/tesvano.desktop"));
    ASSERT_FALSE(keys["Exec"].isEmpty());
    ASSERT_FALSE(keys["Path"].isEmpty());

    const Window menu = StartAndCapture(keys["Exec"], keys["Path"]);
    ASSERT_FALSE(menu.picture.isNull()) << "no window painted";
    const QString wmClass = QString("\"%1\", \"%1\"").arg(keys["StartupWMClass"]);
    EXPECT_TRUE(menu.wmClass.contains(wmClass)) << menu.wmClass.toStdString();

    QDir().mkpath(tree_->Folder() + "/elsewhere");
    const Window elsewhere = StartAndCapture(keys["Exec"], tree_->Folder() + "/elsewhere");
    ASSERT_FALSE(elsewhere.picture.isNull()) << "no window painted";
    EXPECT_EQ(elsewhere.picture.size(), menu.picture.size());

    if (const char* dump = std::getenv("TESVANO_TEST_DUMP")) {
        menu.picture.save(QString::fromLocal8Bit(dump) + "/menu-start.png");
        elsewhere.picture.save(QString::fromLocal8Bit(dump) + "/menu-start-elsewhere.png");
    }
    // Both painted their ground, each its own.
    EXPECT_GT(Share(menu.picture, SkinGround), 0.3);
    EXPECT_LT(Share(menu.picture, PlainGround), 0.1);
    EXPECT_GT(Share(elsewhere.picture, PlainGround), 0.3);
    EXPECT_LT(Share(elsewhere.picture, SkinGround), 0.01);
    EXPECT_LT(xserver::SameShare(menu.picture, elsewhere.picture), 0.5);
}

}  // namespace
