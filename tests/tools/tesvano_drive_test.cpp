// tesvano-drive, run as a program: its JSON of the start-up window, its pictures of the
// main window and the About box, and its refusal of options it does not know yet.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <map>
#include <utility>

#include "run_program.h"
#include "tests/fixtures/fixtures.h"

namespace {

// Each test runs the built program as a separate process and judges it by its exit code, its error
// text, the JSON it prints and the pictures it saves. The third argument of run::Run is the folder
// the program starts in, a fresh temporary one, so relative paths and leftovers of one test do not
// reach another. Tests that touch the settings also hold a WindowsDirectory, which must exist
// before the first run and outlive the last, because a child gets its environment when it starts.
// Exit code 0 means the run was carried out, 1 that a well-formed choice could not be made, 2 that
// the command line was refused.
QString Drive() {
    return run::BuildDir() + "/tesvano-drive";
}

TEST(TesvanoDrive, JsonDescribesTheStartUpWindowAndScreenshotIsSaved) {
    QTemporaryDir dir;
    const QString png = dir.filePath("main.png");
    const run::Result r = run::Run(Drive(), {"--screenshot", png}, dir.path());
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QJsonParseError error;
    const QJsonObject j = QJsonDocument::fromJson(r.out, &error).object();
    // A failed parse gives an empty object, so this stops here with the raw output instead of
    // failing once for every key below.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();

    // A missing key reads as an undefined value, which toArray() turns into an empty array and
    // toString() into an empty string. Without this loop the checks of messages, drops and status1
    // would pass on keys that are not there.
    for (const char* key : {"messages",    "caption",           "status0",        "status1",
                            "sourcePath",  "outputPath",        "resolution",     "duration",
                            "elapsed",     "freeSpace",         "progress",       "saveAudio",
                            "videoList",   "audioList",         "videoSelection", "audioSelection",
                            "enabled",     "shutdownRequested", "beeps",          "seconds",
                            "openFilters", "openFolder",        "drops"})
        EXPECT_TRUE(j.contains(key)) << key;
    // No open dialog came up, and nothing was dropped.
    EXPECT_TRUE(j["openFilters"].isNull());
    EXPECT_TRUE(j["openFolder"].isNull());
    EXPECT_EQ(j["drops"].toArray(), QJsonArray());
    EXPECT_EQ(j["messages"].toArray().size(), 0);
    EXPECT_TRUE(j["caption"].isNull());
    EXPECT_EQ(j["status0"].toString(), QString::fromUtf8("请正确选择编码解码格式"));
    EXPECT_EQ(j["status1"].toString(), QString());
    // The default "missing" differs from the expected empty string, so a null or a number under
    // one of these keys fails.
    for (const char* key :
         {"sourcePath", "outputPath", "resolution", "duration", "elapsed", "freeSpace"})
        EXPECT_EQ(j[key].toString("missing"), QString()) << key;
    // The defaults here and in the next three checks are the opposite of what is expected, so a
    // value of the wrong type cannot pass as 0 or false.
    EXPECT_EQ(j["progress"].toInt(-1), 0);
    EXPECT_FALSE(j["saveAudio"].toBool(true));
    EXPECT_FALSE(j["shutdownRequested"].toBool(true));
    EXPECT_EQ(j["beeps"].toInt(-1), 0);

    const QJsonObject enabled = j["enabled"].toObject();
    // Control ids of the main window and whether each is enabled before a source has been chosen.
    const std::map<int, bool> expected = {
        {1000, true}, {1001, true},  {1002, true},  {1003, true},  {1005, false},
        {1006, true}, {1007, false}, {1011, false}, {1012, false}, {1014, false},
        {1015, true}, {1016, true},  {1017, true},  {1019, true},  {1020, true},
        {1021, true}, {1022, true},  {1023, true},  {1025, true},  {1026, true},
    };
    for (const auto& [id, on] : expected) {
        const QJsonValue v = enabled[QString::number(id)];
        // An id absent from the JSON would read as false through toBool() and so match the
        // disabled controls, such as 1005; the type is checked first.
        ASSERT_TRUE(v.isBool()) << id;
        EXPECT_EQ(v.toBool(), on) << id;
    }

    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), picture.height());
    // The main window's template is 335 dialog units wide, and a unit is a quarter of the font's
    // average character width. With characters of 6 pixels that makes 335 * 6 / 4 = 502 pixels, so
    // a picture no wider than 335 would mean units were taken for pixels.
    EXPECT_GT(picture.width(), 335);
}

