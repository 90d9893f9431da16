// The Debian package CPack makes from the install rules: its name, version and
// dependencies, its files, and lintian's verdict (no errors; the warnings it prints are
// in the test's output).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "installed_tree.h"

namespace {

TEST(DebianPackage, CarriesTheProgramWithItsDependenciesAndLintianFindsNoError) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const installed::Result made =
        installed::Run("cpack", {"-G", "DEB", "-B", folder.path(), "--config",
                                 installed::BuildDir() + "/CPackConfig.cmake"});
    ASSERT_TRUE(made.ok) << made.out.toStdString();
    const QStringList debs = QDir(folder.path()).entryList({"tesvano_2.0.2.137_*.deb"});
    ASSERT_EQ(debs.size(), 1) << made.out.toStdString();
    const QString deb = folder.filePath(debs.first());

    auto field = [&](const char* name) {
        return QString::fromUtf8(installed::Run("dpkg-deb", {"-f", deb, name}).out).trimmed();
    };
    EXPECT_EQ(field("Package"), "tesvano");
    EXPECT_EQ(field("Version"), "2.0.2.137");
    const QString depends = field("Depends");
    // From the binary (dpkg-shlibdeps) and by name: the font the windows are drawn with and
    // Qt's own translations.
    for (const char* dependency :
         {"libc6", "libqt6widgets6", "fonts-noto-cjk", "qt6-translations-l10n"})
        EXPECT_TRUE(depends.contains(dependency)) << dependency << " in " << depends.toStdString();
    EXPECT_TRUE(field("Recommends").contains("pulseaudio"));

    const installed::Result listing = installed::Run("dpkg-deb", {"-c", deb});
    ASSERT_TRUE(listing.ok);
    const QString files = QString::fromUtf8(listing.out);
    for (const char* path : {" ./usr/bin/tesvano\n", " ./usr/share/tesvano/Velodrix.dll\n",
                             " ./usr/share/applications/tesvano.desktop\n"})
        EXPECT_TRUE(files.contains(path)) << path;
    for (const char* tool : {"tesvano-drive", "graph-convert", "tesvano-skin-pack", "_test"})
        EXPECT_FALSE(files.contains(tool)) << tool;

    const installed::Result lint = installed::Run("lintian", {"--fail-on", "error", "--info", deb});
    std::printf("lintian:\n%s", lint.out.constData());
    EXPECT_TRUE(lint.ok) << lint.out.toStdString();
    EXPECT_FALSE(lint.out.contains("\nE: ") || lint.out.startsWith("E: "));
}

}  // namespace
