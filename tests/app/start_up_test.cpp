// Start-up and exit of the real program: the message-box caption follows the
// executable's name, the command line has no effect, and the skin file is looked for in the current
// directory only, with a silent fall-back when it is not there.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QTemporaryDir>

#include "run_program.h"

namespace {

// What the probe (start_up_probe.cpp) saw, as "key=value" lines.
QMap<QString, QString> Facts(const QByteArray& out) {
    QMap<QString, QString> facts;
    for (const QString& line : QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) facts.insert(line.left(eq), line.mid(eq + 1));
    }
    return facts;
}

TEST(StartUp, MessageBoxCaptionFollowsTheExecutableName) {
    struct Case {
        const char* fileName;
        const char* caption;
    };
    for (const Case c :
         {Case{"renamed-converter", "renamed-converter"}, Case{"视频转换器.exe", "视频转换器"}}) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QString::fromUtf8(c.fileName));
        ASSERT_TRUE(QFile::copy(run::BuildDir() + "/tests/start_up_probe", copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
        const run::Result r = run::Run(copy, {}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << c.fileName << ": " << r.err.toStdString();
        EXPECT_EQ(Facts(r.out).value("caption"), QString::fromUtf8(c.caption)) << c.fileName;
    }
}

// Nothing on the command line reaches the window system: Qt's own options (another
// platform, a mirrored layout, a style) and anything else are ignored.
TEST(StartUp, CommandLineArgumentsHaveNoEffect) {
    QTemporaryDir dir;
    const QString probe = run::BuildDir() + "/tests/start_up_probe";
    const run::Result plain = run::Run(probe, {}, dir.path());
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    const auto expected = Facts(plain.out);
    ASSERT_EQ(expected.value("platform"), "offscreen");
    ASSERT_EQ(expected.value("rightToLeft"), "0");
    for (const QStringList& args : {QStringList{"-platform", "bogus"}, QStringList{"-reverse"},
                                    QStringList{"-style", "bogus", "-session", "x", "file.avi"},
                                    QStringList{"--", "-platform", "bogus", "-reverse"}}) {
        const run::Result r = run::Run(probe, args, dir.path());
        ASSERT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(Facts(r.out), expected) << args.join(' ').toStdString();
    }
}

struct Started {
    int exitCode = -1;
    QJsonObject state;
    QImage picture;
};

Started StartIn(const QString& folder) {
    Started s;
    const QString png = folder + "/window.png";
    const run::Result r =
        run::Run(run::BuildDir() + "/tesvano-drive", {"--screenshot", png}, folder);
    s.exitCode = r.exitCode;
    s.state = QJsonDocument::fromJson(r.out).object();
    s.picture = QImage(png);
    return s;
}

// Without the skin file in the current directory (even when one lies next to the
// program) the window comes up the ordinary way, without a word; with it, dressed.
TEST(StartUp, SkinFileOnlyFromTheCurrentDirectoryAndSilentWithoutIt) {
    const QString shipped = run::BuildDir() + "/Velodrix.dll";
    ASSERT_TRUE(QFile::exists(shipped));
    QTemporaryDir plain, skinned;
    ASSERT_TRUE(QFile::copy(shipped, skinned.filePath("Velodrix.dll")));

    const Started without = StartIn(plain.path());
    const Started with = StartIn(skinned.path());
    for (const Started* s : {&without, &with}) {
        EXPECT_EQ(s->exitCode, 0);
        EXPECT_EQ(s->state["messages"].toArray().size(), 0);
        EXPECT_EQ(s->state["status0"].toString(), QString::fromUtf8("请正确选择编码解码格式"));
        ASSERT_FALSE(s->picture.isNull());
    }
    EXPECT_EQ(without.picture.size(), with.picture.size());
    EXPECT_NE(without.picture, with.picture);
}

}  // namespace
