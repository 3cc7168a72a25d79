// The colour commands, the pointer readout and the settings file, driven
// through whole windows: several views of several documents in one main
// frame, the colour dialog and chooser answered by the test, the readout
// compared with `tesk render`, and settings files that are broken, cannot
// be written or are cut off in the middle of a write.
#include "ChildFrame.h"
#include "ColorChooser.h"
#include "ColorDlg.h"
#include "CommandLine.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "QtModalDialog.h"
#include "QtSettingsStore.h"
#include "QtTestApp.h"
#include "Resources.h"
#include "RunCommand.h"
#include "TeskApp.h"
#include "TeskDoc.h"
#include "TeskView.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString SamplePath(const char* pszName) {
    return QStringLiteral(TESK_SAMPLES_DIR "/") + QString::fromUtf8(pszName);
}

const char* const GRID_SAMPLE = "hokkaido-634255.mem";
const char* const BOUNDARY_SAMPLE = "tokyo-bay-5339.mby";

// The defaults of an empty store: blue on white in a light grey margin.
const COLORREF DEFAULT_FORE = RGB(0, 0, 255);
const COLORREF DEFAULT_BACK = RGB(255, 255, 255);
const QRgb DEFAULT_MARGIN = 0xFFE0E0E0u;

QRgb Rgb(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

int CountPixels(const QImage& image, COLORREF cr) {
    const QRgb rgb = Rgb(cr);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == rgb) ++n;
    return n;
}

QByteArray FileBytes(const QString& strPath) {
    QFile f(strPath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The colour chooser answers with the colours queued here, in turn, and
// cancels when none is left; it records the colour each one started from.
std::deque<COLORREF> g_picks;
std::vector<COLORREF> g_initials;
bool ChooseHook(COLORREF crInitial, COLORREF& crChosen) {
    g_initials.push_back(crInitial);
    if (g_picks.empty()) return false;
    crChosen = g_picks.front();
    g_picks.pop_front();
    return true;
}

class Interaction : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_oldHook = SetMessageBoxHook([this](QWidget*, const QString& str) { m_messages.push_back(str); });
        CColorChooser::s_pfnTestHook = &ChooseHook;
        g_picks.clear();
        g_initials.clear();
    }
    void TearDown() override {
        Stop();
        CColorChooser::s_pfnTestHook = nullptr;
        SetMessageBoxHook(m_oldHook);
    }

    QString IniPath() const { return m_dir.filePath(QStringLiteral("tesk.ini")); }

    // The application on the settings file at strIni, with no files opened.
    bool Start(const QString& strIni) {
        m_pStore = std::make_unique<CQtSettingsStore>(strIni);
        m_pApp = std::make_unique<CTeskApp>(*m_pStore);
        const char* argv[] = {"tesk"};
        const bool bStarted = m_pApp->InitInstance(ParseCommandLine(1, argv));
        FlushEvents();
        return bStarted;
    }
    bool Start() { return Start(IniPath()); }
    void Stop() {
        m_pApp.reset();
        FlushEvents();
        m_pStore.reset();
    }

    CMainFrame& Frame() { return *m_pApp->GetMainFrame(); }
    CChildFrame* Open(const char* pszSample) {
        CChildFrame* pFrame = m_pApp->OpenDocumentFile(SamplePath(pszSample));
        FlushEvents();
        return pFrame;
    }
    CChildFrame* NewWindow(CChildFrame* pOn) {
        Activate(pOn);
        CChildFrame* pFrame = m_pApp->OnWindowNew();
        FlushEvents();
        return pFrame;
    }
    void Activate(CChildFrame* pFrame) {
        Frame().GetMDIClient()->setActiveSubWindow(pFrame);
        FlushEvents();
    }
    // Side by side, so every view is on the screen and paints.
    void Tile() {
        Frame().resize(1000, 760);
        Frame().GetMDIClient()->tileSubWindows();
        FlushEvents();
    }
    static const QImage& Buffer(CChildFrame* pFrame) {
        pFrame->GetView()->UpdateBackBuffer();
        return pFrame->GetView()->GetBackBuffer();
    }

    // The colour command of the active view: the dialog's Background and
    // Foreground buttons pick the two colours, then OK or Cancel closes it.
    void ColorCommand(COLORREF crBack, COLORREF crFore, bool bOk) {
        g_picks = {crBack, crFore};
        g_initials.clear();
        bool bShown = false;
        WhenModal([&](QDialog* pDlg) {
            auto* pColor = dynamic_cast<CColorDlg*>(pDlg);
            ASSERT_NE(pColor, nullptr);
            bShown = true;
            for (int nID : {+CColorDlg::IDC_BACKGROUND, +CColorDlg::IDC_FOREGROUND, bOk ? +IDOK : +IDCANCEL})
                qobject_cast<QAbstractButton*>(pColor->GetDlgItem(nID))->click();
        });
        Frame().GetAction(ID_SETTINGS_COLOR)->trigger();
        FlushEvents();
        EXPECT_TRUE(bShown);
        EXPECT_TRUE(g_picks.empty());
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CQtSettingsStore> m_pStore;
    std::unique_ptr<CTeskApp> m_pApp;
    QStringList m_messages;
    MessageBoxHook m_oldHook;
};

} // namespace

