// The installed program as the desktop meets it: printing from the command
// line into a PDF page, the window under a real X server (Xvfb), the
// display check, and what `cmake --install` puts in place.
#include "QtTestApp.h"
#include "RunCommand.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The name goes into the shell command unquoted, so pass plain tool names only.
bool Have(const char* pszTool) {
    return RunCommand(std::string("command -v ") + pszTool + " >/dev/null 2>&1").nStatus == 0;
}

// The install test hands this folder to cmake --install, so the program has to lie at the top of
// the build tree.
std::string BuildDir() {
    return QFileInfo(QString::fromStdString(TeskBinary())).absolutePath().toStdString();
}

// Settings of the runs go to a folder of the test, not the user's.
std::string Env(const QTemporaryDir& dir) {
    // The text is a shell assignment with a space after it, to be put directly before a command.
    // It also works behind "env -u NAME", as env takes assignments after its options. Runs given
    // the same folder share their settings.
    return "XDG_CONFIG_HOME=" + Quote(dir.path().toStdString()) + " ";
}

// Black and white count as grey as well; alpha is ignored.
bool IsGrey(QRgb px) {
    return qRed(px) == qGreen(px) && qGreen(px) == qBlue(px);
}

// The colours that cover most of a picture's pixels, most frequent first.
std::vector<QRgb> CommonColours(const QImage& image, const QRect& rc, size_t nCount) {
    // The rectangle has to lie within the image. QRect's bottom() and right() are the last row and
    // column inside it, hence the <= in the loops. Alpha is forced to opaque so that a colour is
    // counted under one key.
    std::map<QRgb, int> counts;
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    std::vector<std::pair<int, QRgb>> sorted;
    for (const auto& [px, n] : counts)
        sorted.push_back({n, px});
    // Sorting through reverse iterators puts the largest count first; equal counts are ordered by
    // the larger colour value. A picture with fewer than nCount colours gives a shorter result.
    std::sort(sorted.rbegin(), sorted.rend());
    std::vector<QRgb> out;
    for (size_t i = 0; i < sorted.size() && out.size() < nCount; ++i)
        out.push_back(sorted[i].second);
    return out;
}

} // namespace

