// The log of a conversion through the real window, as the user who saw "格式转换失败!"
// finds it: one file for this start, in the state folder, whose last lines name the
// file that could not be made and why; the window shows nothing of it.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tests/fixtures/fixtures.h"

namespace {

namespace fs = std::filesystem;

TEST(DriveLog, AFailedRunLeavesItsCauseAtTheEndOfTheSessionsLog) {
    const fs::path folder = fs::current_path();
    const fs::path source = folder / "clip.mpeg";
    fs::copy_file(fixtures::Path("clip.mpeg"), source);
    // A folder where the file would go: the save dialog cannot tell, the writer refuses it.
    const std::string output = (folder / "clip.avi").string();
    fs::create_directories(output);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("TESVANO_DEBUG");
    const run::Result r = run::Run(run::BuildDir() + "/tesvano-drive",
                                   {"--source", QString::fromStdString(source.string()), "--output",
                                    QString::fromStdString(output)},
                                   QString::fromStdString(folder.string()), env);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject j = QJsonDocument::fromJson(r.out).object();
    ASSERT_EQ(j["messages"].toArray().size(), 1);
    EXPECT_EQ(j["messages"].toArray()[0].toString(), QString::fromUtf8("格式转换失败!"));

    const fs::path logs = fs::path(std::getenv("XDG_STATE_HOME")) / "tesvano" / "logs";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(logs)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].filename().string().find("_tesvano-drive.log"), std::string::npos);
    std::vector<std::string> lines;
    std::ifstream in(files[0]);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    ASSERT_GE(lines.size(), 3u) << all;
    // The session's story: the source opened, the run begun, then why it could not start.
    EXPECT_NE(all.find("opened \"" + source.string() + "\": mpeg"), std::string::npos) << all;
    const std::string& writer = lines[lines.size() - 2];
    EXPECT_NE(
        writer.find("error   writer   \"" + output + "\" is no regular file: it is not written"),
        std::string::npos)
        << all;
    EXPECT_NE(lines.back().find("error   graph    AVI Mux cannot start: E_ACCESSDENIED"),
              std::string::npos)
        << all;
    // Nothing was asked for beyond the default: no info or debug line.
    for (const auto& l : lines) {
        EXPECT_EQ(l.find(" info    "), std::string::npos) << l;
        EXPECT_EQ(l.find(" debug   "), std::string::npos) << l;
    }
}

}  // namespace