// ---------------------------------------------------------------------------
// Colours and background

TEST_F(Interaction, ColoursChangedInOneWindowStayInItAndSeedLaterWindows) {
    ASSERT_TRUE(Start());
    CChildFrame* pFirst = Open(BOUNDARY_SAMPLE);
    ASSERT_NE(pFirst, nullptr);
    CChildFrame* pSecond = NewWindow(pFirst);
    ASSERT_NE(pSecond, nullptr);
    ASSERT_EQ(&pSecond->GetDocument(), &pFirst->GetDocument());
    Tile();
    const COLORREF crBack = RGB(12, 34, 56), crFore = RGB(200, 10, 150);
    const CTeskViewCore& first = pFirst->GetView()->GetCore();
    const CTeskViewCore& second = pSecond->GetView()->GetCore();

    // Colours picked and then cancelled go nowhere: not into the view, not
    // into the file.
    Activate(pFirst);
    const QByteArray iniBefore = FileBytes(IniPath());
    ColorCommand(crBack, crFore, false);
    // The choosers started from the view's own colours.
    EXPECT_EQ(g_initials, (std::vector<COLORREF>{DEFAULT_BACK, DEFAULT_FORE}));
    EXPECT_EQ(first.m_crBack, DEFAULT_BACK);
    EXPECT_EQ(first.m_crFore, DEFAULT_FORE);
    EXPECT_EQ(FileBytes(IniPath()), iniBefore);
    EXPECT_FALSE(m_pStore->GetSettings().contains(QStringLiteral("View/ForeRGB")));
    EXPECT_FALSE(m_pStore->GetSettings().contains(QStringLiteral("View/BackRGB")));
    EXPECT_EQ(CountPixels(Buffer(pFirst), crBack), 0);

    // OK recolours this window only.
    ColorCommand(crBack, crFore, true);
    EXPECT_EQ(first.m_crBack, crBack);
    EXPECT_EQ(first.m_crFore, crFore);
    EXPECT_EQ(second.m_crBack, DEFAULT_BACK);
    EXPECT_EQ(second.m_crFore, DEFAULT_FORE);
    const QImage& firstImage = Buffer(pFirst);
    EXPECT_GT(CountPixels(firstImage, crBack), 10000);
    EXPECT_GT(CountPixels(firstImage, crFore), 100); // the frame round the map
    EXPECT_EQ(CountPixels(firstImage, DEFAULT_BACK), 0);
    const QImage& secondImage = Buffer(pSecond);
    EXPECT_EQ(CountPixels(secondImage, crBack), 0);
    EXPECT_EQ(CountPixels(secondImage, crFore), 0);
    EXPECT_GT(CountPixels(secondImage, DEFAULT_BACK), 10000);
    EXPECT_GT(CountPixels(secondImage, DEFAULT_FORE), 100);

    // Stored at once, where a later run finds them.
    CQtSettingsStore reread(IniPath());
    EXPECT_EQ(reread.GetProfileInt("View", "ForeRGB", 0), static_cast<int>(crFore));
    EXPECT_EQ(reread.GetProfileInt("View", "BackRGB", 0), static_cast<int>(crBack));

    // A third window starts from the stored colours, even when opened from
    // the window that still shows the defaults.
    CChildFrame* pThird = NewWindow(pSecond);
    ASSERT_NE(pThird, nullptr);
    Tile();
    EXPECT_EQ(pThird->GetView()->GetCore().m_crBack, crBack);
    EXPECT_EQ(pThird->GetView()->GetCore().m_crFore, crFore);
    EXPECT_GT(CountPixels(Buffer(pThird), crBack), 10000);
    EXPECT_EQ(second.m_crBack, DEFAULT_BACK);
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(Interaction, BackgroundCommandRecoloursTheMarginOfEveryViewOfEveryDocument) {
    ASSERT_TRUE(Start());
    CChildFrame* pGrid = Open(GRID_SAMPLE);
    ASSERT_NE(pGrid, nullptr);
    CChildFrame* pGrid2 = NewWindow(pGrid);
    CChildFrame* pBoundary = Open(BOUNDARY_SAMPLE);
    ASSERT_TRUE(pGrid2 && pBoundary);
    Tile();
    const std::vector<CChildFrame*> frames = {pGrid, pGrid2, pBoundary};
    for (CChildFrame* pFrame : frames)
        EXPECT_EQ(Buffer(pFrame).pixel(0, 0), DEFAULT_MARGIN);

    // A cancelled chooser changes nothing. It never starts from the current
    // background: its initial colour is 0, no preset.
    Activate(pGrid2);
    Frame().GetAction(ID_SETTINGS_BACKGROUND)->trigger();
    FlushEvents();
    EXPECT_EQ(g_initials, std::vector<COLORREF>{0});
    EXPECT_FALSE(m_pStore->GetSettings().contains(QStringLiteral("View/Background")));

    const COLORREF crGreen = RGB(0, 128, 0);
    g_picks = {crGreen};
    g_initials.clear();
    Frame().GetAction(ID_SETTINGS_BACKGROUND)->trigger();
    FlushEvents();
    EXPECT_EQ(g_initials, std::vector<COLORREF>{0});
    // The views repainted by themselves, margins in the new colour, the maps
    // still in theirs.
    for (CChildFrame* pFrame : frames) {
        const QImage& image = pFrame->GetView()->GetBackBuffer();
        SCOPED_TRACE(pFrame->windowTitle().toStdString());
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.pixel(0, 0), Rgb(crGreen));
        EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), Rgb(crGreen));
        EXPECT_NE(image.pixel(image.rect().center()), Rgb(crGreen));
    }
    EXPECT_EQ(CQtSettingsStore(IniPath()).GetProfileInt("View", "Background", 0), static_cast<int>(crGreen));
    EXPECT_TRUE(m_messages.isEmpty());
}