TEST(TesvanoDrive, AboutSavesTheAboutBoxInstead) {
    QTemporaryDir dir;
    const QString main = dir.filePath("main.png"), about = dir.filePath("about.png");
    // This run only supplies the main window's picture that the box is measured against.
    ASSERT_EQ(run::Run(Drive(), {"--screenshot", main}, dir.path()).exitCode, 0);
    const run::Result r = run::Run(Drive(), {"--about", about}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage box(about), window(main);
    // A picture that did not load has width and height 0 and would pass both comparisons below.
    // The main window's needs no such check, since nothing is smaller than 0.
    ASSERT_FALSE(box.isNull());
    // Template 103 is 235 x 74 units, template 102 335 x 188.
    EXPECT_LT(box.width(), window.width());
    EXPECT_LT(box.height(), window.height());
}

// The settings file lives where TESVANO_WINDIR says; the tool's children inherit it.
class WindowsDirectory {
  public:
    // Changes the environment of the test process itself, so it applies to every child started
    // while the object lives.
    explicit WindowsDirectory(const QString& path) { qputenv("TESVANO_WINDIR", path.toUtf8()); }
    // Removes the variable rather than putting an earlier value back, so two of these must not be
    // nested: the end of the inner one would take the outer one's folder away.
    ~WindowsDirectory() { qunsetenv("TESVANO_WINDIR"); }
};

TEST(TesvanoDrive, ChoicesAreMadeAsAUserMakesThemAndRestoredNextStart) {
    QTemporaryDir dir;
    // The folder is not created here; the settings file is read from it further down, so the first
    // run has to make it.
    WindowsDirectory windir(dir.filePath("windows"));
    const run::Result chosen = run::Run(Drive(), {"--video", "4", "--audio", "0"}, dir.path());
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(chosen.out).object();
    EXPECT_EQ(j["videoSelection"].toInt(), 4);
    // toInt() gives 0 for a missing value too; the CompressorNumber1=0 in the settings file below
    // confirms the choice.
    EXPECT_EQ(j["audioSelection"].toInt(), 0);
    EXPECT_EQ(j["videoList"].toArray().at(1).toString(), "MPEG-4 Part 2 (XviD)");
    EXPECT_EQ(j["audioList"].toArray().at(2).toString(), "MPEG Layer-3");
    QFile ini(dir.filePath("windows/Morlandt.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // Compared byte for byte, with the file opened without text translation, so the order of the
    // sections and the CR LF line ends count as well.
    EXPECT_EQ(
        ini.readAll(),
        QByteArray("[Morlandt]\r\nCompressorNumber=4\r\n[Morlandt1]\r\nCompressorNumber1=0\r\n"));

    // No choice is given this time, so the 4 can only come from the settings file the first run
    // left.
    const run::Result restarted = run::Run(Drive(), {}, dir.path());
    ASSERT_EQ(restarted.exitCode, 0) << restarted.err.toStdString();
    const QJsonObject k = QJsonDocument::fromJson(restarted.out).object();
    EXPECT_EQ(k["videoSelection"].toInt(), 4);
    EXPECT_EQ(k["audioSelection"].toInt(), 0);

    // A position the list does not have cannot be chosen by a user either.
    const run::Result missing = run::Run(Drive(), {"--audio", "99"}, dir.path());
    // 99 is a proper number, so the command line is accepted and the choice fails only against the
    // list. A value such as "two" is refused earlier, with exit code 2.
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("no entry 99")) << missing.err.toStdString();
}

TEST(TesvanoDrive, ChooserIsOpenedPicturedAndCancelled) {
    QTemporaryDir dir;
    WindowsDirectory windir(dir.filePath("windows"));
    const QString png = dir.filePath("chooser.png");
    const run::Result r = run::Run(Drive(), {"--chooser", png}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out).object();
    const QJsonObject chooser = j["chooser"].toObject();
    EXPECT_EQ(chooser["title"].toString(), QString::fromUtf8("设置视频编码参数"));
    // Compared with the main window's list from the same run, so the two must agree in entries and
    // order whatever the codecs are.
    EXPECT_EQ(chooser["compressors"].toArray(), j["videoList"].toArray());
    EXPECT_EQ(chooser["openHandlesAfter"].toInt(-1), 0);
    EXPECT_EQ(j["messages"].toArray().size(), 0);
    const QImage picture(png);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 200);
    EXPECT_GT(picture.height(), 100);
    // The folder is new, so a settings file could only come from this run: cancelling must not
    // save a choice.
    EXPECT_FALSE(QFile::exists(dir.filePath("windows/Morlandt.ini")));
}

TEST(TesvanoDrive, RefusesOptionsItDoesNotKnow) {
    QTemporaryDir dir;
    // Besides unknown options and missing or malformed values, these cover options that need
    // another one: --player-screenshot without --play, and --no-start alone. In "--drop
    // --no-start" the second word must be read as an option, not as a file to drop.
    const QStringList bad[] = {{"--source"},
                               {"--bogus"},
                               {"--screenshot"},
                               {"--about"},
                               {"extra"},
                               {"--video"},
                               {"--audio", "two"},
                               {"--play", "both"},
                               {"--play", "source", "--play-seconds", "soon"},
                               {"--player-screenshot", "p.png"},
                               {"--video", "first"},
                               {"--save-audio", "maybe"},
                               {"--no-start"},
                               {"--free-bytes", "-1"},
                               {"--close-after", "soon"},
                               {"--drop"},
                               {"--drop", "--no-start"},
                               {"--answer"},
                               {"--answer", "maybe"}};
    for (const QStringList& args : bad) {
        const run::Result r = run::Run(Drive(), args, dir.path());
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("usage")) << args.join(' ').toStdString();
        // Nothing goes to standard output on a refusal, so a caller that reads JSON there never
        // gets a partial document.
        EXPECT_TRUE(r.out.isEmpty());
    }
}

