// The install tree: `cmake --install` into a prefix of the test's own lays out every file
// the program and the desktop need, and nothing of the tests or tools; the menu entry
// and the metainfo pass the desktop's own validators.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QXmlStreamReader>
#include <memory>
#include <ostream>

#include "installed_tree.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace {

const int kIconSizes[] = {16, 32, 48, 64, 128, 256};

class InstallTree : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { tree_ = std::make_unique<installed::Tree>(); }
    static void TearDownTestSuite() { tree_.reset(); }
    void SetUp() override { ASSERT_FALSE(tree_->Prefix().isEmpty()) << tree_->Log().toStdString(); }
    static std::unique_ptr<installed::Tree> tree_;
};
std::unique_ptr<installed::Tree> InstallTree::tree_;

TEST_F(InstallTree, HoldsEveryFileTheProgramAndTheDesktopNeedAndNoTool) {
    QSet<QString> expected = {
        "bin/tesvano",
        "share/tesvano/Velodrix.dll",
        "share/applications/tesvano.desktop",
        "share/metainfo/example.tesvano.Tesvano.metainfo.xml",
        "share/icons/hicolor/scalable/apps/tesvano.svg",
        "share/man/man1/tesvano.1.gz",
        "share/man/zh_CN/man1/tesvano.1.gz",
        "share/doc/tesvano/copyright",
        "share/doc/tesvano/changelog.gz",
    };
    for (int size : kIconSizes)
        expected.insert(QString("share/icons/hicolor/%1x%1/apps/tesvano.png").arg(size));

    QSet<QString> found;
    QDirIterator it(tree_->Prefix(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found.insert(it.next().mid(tree_->Prefix().size() + 1));
    for (const QString& f : expected - found) ADD_FAILURE() << "missing: " << f.toStdString();
    for (const QString& f : found - expected)
        ADD_FAILURE() << "not ours to install: " << f.toStdString();

    EXPECT_TRUE(QFileInfo(tree_->Path("bin/tesvano")).isExecutable());
    // The skin is the build's own file, byte for byte.
    QFile built(installed::BuildDir() + "/Velodrix.dll"),
        shipped(tree_->Path("share/tesvano/Velodrix.dll"));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
    EXPECT_EQ(built.readAll(), shipped.readAll());
}

TEST_F(InstallTree, MenuEntryNamesTheInstalledProgramAndItsSkinFolder) {
    const QString file = tree_->Path("share/applications/tesvano.desktop");
    const installed::Result check = installed::Run("desktop-file-validate", {file});
    EXPECT_TRUE(check.ok) << check.out.toStdString();
    EXPECT_TRUE(check.out.isEmpty()) << "warnings: " << check.out.toStdString();

    const auto keys = installed::DesktopKeys(file);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], QString::fromUtf8("Tesvano视频格式转换"));
    EXPECT_FALSE(keys["Name[en]"].isEmpty());
    EXPECT_TRUE(keys["Comment"].contains(QString::fromUtf8("转换")))
        << keys["Comment"].toStdString();
    EXPECT_EQ(keys["Categories"], "AudioVideo;Video;AudioVideoEditing;");
    EXPECT_EQ(keys["Exec"], tree_->Path("bin/tesvano"));
    EXPECT_EQ(keys["Path"], tree_->Path("share/tesvano"));
    EXPECT_EQ(keys["Icon"], "tesvano");
    // The window's WM_CLASS class is the program's file name (checked on a real X server
    // by the menu start test).
    EXPECT_EQ(keys["StartupWMClass"], "tesvano");
    // The program opens no file it is handed, so the entry offers to open none: no types
    // for a file manager's "Open with", no file or URL in the command.
    EXPECT_FALSE(keys.contains("MimeType")) << keys["MimeType"].toStdString();
    EXPECT_FALSE(keys["Exec"].contains('%')) << keys["Exec"].toStdString();
}

TEST_F(InstallTree, MetainfoPassesTheValidatorAndNamesTheRelease) {
    const QString file = tree_->Path("share/metainfo/example.tesvano.Tesvano.metainfo.xml");
    const installed::Result check = installed::Run("appstreamcli", {"validate", "--no-net", file});
    EXPECT_TRUE(check.ok) << check.out.toStdString();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&f);
    QStringList releases, launchables, captions, provided;
    bool inProvides = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"provides") inProvides = false;
        if (token != QXmlStreamReader::StartElement) continue;
        if (inProvides) provided << xml.name().toString() + ':' + xml.readElementText();
        if (xml.name() == u"provides") inProvides = true;
        if (xml.name() == u"release") releases << xml.attributes().value("version").toString();
        if (xml.name() == u"launchable") launchables << xml.readElementText();
        if (xml.name() == u"caption") captions << xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(releases, QStringList{"2.0.2.137"});
    EXPECT_EQ(launchables, QStringList{"tesvano.desktop"});
    EXPECT_FALSE(captions.isEmpty());
    // The command, and no media types it would be offered files of.
    EXPECT_EQ(provided, QStringList{"binary:tesvano"});
}

TEST_F(InstallTree, IconsAreDrawnAtTheSizesOfTheirFolders) {
    for (int size : kIconSizes) {
        const QImage icon(
            tree_->Path(QString("share/icons/hicolor/%1x%1/apps/tesvano.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << size;
        // Drawn, not blank: the picture's corner is clear and its middle is not.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size;
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255) << size;
    }
    QFile svg(tree_->Path("share/icons/hicolor/scalable/apps/tesvano.svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&svg);
    ASSERT_TRUE(xml.readNextStartElement());
    EXPECT_EQ(xml.name(), u"svg");
    EXPECT_EQ(xml.attributes().value("viewBox"), u"0 0 48 48");
    while (!xml.atEnd()) xml.readNext();
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
}

TEST_F(InstallTree, ManualPagesInEnglishAndChineseNameTheInstalledFolder) {
    const struct {
        const char* page;
        const char* heading;
    } pages[] = {{"share/man/man1/tesvano.1.gz", "NAME"},
                 {"share/man/zh_CN/man1/tesvano.1.gz", "名称"}};
    for (const auto& p : pages) {
        const installed::Result text = installed::Run("gzip", {"-dc", tree_->Path(p.page)});
        ASSERT_TRUE(text.ok) << p.page;
        const QString page = QString::fromUtf8(text.out);
        EXPECT_TRUE(page.startsWith(".TH TESVANO 1")) << p.page;
        EXPECT_TRUE(page.contains(QString(".SH ") + QString::fromUtf8(p.heading))) << p.page;
        EXPECT_TRUE(page.contains(tree_->Path("share/tesvano"))) << p.page;
        EXPECT_FALSE(page.contains('@')) << "a name left unfilled in " << p.page;
    }
}

}  // namespace