// ---------------------------------------------------------------------------
// The readout of the window against `tesk render --status`

namespace {

struct SPanes {
    std::string strN, strE, strZ;
};

// "N: TEXT\nE: TEXT\nZ: TEXT\n" as `tesk render --status` prints them.
bool ParseStatus(const std::string& strOut, SPanes& panes) {
    std::string* apDst[] = {&panes.strN, &panes.strE, &panes.strZ};
    const char* apPrefix[] = {"N: ", "E: ", "Z: "};
    size_t nPos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t nEnd = strOut.find('\n', nPos);
        if (nEnd == std::string::npos || strOut.compare(nPos, 3, apPrefix[i]) != 0) return false;
        *apDst[i] = strOut.substr(nPos + 3, nEnd - nPos - 3);
        nPos = nEnd + 1;
    }
    return true;
}

} // namespace

TEST_F(Interaction, WindowReadoutEqualsRenderStatusForTheSamePointer) {
    ASSERT_TRUE(Start());
    Frame().resize(1200, 900);
    FlushEvents();
    const QSize szDevice(800, 600);
    for (const char* pszSample : {GRID_SAMPLE, BOUNDARY_SAMPLE}) {
        SCOPED_TRACE(pszSample);
        CChildFrame* pFrame = Open(pszSample);
        ASSERT_NE(pFrame, nullptr);
        CTeskView* pView = pFrame->GetView();
        const qreal dDpr = pView->devicePixelRatioF();
        const QSize szLogical = szDevice / dDpr;
        pFrame->showNormal();
        for (int i = 0; i < 4 && pView->size() != szLogical; ++i) {
            pFrame->resize(pFrame->size() + szLogical - pView->size());
            FlushEvents();
        }
        ASSERT_EQ(Buffer(pFrame).size(), szDevice);
        const MapViewport vp = pView->GetCore().m_viewport;
        ASSERT_GT(vp.nWidth, 0);

        const bool bGrid = pszSample == GRID_SAMPLE;
        const struct {
            QPoint pt;
            bool bOnMap;
        } cases[] = {
            {{vp.nOrgX + vp.nWidth / 2, vp.nOrgY + vp.nHeight / 2}, true},
            {{vp.nOrgX, vp.nOrgY}, true},
            {{vp.nOrgX + vp.nWidth / 3, vp.nOrgY + vp.nHeight * 2 / 3}, true},
            {{vp.nOrgX + vp.nWidth - 1, vp.nOrgY + vp.nHeight - 1}, true},
            {{vp.nOrgX + vp.nWidth, vp.nOrgY + vp.nHeight - 1}, false},
            {{vp.nOrgX - 1, vp.nOrgY + vp.nHeight / 2}, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(c.pt.x()).arg(c.pt.y()).toStdString());
            // From a point on the map first, so the panes hold texts that a
            // move over the margin has to clear.
            const QPointF ptCentre(vp.nOrgX + vp.nWidth / 2 + 0.5, vp.nOrgY + vp.nHeight / 2 + 0.5);
            for (const QPointF& ptDevice : {ptCentre, QPointF(c.pt) + QPointF(0.5, 0.5)}) {
                QMouseEvent move(QEvent::MouseMove, ptDevice / dDpr, pView->mapToGlobal(ptDevice / dDpr),
                                 Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(pView, &move);
            }
            const SPanes window{Frame().GetPaneText(1).toStdString(), Frame().GetPaneText(2).toStdString(),
                                Frame().GetPaneText(3).toStdString()};

            const SCommandResult r =
                RunCommand(Quote(TeskBinary()) + " render " + Quote(Sample(pszSample)) +
                           " --size 800x600 --status --events " +
                           Quote("move " + std::to_string(c.pt.x()) + "," + std::to_string(c.pt.y())));
            ASSERT_EQ(r.nStatus, 0) << r.strOut;
            SPanes render;
            ASSERT_TRUE(ParseStatus(r.strOut, render)) << r.strOut;
            EXPECT_EQ(window.strN, render.strN);
            EXPECT_EQ(window.strE, render.strE);
            EXPECT_EQ(window.strZ, render.strZ);

            EXPECT_EQ(window.strN.empty(), !c.bOnMap) << window.strN;
            EXPECT_EQ(window.strE.empty(), !c.bOnMap) << window.strE;
            EXPECT_EQ(window.strZ.empty(), !(c.bOnMap && bGrid)) << window.strZ;
        }
        pFrame->close();
        FlushEvents();
    }
    EXPECT_TRUE(m_messages.isEmpty());
}

// ---------------------------------------------------------------------------
// Settings files that cannot be used

TEST_F(Interaction, CorruptSettingsFileLeavesTheDefaultsAndColourChangesApply) {
    std::mt19937 random(20240611u);
    QByteArray noise(4096, '\0');
    for (char& ch : noise)
        ch = static_cast<char>(random() & 0xFF);
    static const char s_szGarbage[] =
        "[View]\nForeRGB=\x01\x02zz\nBackRGB=\xff\xfe\xfd\nBackground=1e999\n\0\0\0";
    const struct {
        const char* pszWhat;
        QByteArray bytes;
    } cases[] = {
        {"random bytes", noise},
        {"NUL bytes", QByteArray(512, '\0')},
        {"garbage values", QByteArray(s_szGarbage, sizeof s_szGarbage - 1)},
        {"numbers out of range",
         "[View]\nForeRGB=4294967296\nBackRGB=-2147483649\nBackground=99999999999999999999\n"},
        {"serialised variants",
         "[View]\nForeRGB=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff\\xff)\nBackRGB=@Rect(1 2 3 4)\n"
         "Background=@ByteArray(\xff\xfe)\n"},
        {"cut off in a key", "[View]\nFore"},
        {"cut off in a section", "[Vi"},
    };
    int nCase = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        // A file of its own for each case: QSettings keeps what it read of a
        // path for the whole process.
        const QString strIni = m_dir.filePath(QStringLiteral("corrupt%1.ini").arg(++nCase));
        {
            QFile f(strIni);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        m_messages.clear();
        ASSERT_TRUE(Start(strIni));
        CChildFrame* pFrame = Open(BOUNDARY_SAMPLE);
        ASSERT_NE(pFrame, nullptr);
        Tile();
        const CTeskViewCore& core = pFrame->GetView()->GetCore();
        EXPECT_EQ(core.m_crFore, DEFAULT_FORE);
        EXPECT_EQ(core.m_crBack, DEFAULT_BACK);
        const QImage& image = Buffer(pFrame);
        EXPECT_EQ(image.pixel(0, 0), DEFAULT_MARGIN);
        EXPECT_GT(CountPixels(image, DEFAULT_BACK), 10000);
        EXPECT_GT(CountPixels(image, DEFAULT_FORE), 100);

        const COLORREF crBack = RGB(40, 40, 40), crFore = RGB(255, 255, 0);
        ColorCommand(crBack, crFore, true);
        EXPECT_EQ(core.m_crFore, crFore);
        EXPECT_EQ(core.m_crBack, crBack);
        EXPECT_GT(CountPixels(Buffer(pFrame), crBack), 10000);
        // Written over the broken file: the next run starts from them.
        CQtSettingsStore reread(strIni);
        EXPECT_EQ(reread.GetProfileInt("View", "ForeRGB", 0), static_cast<int>(crFore));
        EXPECT_EQ(reread.GetProfileInt("View", "BackRGB", 0), static_cast<int>(crBack));
        EXPECT_TRUE(m_messages.isEmpty());
        Stop();
    }
}

TEST_F(Interaction, UnwritableSettingsFileLeavesTheDefaultsAndColourChangesApply) {
    struct SCase {
        const char* pszWhat;
        QString strIni;
    };
    std::vector<SCase> cases;
    // Root writes through any permission bits, so as root only the faults
    // that no permission can lift are tried: a folder where the file should
    // be, and a path through a plain file (mkpath cannot make that folder).
    // The temporary folder is removed at the end, read-only folder and all.
    struct SWritableAgain {
        QString strDir;
        ~SWritableAgain() {
            if (!strDir.isEmpty()) ::chmod(QFile::encodeName(strDir).constData(), 0755);
        }
    } writableAgain;
    if (::geteuid() != 0) {
        const QString strDir = m_dir.filePath(QStringLiteral("readonly"));
        writableAgain.strDir = strDir;
        ASSERT_TRUE(QDir().mkpath(strDir));
        const QString strIni = strDir + QStringLiteral("/tesk.ini");
        ASSERT_TRUE(QFile(strIni).open(QIODevice::WriteOnly));
        ASSERT_EQ(::chmod(QFile::encodeName(strIni).constData(), 0444), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(strDir).constData(), 0555), 0);
        cases.push_back({"read-only file in a read-only folder", strIni});
    }
    const QString strFolder = m_dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkpath(strFolder));
    cases.push_back({"a folder in its place", strFolder});
    const QString strPlain = m_dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QFile(strPlain).open(QIODevice::WriteOnly));
    cases.push_back({"a path through a plain file", strPlain + QStringLiteral("/tesk.ini")});

    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        m_messages.clear();
        ASSERT_TRUE(Start(c.strIni));
        CChildFrame* pFrame = Open(BOUNDARY_SAMPLE);
        ASSERT_NE(pFrame, nullptr);
        Tile();
        const CTeskViewCore& core = pFrame->GetView()->GetCore();
        EXPECT_EQ(core.m_crFore, DEFAULT_FORE);
        EXPECT_EQ(core.m_crBack, DEFAULT_BACK);
        EXPECT_EQ(Buffer(pFrame).pixel(0, 0), DEFAULT_MARGIN);

        const COLORREF crBack = RGB(40, 40, 40), crFore = RGB(255, 255, 0);
        ColorCommand(crBack, crFore, true);
        EXPECT_EQ(core.m_crFore, crFore);
        EXPECT_EQ(core.m_crBack, crBack);
        const QImage& image = Buffer(pFrame);
        EXPECT_GT(CountPixels(image, crBack), 10000);
        EXPECT_GT(CountPixels(image, crFore), 100);
        EXPECT_TRUE(m_messages.isEmpty()) << "a failed write is not reported";
        Stop();
        // The fault was real: nothing reached the file.
        EXPECT_EQ(CQtSettingsStore(c.strIni).GetProfileInt("View", "ForeRGB", -5), -5);
    }
    EXPECT_TRUE(QFileInfo(strFolder).isDir());
    if (::geteuid() != 0) {
        EXPECT_EQ(QFileInfo(m_dir.filePath(QStringLiteral("readonly/tesk.ini"))).size(), 0);
    }
}