// Each --source is one more click on "打开(&O)" and each --drop one more drop, in the
// order given; of the files of one drop the first is taken, and a drop the window
// refuses, or a source whose probe fails, leaves the source before it.
TEST(TesvanoDrive, SourcesAndDropsAreTakenInTheOrderGiven) {
    QTemporaryDir dir;
    WindowsDirectory windir(dir.filePath("windows"));
    const auto copy = [&](const char* fixture, const char* name) {
        const QString to = dir.filePath(name);
        QFile::copy(QString::fromStdString(fixtures::Path(fixture)), to);
        return to;
    };
    const QString sound = copy("clip.avi", "sound.avi");
    const QString silent = copy("clip_silent.mov", "silent.mov");
    // A real film under a name that is not a film's: the window must turn it down by name, at the
    // drag.
    const QString notes = copy("clip.avi", "notes.txt");
    // The reverse case: the name passes, so the drop is taken, and only the probe finds that it is
    // no film.
    const QString text = copy("text.avi", "text.avi");
    const QJsonObject taken{{"entered", true}, {"dropped", true}};
    const QJsonObject refused{{"entered", false}, {"dropped", false}};
    // The fourth row shows the rules together: sound is opened, notes is refused without a
    // message, text is taken but its probe fails with one message, and sound is still the source.
    // The expected saveAudio follows the source that remains, true for the clip with sound and
    // false for the silent one.
    const struct {
        QStringList args;
        QString source;
        bool saveAudio;
        QJsonArray drops;
        int messages;
    } cases[] = {
        {{"--source", sound, "--drop", silent, sound}, silent, false, {taken}, 0},
        {{"--drop", silent, "--source", sound}, sound, true, {taken}, 0},
        {{"--source", silent, "--source", sound}, sound, true, {}, 0},
        {{"--source", sound, "--drop", notes, "--drop", text}, sound, true, {refused, taken}, 1},
        {{"--source", sound, "--source", text}, sound, true, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // --no-start also ends the list of files when the row's last option is --drop.
        const run::Result r = run::Run(Drive(), c.args + QStringList{"--no-start"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(r.out).object();
        EXPECT_EQ(j["sourcePath"].toString(), c.source);
        EXPECT_EQ(j["saveAudio"].toBool(), c.saveAudio);
        EXPECT_EQ(j["drops"].toArray(), c.drops);
        // The probe's failure, once, for the one file that is no film.
        EXPECT_EQ(j["messages"].toArray().size(), c.messages);
    }
}

// Started from the menu, the program runs in its install folder: the open dialog does
// not open there but in the user's videos folder; started where films are, it opens
// there.
TEST(TesvanoDrive, TheOpenDialogOpensWhereTheUsersFilmsAre) {
    QTemporaryDir dir;
    WindowsDirectory windir(dir.filePath("windows"));
    const QString program = dir.filePath("share/tesvano");
    const QString videos = dir.filePath("home/Videos");
    const QString films = dir.filePath("films");
    for (const QString& folder : {program, videos, films}) ASSERT_TRUE(QDir().mkpath(folder));
    // Only the folder that stands for the install folder gets the library; films stays without it.
    QFile::copy(run::BuildDir() + "/Velodrix.dll", program + "/Velodrix.dll");
    const QString film = films + "/film.mp4";
    QFile::copy(QString::fromStdString(fixtures::Path("clip.mp4")), film);
    // Copied after windir has set TESVANO_WINDIR, so the child still receives it. The changes
    // below reach the child alone.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.filePath("home"));
    // An inherited value could lead to the real user's settings and name another videos folder;
    // without them it is Videos under HOME.
    env.insert("XDG_CONFIG_HOME", dir.filePath("home/.config"));  // no user-dirs.dirs
    for (const auto& [folder, opens] : {std::pair{program, videos}, std::pair{films, films}}) {
        const run::Result r = run::Run(Drive(), {"--source", film, "--no-start"}, folder, env);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonObject j = QJsonDocument::fromJson(r.out).object();
        EXPECT_EQ(j["openFolder"].toString(), opens) << folder.toStdString();
        // The film is given by its full path, so the folder the dialog opens in must not affect
        // which file is taken.
        EXPECT_EQ(j["sourcePath"].toString(), film);
    }
}

// The source opened, "播放原视频(&P)" pressed: the film plays in the player window for the
// time asked, the picture is of that window, and stop closes it.
TEST(TesvanoDrive, PlayShowsTheFilmInThePlayerWindowForTheTimeAsked) {
    QTemporaryDir dir;
    WindowsDirectory windir(dir.filePath("windows"));
    const QString png = dir.filePath("player.png");
    const run::Result r =
        run::Run(Drive(),
                 {"--source", QString::fromStdString(fixtures::Path("clip.avi")), "--play",
                  "source", "--play-seconds", "1.2", "--player-screenshot", png},
                 dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(j["messages"].toArray().size(), 0);
    const QJsonObject player = j["player"].toObject();
    EXPECT_TRUE(player["open"].toBool());
    EXPECT_EQ(player["caption"].toString(), "clip.avi");
    EXPECT_EQ(player["clientSize"].toArray(), (QJsonArray{160, 128}));
    const double position = player["position"].toDouble();
    // Timing depends on the machine, so any position from 0.9 to 1.5 seconds is accepted.
    EXPECT_NEAR(position, 1.2, 0.3);
    EXPECT_GE(player["framesShown"].toInt(), 15);
    // 44100 sample frames a second.
    EXPECT_NEAR(player["audioFrames"].toDouble() / 44100, position, 0.15);
    EXPECT_TRUE(player["closedByStop"].toBool());
    const QImage picture(png);
    // The same size as clientSize, so the picture holds the film without the window's frame.
    ASSERT_EQ(picture.size(), QSize(160, 128));
    int lit = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) lit += qGray(picture.pixel(x, y)) > 40;
    // More than half of the 20480 pixels, that is over 10240, must be brighter than 40 of 255,
    // which a black or barely drawn window fails.
    EXPECT_GT(lit, picture.width() * picture.height() / 2);
}

TEST(TesvanoDrive, PlayWithoutAFileToPlayGivesTheMessage) {
    QTemporaryDir dir;
    WindowsDirectory windir(dir.filePath("windows"));
    const run::Result r = run::Run(Drive(), {"--play", "output"}, dir.path());
    // The message is a normal answer of the window, so the run still counts as carried out.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(j["messages"].toArray(), (QJsonArray{QString::fromUtf8("没有要播放的视频文件!")}));
    // With true as the default, a missing player entry fails too: it must be there and say that no
    // window is open.
    EXPECT_FALSE(j["player"].toObject()["open"].toBool(true));
}

}  // namespace
