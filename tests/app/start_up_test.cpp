// Start-up and exit of the real program: the message-box caption follows the
// executable's name, and the skin file is looked for in the current directory only,
// with a silent fall-back when it is not there.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "run_program.h"

namespace {

TEST(StartUp, MessageBoxCaptionFollowsTheExecutableName) {
    struct Case {
        const char* fileName;
        const char* caption;
    };
    for (const Case c :
         {Case{"renamed-converter", "renamed-converter"}, Case{"视频转换器.exe", "视频转换器"}}) {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QString::fromUtf8(c.fileName));
        ASSERT_TRUE(QFile::copy(run::BuildDir() + "/tests/caption_probe", copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner);
        const run::Result r = run::Run(copy, {}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << c.fileName << ": " << r.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(r.out), QString::fromUtf8(c.caption)) << c.fileName;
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