// ---------------------------------------------------------------------------
// An interrupted write
//
// A settings write must never leave a half-written file behind: the store
// writes a new file beside the old one and renames it over the old one, so
// at every moment the path names either the complete old file or the
// complete new one.
//
// The test interrupts a write at a point it chooses, deterministically: it
// runs itself again as a child process whose file size limit
// (RLIMIT_FSIZE) lies below the size of the file the child is about to
// write. The kernel lets the write run up to the limit and then kills the
// child with SIGXFSZ, in the middle of writing the settings file. A store
// that rewrote the file in place would leave it truncated at that point; a
// store that replaces it by rename leaves the old file as it was.

namespace {

const char* const WRITER_ENV = "TESK_TEST_SETTINGS_WRITER";
const rlim_t WRITE_LIMIT = 16 * 1024;

// Runs a shell command; the raw wait status, and the output.
int RunForStatus(const std::string& strCommand, std::string& strOut) {
    FILE* f = ::popen(strCommand.c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        strOut.append(buf, n);
    return ::pclose(f);
}

} // namespace

TEST(InteractionSettings, InterruptedWriteLeavesTheOldValuesReadable) {
    if (const char* pszIni = std::getenv(WRITER_ENV)) {
        // The child: no application object, no other files, just the write.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit fsize{WRITE_LIMIT, WRITE_LIMIT};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &fsize), 0);
        CQtSettingsStore store(QString::fromLocal8Bit(pszIni));
        // One write carries a changed colour and a value too large for the
        // limit.
        store.GetSettings().setValue(QStringLiteral("View/Note"), QString(4 * WRITE_LIMIT, QLatin1Char('x')));
        store.WriteProfileInt("View", "ForeRGB", static_cast<int>(RGB(1, 2, 3)));
        ADD_FAILURE() << "the write was not interrupted";
        return;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strIni = dir.filePath(QStringLiteral("tesk.ini"));
    {
        CQtSettingsStore store(strIni);
        ASSERT_TRUE(store.WriteProfileInt("View", "ForeRGB", static_cast<int>(RGB(200, 0, 0))));
        ASSERT_TRUE(store.WriteProfileInt("View", "BackRGB", static_cast<int>(RGB(0, 200, 0))));
        ASSERT_TRUE(store.WriteProfileInt("View", "Background", static_cast<int>(RGB(0, 0, 200))));
    }
    const QByteArray old = FileBytes(strIni);
    ASSERT_FALSE(old.isEmpty());
    ASSERT_LT(old.size(), static_cast<qsizetype>(WRITE_LIMIT));

    const std::string strSelf = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    std::string strOut;
    const int nStatus = RunForStatus(
        std::string(WRITER_ENV) + "=" + Quote(QFile::encodeName(strIni).toStdString()) + " exec " +
            Quote(strSelf) +
            " --gtest_filter=InteractionSettings.InterruptedWriteLeavesTheOldValuesReadable 2>&1",
        strOut);
    // Killed by the limit, so in the middle of a write.
    ASSERT_TRUE(WIFSIGNALED(nStatus)) << nStatus << "\n" << strOut;
    EXPECT_EQ(WTERMSIG(nStatus), SIGXFSZ) << strOut;

    // The old file, complete and unchanged, under its name.
    EXPECT_EQ(FileBytes(strIni), old);
    CQtSettingsStore after(strIni);
    EXPECT_EQ(after.GetProfileInt("View", "ForeRGB", 0), static_cast<int>(RGB(200, 0, 0)));
    EXPECT_EQ(after.GetProfileInt("View", "BackRGB", 0), static_cast<int>(RGB(0, 200, 0)));
    EXPECT_EQ(after.GetProfileInt("View", "Background", 0), static_cast<int>(RGB(0, 0, 200)));
    // And the store goes on writing (the dead writer's lock is no obstacle).
    EXPECT_TRUE(after.WriteProfileInt("View", "ForeRGB", static_cast<int>(RGB(7, 8, 9))));
    EXPECT_EQ(CQtSettingsStore(strIni).GetProfileInt("View", "ForeRGB", 0), static_cast<int>(RGB(7, 8, 9)));
}
