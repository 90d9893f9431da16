// A conversion in the window as the desktop sees it, on a private session bus: the run's
// progress on the program's launcher icon, rising while it converts and taken off at
// the end, and one notification naming the output file with the window's final status
// (and, for a file written, its two buttons).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <ostream>

#include "private_bus.h"
#include "run_program.h"
#include "tests/fixtures/fixtures.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct Case {
    const char* what;
    const char* limit;  // a shell prefix limiting the run, or ""
    const char* status;
    int urgency;
    bool advances;  // whether the bar must have moved before the end
};

TEST(DesktopNotice, TheRunsProgressReachesTheLauncherAndItsEndANotification) {
    const Case cases[] = {
        {"a completed run", "", "压缩完成", 1, true},
        // Files larger than 20 blocks cannot be written: the write fails early, perhaps
        // before the first position is reached.
        {"a failed write", "trap '' XFSZ; ulimit -f 20; ", "格式转换失败!", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        private_bus::SessionBus bus(dir.path());
        ASSERT_TRUE(bus.Ready()) << "no private session bus";
        const QString source = dir.filePath("long.mpg");
        fixtures::MakeLongClip(source.toStdString(), 8);
        const QString output = dir.filePath(QString::fromUtf8("转换后 <1>.avi"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
        const run::Result drive =
            run::Run("/bin/sh",
                     {"-c", QString(c.limit) + "exec \"$0\" --source \"$1\" --output \"$2\"",
                      run::BuildDir() + "/tesvano-drive", source, output},
                     dir.path(), env);
        ASSERT_EQ(drive.exitCode, 0) << drive.err.toStdString();
        const QJsonObject window = QJsonDocument::fromJson(drive.out).object();
        EXPECT_EQ(window["status0"].toString(), QString::fromUtf8(c.status));

        ASSERT_TRUE(bus.WaitForCount("notify", 1));
        const QList<QJsonObject> notices = bus.Events("notify");
        ASSERT_EQ(notices.size(), 1);
        const QJsonObject& n = notices[0];
        EXPECT_EQ(n["summary"].toString(), QString::fromUtf8(c.status));
        EXPECT_EQ(n["body"].toString(), QString::fromUtf8("转换后 &lt;1&gt;.avi"));
        EXPECT_EQ(n["app"].toString(), QString::fromUtf8("Tesvano视频格式转换 2.0.2.137"));
        EXPECT_EQ(n["desktopEntry"].toString(), "tesvano-drive");
        EXPECT_EQ(n["urgency"].toInt(), c.urgency);
        // A file was written: its folder and the file itself are offered; after a
        // failure, nothing.
        EXPECT_EQ(n["actions"].toArray().size(), c.urgency == 1 ? 4 : 0);

        // The bar is shown while the run goes on, never goes back, and is gone before the
        // notification (the signals leave in order).
        const QList<QJsonObject> launcher = bus.Events("launcher");
        ASSERT_GE(launcher.size(), 2);
        double last = 0;
        for (int i = 0; i + 1 < launcher.size(); ++i) {
            const QJsonObject& e = launcher[i];
            EXPECT_EQ(e["uri"].toString(), "application://tesvano-drive.desktop");
            EXPECT_TRUE(e["visible"].toBool()) << i;
            EXPECT_GE(e["progress"].toDouble(), last) << i;
            EXPECT_LE(e["progress"].toDouble(), 1.0) << i;
            last = e["progress"].toDouble();
        }
        if (c.advances) {
            EXPECT_GT(last, 0.0);
        }
        EXPECT_FALSE(launcher.last()["visible"].toBool());
        int lastLauncher = -1, notice = -1;
        const QList<QJsonObject>& all = bus.Events();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i]["kind"] == "launcher") lastLauncher = i;
            if (all[i]["kind"] == "notify") notice = i;
        }
        EXPECT_LT(lastLauncher, notice);
    }
}

}  // namespace