TEST(Desktop, PrintToPdfDrawsOnePageOfTheMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string strPdf = dir.filePath(QStringLiteral("page.pdf")).toStdString();
    const SCommandResult r =
        RunCommand(Env(dir) + "QT_QPA_PLATFORM=offscreen " + TeskBinary() + " --print-to-pdf " +
                   Quote(strPdf) + " " + Quote(Sample("hokkaido-634255.mem")) + " 2>&1");
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    QFile pdf(QString::fromStdString(strPdf));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    // The exit status and the PDF header have been checked by now; only the look at the page
    // depends on this tool.
    if (!Have("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed: the page is not looked at";

    // -singlefile leaves the page number out of the name, so the picture is the prefix plus
    // ".png". At 30 dots per inch A4 comes to about 248 by 351 pixels.
    const std::string strPrefix = dir.filePath(QStringLiteral("page")).toStdString();
    ASSERT_EQ(RunCommand("pdftoppm -r 30 -png -singlefile " + Quote(strPdf) + " " + Quote(strPrefix)).nStatus,
              0);
    QImage page(QString::fromStdString(strPrefix + ".png"));
    ASSERT_FALSE(page.isNull());
    // A4 portrait; paper stays white around the map, the map is in the
    // middle, square, framed in blue, with the height map's colours inside.
    EXPECT_NEAR(static_cast<double>(page.height()) / page.width(), 297.0 / 210.0, 0.02);
    EXPECT_EQ(page.pixel(2, 2) | 0xFF000000u, 0xFFFFFFFFu);
    // A centred square no wider than the page starts at row (351 - 248) / 2 = 51 or lower, so row
    // 351 / 8 = 43 is above the map.
    EXPECT_EQ(page.pixel(page.width() / 2, page.height() / 8) | 0xFF000000u, 0xFFFFFFFFu);
    // A square of half the page's width around its centre, about 124 pixels each way, which keeps
    // clear of the frame and the paper.
    const QRect rcInside(page.width() / 4, page.height() / 2 - page.width() / 4, page.width() / 2,
                         page.width() / 2);
    int nColoured = 0;
    for (QRgb px : CommonColours(page, rcInside, 8))
        if (!IsGrey(px)) ++nColoured;
    // Two of the eight commonest colours may be grey, which leaves room for black lines or white
    // areas.
    EXPECT_GE(nColoured, 6);
    // Limits instead of an exact blue, since a thin line drawn at this low resolution can blend
    // with its neighbours.
    int nBlue = 0;
    for (int y = 0; y < page.height(); ++y) {
        const QColor c = page.pixelColor(page.width() / 2, y);
        if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++nBlue;
    }
    EXPECT_GT(nBlue, 0) << "the blue frame crosses the middle column";
}

TEST(Desktop, WindowNeedsADisplayButInfoDoesNot) {
    QTemporaryDir dir;
    // Clears the variables that would let Qt find a display or choose a platform without one;
    // otherwise the result would depend on the session the tests run in.
    const std::string strNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Env(dir);
    const SCommandResult rGui =
        RunCommand(strNoDisplay + TeskBinary() + " " + Quote(Sample("hokkaido-634255.mem")) + " 2>&1");
    // An unknown option ends with status 2 as well, as checked below, so the message is needed to
    // tell the two apart.
    EXPECT_EQ(rGui.nStatus, 2);
    EXPECT_NE(rGui.strOut.find("no display"), std::string::npos) << rGui.strOut;
    const SCommandResult rInfo =
        RunCommand(strNoDisplay + TeskBinary() + " info " + Quote(Sample("hokkaido-634255.mem")));
    EXPECT_EQ(rInfo.nStatus, 0);
    // With the newline in the prefix the kind must match in full, not just begin this way.
    EXPECT_EQ(rInfo.strOut.rfind("kind: FT_GRID200\n", 0), 0u);
    const SCommandResult rVersion = RunCommand(strNoDisplay + TeskBinary() + " --version");
    EXPECT_EQ(rVersion.nStatus, 0);
    // The whole output is compared, so a new version number has to be entered here too.
    EXPECT_EQ(rVersion.strOut, "Tesk Version 1.1.2\n");
    EXPECT_EQ(RunCommand(strNoDisplay + TeskBinary() + " --bogus 2>/dev/null").nStatus, 2);
}

TEST(Desktop, WindowUnderXvfbShowsTheMapInItsFrame) {
    // xvfb-run is only a script that starts Xvfb, so both are needed.
    if (!Have("xvfb-run") || !Have("Xvfb")) GTEST_SKIP() << "xvfb is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string strShot = dir.filePath(QStringLiteral("shot.png")).toStdString();
    const std::string strSample = Sample("hokkaido-634255.mem");
    // With the platform and Wayland variables gone, Qt is left with the DISPLAY that xvfb-run
    // sets. -a picks a free server number, so runs side by side do not collide.
    const SCommandResult r = RunCommand("env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY " + Env(dir) +
                                        "xvfb-run -a -s '-screen 0 1024x768x24' " + TeskBinary() +
                                        " --screenshot " + Quote(strShot) + " " + Quote(strSample) + " 2>&1");
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    QImage shot(QString::fromStdString(strShot));
    ASSERT_FALSE(shot.isNull());
    // In this format pixel() returns opaque values, which lets the counts below be looked up with
    // keys such as 0xFF0000FF.
    shot = shot.convertToFormat(QImage::Format_RGB32);
    EXPECT_GE(shot.width(), 640);
    EXPECT_GE(shot.height(), 480);

    // The colours the view draws for this sheet, from the same code headless:
    // the common colours of the height map must all be on the screen.
    const std::string strRef = dir.filePath(QStringLiteral("ref.png")).toStdString();
    ASSERT_EQ(RunCommand(TeskBinary() + " render " + Quote(strSample) + " --size 400x300 -o " + Quote(strRef))
                  .nStatus,
              0);
    const QImage ref = QImage(QString::fromStdString(strRef)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(ref.isNull());
    // The 100 by 100 patch in the exact centre of the 400 by 300 picture, away from whatever is
    // drawn along its edges.
    const std::vector<QRgb> expected = CommonColours(ref, QRect(150, 100, 100, 100), 6);
    std::map<QRgb, int> onScreen;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++onScreen[shot.pixel(x, y)];
    for (QRgb px : expected) {
        // Greys pass without a count. Looking up a colour that is not on the screen adds it with a
        // count of 0, so it fails the test as it should.
        EXPECT_TRUE(IsGrey(px) || onScreen[px] > 20) << std::hex << px;
    }
    // The map's frame (blue), the margin (light grey) and the logo's slate
    // blue around the document window.
    EXPECT_GT(onScreen[0xFF0000FFu], 100);
    EXPECT_GT(onScreen[0xFFE0E0E0u], 100);
    // Sums up a range of shades: blue must lead red and green by more than 40, and red must lie
    // between 50 and 140. A colour like 100, 110, 180 counts; the frame's pure blue does not, as
    // its red is 0.
    int nSlate = 0;
    for (const auto& [px, n] : onScreen) {
        const QColor c(px);
        if (c.blue() > c.red() + 40 && c.blue() > c.green() + 40 && c.red() > 50 && c.red() < 140)
            nSlate += n;
    }
    EXPECT_GT(nSlate, 1000);
}

TEST(Desktop, InstallPutsTheDesktopEntryTheTypeAndTheIconsInPlace) {
    if (!Have("cmake")) GTEST_SKIP() << "cmake is not on the PATH";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Everything is installed below the temporary folder, so the system's own folders stay
    // untouched and the files go away with the test.
    const std::string strPrefix = dir.path().toStdString();
    const SCommandResult r = RunCommand("cmake --install " + Quote(BuildDir()) + " --prefix " +
                                        Quote(strPrefix) + " >/dev/null 2>&1");
    ASSERT_EQ(r.nStatus, 0);
    const QDir root(dir.path());
    for (const char* pszFile :
         {"bin/tesk", "share/applications/tesk.desktop", "share/mime/packages/tesk.xml",
          "share/icons/hicolor/48x48/apps/tesk.png", "share/icons/hicolor/256x256/apps/tesk.png",
          "share/icons/hicolor/48x48/mimetypes/application-x-tesk-document.png",
          "share/tesk/samples/hokkaido-634255.mem"})
        EXPECT_TRUE(root.exists(QString::fromUtf8(pszFile))) << pszFile;
    EXPECT_TRUE(QFileInfo(root.filePath(QStringLiteral("bin/tesk"))).isExecutable());

    QFile desktop(root.filePath(QStringLiteral("share/applications/tesk.desktop")));
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
    const QString strDesktop = QString::fromUtf8(desktop.readAll());
    // The newlines on both sides make each of these match a whole line. %F lets the desktop pass
    // several files to one start of the program.
    EXPECT_TRUE(strDesktop.contains(QStringLiteral("\nExec=tesk %F\n")));
    EXPECT_TRUE(strDesktop.contains(QStringLiteral("\nMimeType=application/x-tesk-document;\n")));
    EXPECT_TRUE(strDesktop.contains(QStringLiteral("\nIcon=tesk\n")));
    if (Have("desktop-file-validate")) {
        const SCommandResult rValid =
            RunCommand("desktop-file-validate " + Quote(desktop.fileName().toStdString()) + " 2>&1");
        EXPECT_EQ(rValid.nStatus, 0) << rValid.strOut;
    }
    QFile mime(root.filePath(QStringLiteral("share/mime/packages/tesk.xml")));
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    const QString strMime = QString::fromUtf8(mime.readAll());
    EXPECT_TRUE(strMime.contains(QStringLiteral("type=\"application/x-tesk-document\"")));
    EXPECT_TRUE(strMime.contains(QStringLiteral("<comment>Tesk Document</comment>")));
    // The patterns are compared as text, so the order of the attributes matters. With
    // case-sensitive set to false, names in capitals such as .MEM match too.
    for (const char* pszGlob : {"*.mem", "*.sem", "*.tem", "*.mby", "*.rst"})
        EXPECT_TRUE(strMime.contains(
            QStringLiteral("<glob pattern=\"%1\" case-sensitive=\"false\"/>").arg(QLatin1String(pszGlob))))
            << pszGlob;
    // The installed program runs.
    const SCommandResult rInfo = RunCommand(
        Quote(root.filePath(QStringLiteral("bin/tesk")).toStdString()) + " info " +
        Quote(root.filePath(QStringLiteral("share/tesk/samples/hokkaido-634255.mem")).toStdString()));
    EXPECT_EQ(rInfo.nStatus, 0);
    EXPECT_EQ(rInfo.strOut.rfind("kind: FT_GRID200\n", 0), 0u);
}

// The window's run ends as soon as its window has closed, without tearing
// the framework down; what the run saved must be on disk all the same.
TEST(Desktop, WindowRunKeepsItsRecentFilesWhenItEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The order matters: the sheet opened last must come out as File1, and the one before it as
    // File2.
    const char* samples[] = {"hokkaido-634255.mem", "tokyo-bay-5339.mby"};
    // Both runs use the same settings folder. The second has to read the list the first one saved
    // and move its entry down, so a list lost at the end of either run shows up below.
    for (const char* pszSample : samples) {
        const std::string strShot = dir.filePath(QStringLiteral("shot.png")).toStdString();
        // Otherwise the first run's picture could satisfy the size check of the second.
        QFile::remove(QString::fromStdString(strShot));
        const SCommandResult r = RunCommand("env -u WAYLAND_DISPLAY -u DISPLAY QT_QPA_PLATFORM=offscreen " +
                                            Env(dir) + TeskBinary() + " --screenshot " + Quote(strShot) +
                                            " " + Quote(Sample(pszSample)) + " 2>&1");
        ASSERT_EQ(r.nStatus, 0) << r.strOut;
        EXPECT_TRUE(QFileInfo(QString::fromStdString(strShot)).size() > 0) << pszSample;
    }
    // Read straight from the file after both programs have ended, so only what reached the disk
    // counts. The path is the organisation's folder and the application's name below
    // XDG_CONFIG_HOME.
    const QSettings settings(dir.filePath(QStringLiteral("Local AppWizard-Generated Applications/Tesk.conf")),
                             QSettings::IniFormat);
    // Only file names are compared, as the samples' folder depends on the machine. A missing key
    // gives an empty name and fails.
    EXPECT_EQ(QFileInfo(settings.value(QStringLiteral("Recent File List/File1")).toString()).fileName(),
              QStringLiteral("tokyo-bay-5339.mby"));
    EXPECT_EQ(QFileInfo(settings.value(QStringLiteral("Recent File List/File2")).toString()).fileName(),
              QStringLiteral("hokkaido-634255.mem"));
}
