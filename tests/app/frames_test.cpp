// The main window and its document windows as the framework places them:
// new windows cascade inside the MDI client, the window commands and keys,
// every window inside the screen at a scale factor of 2, the framework's
// dialogs in Japanese, the Open dialog, the print resolution, and the boxes
// of a print run and of a failed drop.
#include "QtModalDialog.h"
#include "Resources.h"
#include "RunCommand.h"
#include "ScreenFit.h"
#include "ShellFixture.h"
#include "TeskDoc.h"

#include <QAbstractButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One sample of every kind.
const char* const ALL_SAMPLES[] = {"hokkaido-634255.mem", "hokkaido-6342.sem", "hokkaido-6342.tem",
                                   "tokyo-bay-5339.mby", "tokyo-533945-2.rst"};

std::vector<std::string> AllSamplePaths() {
    std::vector<std::string> paths;
    for (const char* pszName : ALL_SAMPLES)
        paths.push_back(SamplePath(pszName).toStdString());
    return paths;
}

std::string Describe(const QRect& rc) {
    return std::to_string(rc.x()) + "," + std::to_string(rc.y()) + " " + std::to_string(rc.width()) + "x" +
           std::to_string(rc.height());
}

// Every document window wholly inside the client, and (while the cascade
// has room for them all) no two at one place.
void ExpectInsideAndApart(CMDIClientWnd& client, bool bApart = true) {
    const QRect rcClient = client.viewport()->rect();
    std::vector<QPoint> places;
    for (QMdiSubWindow* pWindow : client.subWindowList()) {
        EXPECT_TRUE(rcClient.contains(pWindow->geometry()))
            << pWindow->windowTitle().toStdString() << " at " << Describe(pWindow->geometry()) << " in "
            << Describe(rcClient);
        if (bApart) {
            EXPECT_EQ(std::count(places.begin(), places.end(), pWindow->pos()), 0)
                << pWindow->windowTitle().toStdString() << " on the spot of another window";
        }
        places.push_back(pWindow->pos());
    }
}

// Runs one test of this program again in a child process with the given
// environment (a screen of its own, a scale factor) and expects it to pass.
void RunSelf(const std::string& strEnv, const char* pszTest) {
    const std::string strSelf = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    const SCommandResult r =
        RunCommand(strEnv + " TESK_TEST_CHILD=1 " + Quote(strSelf) + " --gtest_filter=" + pszTest + " 2>&1");
    EXPECT_EQ(r.nStatus, 0) << r.strOut;
    EXPECT_NE(r.strOut.find("[  PASSED  ] 1 test"), std::string::npos) << r.strOut;
}

bool IsChild() {
    return qEnvironmentVariable("TESK_TEST_CHILD") == QLatin1String("1");
}

// The window's frame inside the available geometry of its screen.
void ExpectOnScreen(const QWidget* pWindow, const char* pszWhat) {
    ASSERT_NE(pWindow, nullptr) << pszWhat;
    const QRect rcScreen = pWindow->screen()->availableGeometry();
    EXPECT_TRUE(rcScreen.contains(pWindow->frameGeometry()))
        << pszWhat << " at " << Describe(pWindow->frameGeometry()) << " on " << Describe(rcScreen);
}

} // namespace

// ---------------------------------------------------------------------------
// Placing document windows

TEST_F(Shell, NewWindowsCascadeInsideTheClientNoTwoOnOneSpot) {
    // Named on the command line: placed before the main window shows.
    ASSERT_TRUE(Start(AllSamplePaths()));
    CMDIClientWnd& client = *Frame().GetMDIClient();
    ASSERT_EQ(client.subWindowList().size(), 5);
    ExpectInsideAndApart(client);
    // Each a step of the cascade: down and to the right of the one before,
    // all as large as the cascade leaves them.
    const QList<QMdiSubWindow*> windows = client.subWindowList(QMdiArea::CreationOrder);
    const int nStep = client.GetCascadeStep();
    for (int i = 1; i < windows.size(); ++i) {
        EXPECT_EQ(windows[i]->pos(), windows[i - 1]->pos() + QPoint(nStep, nStep));
        EXPECT_EQ(windows[i]->size(), windows[0]->size());
    }
    EXPECT_GE(windows[0]->width(), client.viewport()->width() / 2);
    EXPECT_GE(windows[0]->height(), client.viewport()->height() / 2);

    // Two closed and opened again in the shown window: they take the free
    // steps.
    windows[1]->close();
    windows[3]->close();
    FlushEvents();
    Open(SamplePath(ALL_SAMPLES[1]));
    Open(SamplePath(ALL_SAMPLES[3]));
    ASSERT_EQ(client.subWindowList().size(), 5);
    ExpectInsideAndApart(client);

    // More windows than the cascade has steps start it again, still inside.
    const int nSteps = client.viewport()->height() / (3 * nStep) + 1;
    for (const char* pszName : ALL_SAMPLES)
        Open(CopyOfSample(pszName, QStringLiteral("copy-") + pszName));
    m_pApp->OnWindowNew();
    FlushEvents();
    ASSERT_EQ(client.subWindowList().size(), 11);
    ExpectInsideAndApart(client, client.subWindowList().size() <= nSteps);
}

TEST_F(Shell, CascadeAndTileLeaveEveryMapAtAUsableSize) {
    ASSERT_TRUE(Start(AllSamplePaths()));
    CMDIClientWnd& client = *Frame().GetMDIClient();
    const QRect rcClient = client.viewport()->rect();
    // Out of place first: one maximized, one moved and shrunk.
    const QList<QMdiSubWindow*> windows = client.subWindowList(QMdiArea::CreationOrder);
    windows[1]->setGeometry(300, 200, 120, 60);
    windows[2]->showMaximized();
    FlushEvents();

    Frame().GetAction(ID_WINDOW_CASCADE)->trigger();
    FlushEvents();
    ExpectInsideAndApart(client);
    for (QMdiSubWindow* pWindow : windows) {
        EXPECT_FALSE(pWindow->isMaximized());
        EXPECT_GE(pWindow->width(), rcClient.width() / 2) << Describe(pWindow->geometry());
        EXPECT_GE(pWindow->height(), rcClient.height() / 2) << Describe(pWindow->geometry());
        // The map inside is shown, not just the caption.
        EXPECT_GE(pWindow->widget()->height(), rcClient.height() / 3);
    }

    Frame().GetAction(ID_WINDOW_TILE_HORZ)->trigger();
    FlushEvents();
    ExpectInsideAndApart(client);
    int nArea = 0;
    for (int i = 0; i < windows.size(); ++i) {
        const QRect rc = windows[i]->geometry();
        nArea += rc.width() * rc.height();
        EXPECT_GE(rc.width(), rcClient.width() / 3) << Describe(rc);
        EXPECT_GE(rc.height(), rcClient.height() / 4) << Describe(rc);
        for (int j = i + 1; j < windows.size(); ++j)
            EXPECT_FALSE(rc.intersects(windows[j]->geometry()))
                << Describe(rc) << " over " << Describe(windows[j]->geometry());
    }
    // Tiles cover the client (less the rounding of the division).
    EXPECT_GE(nArea, rcClient.width() * rcClient.height() * 95 / 100);
}

TEST_F(Shell, CtrlF4ClosesTheActiveWindowAndCtrlF6GoesToTheNext) {
    ASSERT_TRUE(Start({SamplePath(GRID_SAMPLE).toStdString(), SamplePath(BOUNDARY_SAMPLE).toStdString()}));
    m_pApp->OnWindowNew();
    FlushEvents();
    CMDIClientWnd& client = *Frame().GetMDIClient();
    const QList<QMdiSubWindow*> windows = client.subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(windows.size(), 3);
    ASSERT_EQ(m_pApp->GetActiveFrame(), windows[2]);

    // The keys reach the frame from the focused map view of the active
    // window (on a real display the window manager makes it active).
    Frame().activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!Frame().isActiveWindow() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(Frame().isActiveWindow());
    auto press = [this](int nKey, Qt::KeyboardModifiers modifiers) {
        QWidget* pFocus = m_pApp->GetActiveView();
        ASSERT_NE(pFocus, nullptr);
        SendKey(pFocus, nKey, QString(), modifiers);
        FlushEvents();
    };
    press(Qt::Key_F6, Qt::ControlModifier);
    EXPECT_EQ(m_pApp->GetActiveFrame(), windows[0]);
    press(Qt::Key_F6, Qt::ControlModifier);
    EXPECT_EQ(m_pApp->GetActiveFrame(), windows[1]);
    press(Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_pApp->GetActiveFrame(), windows[0]);

    // Ctrl+F4 closes the one window: the grid's, and the grid with it;
    // then one of the boundary sheet's, which stays with its other.
    press(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(client.subWindowList().size(), 2);
    ASSERT_EQ(m_pApp->GetDocumentCount(), 1);
    EXPECT_EQ(m_pApp->GetDocument(0)->m_nFileType, FT_BOUNDARY);
    press(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(client.subWindowList().size(), 1);
    EXPECT_EQ(m_pApp->GetDocumentCount(), 1);
    press(Qt::Key_F4, Qt::ControlModifier);
    EXPECT_EQ(client.subWindowList().size(), 0);
    EXPECT_EQ(m_pApp->GetDocumentCount(), 0);
    EXPECT_EQ(Frame().GetMenuId(), IDR_MAINFRAME);
}

// The same on a real X server (Xvfb, 1400 x 900), without a window manager
// and with one (openbox), where the platform's own keys and the frames of
// the windows are the desktop's.
TEST(UnderX, DocumentWindowsPlaceArrangeAndTakeTheirKeys) {
    TestApp();
    if (RunCommand("command -v xvfb-run >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1").nStatus != 0)
        GTEST_SKIP() << "xvfb is not installed";
    const bool bOpenbox =
        RunCommand("command -v openbox >/dev/null 2>&1 && command -v xprop >/dev/null 2>&1").nStatus == 0;
    const std::string strSelf = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
    const std::string strTests = "--gtest_filter=Shell.NewWindows*:Shell.CascadeAndTile*:Shell.CtrlF4*";
    for (bool bManager : {false, true}) {
        if (bManager && !bOpenbox) {
            ADD_FAILURE() << "openbox (and xprop) are not installed: no run with a window manager";
            continue;
        }
        // The window manager runs once it has put its mark on the root window.
        const std::string strManager = bManager
                                           ? "openbox >/dev/null 2>&1 & i=0; "
                                             "while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK "
                                             "2>/dev/null | grep -q window; do sleep 0.1; i=$((i+1)); done; "
                                           : "";
        const std::string strScript = strManager + "exec " + Quote(strSelf) + " " + Quote(strTests);
        const SCommandResult r =
            RunCommand("env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb xvfb-run -a -s '-screen 0 "
                       "1400x900x24' sh -c " +
                       Quote(strScript) + " 2>&1");
        EXPECT_EQ(r.nStatus, 0) << (bManager ? "with openbox:\n" : "without a window manager:\n") << r.strOut;
        EXPECT_NE(r.strOut.find("[  PASSED  ] 3 tests"), std::string::npos) << r.strOut;
    }
}

// ---------------------------------------------------------------------------
// On the screen at a scale factor of 2

// A 1400 x 900 screen scaled by 2 is 700 x 450 logical pixels, less than the
// main window's usual minimum of 640 x 480.
TEST_F(Shell, AtScaleFactorTwoTheWindowAndItsDialogsStayOnTheScreen) {
    if (!IsChild()) {
        const QString strConfig = m_dir.filePath(QStringLiteral("screen.json"));
        QFile config(strConfig);
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(R"({"windowFrameMargins": true,
                         "screens": [{"name": "S", "x": 0, "y": 0, "width": 1400, "height": 900,
                                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        config.close();
        RunSelf("QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=" +
                    Quote("offscreen:configfile=" + strConfig.toStdString()),
                "Shell.AtScaleFactorTwoTheWindowAndItsDialogsStayOnTheScreen");
        return;
    }
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(700, 450));
    ASSERT_TRUE(Start({SamplePath(GRID_SAMPLE).toStdString(), SamplePath(BOUNDARY_SAMPLE).toStdString()}));
    FlushEvents();
    ExpectOnScreen(&Frame(), "the main window");
    // The status bar with its readout is on the screen, below the client.
    QStatusBar* pBar = Frame().statusBar();
    ASSERT_TRUE(pBar->isVisible());
    const QRect rcBar(pBar->mapToGlobal(QPoint(0, 0)), pBar->size());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(rcBar)) << Describe(rcBar);
    EXPECT_GT(Frame().GetMDIClient()->height(), 100);
    ExpectInsideAndApart(*Frame().GetMDIClient());

    // The framework's dialogs and the program's, each as it is shown.
    auto expectModal = [](const char* pszWhat) {
        WhenModal([pszWhat](QDialog* pDlg) { ExpectOnScreen(pDlg, pszWhat); });
    };
    expectModal("the Open dialog");
    m_pApp->OnCommand(ID_FILE_OPEN);
    expectModal("the map settings");
    m_pApp->OnCommand(ID_SETTINGS_MAP);
    expectModal("the About box");
    m_pApp->OnCommand(ID_APP_ABOUT);
    expectModal("the page set-up");
    m_pApp->OnCommand(ID_FILE_PRINT_SETUP);
    QPrintDialog print(&m_pApp->GetPrinter(), &Frame());
    print.show();
    FlushEvents();
    ExpectOnScreen(&print, "the print dialog");
    print.hide();
    std::unique_ptr<QPrintPreviewDialog> pPreview = m_pApp->CreatePrintPreview(*m_pApp->GetActiveView());
    pPreview->show();
    FlushEvents();
    ExpectOnScreen(pPreview.get(), "the print preview");
    pPreview->hide();
}

TEST(ScreenFit, ShrinksAndMovesAWindowInsideTheArea) {
    TestApp();
    struct SCase {
        QRect rcWindow;
        QSize szMinimum;
        QRect rcArea;
        QRect rcExpected;
    };
    const QMargins m = FrameMarginsOf(nullptr);
    // (The offscreen platform frames nothing before a window is shown.)
    const SCase cases[] = {
        {{10, 10, 200, 100}, {0, 0}, {0, 0, 700, 450}, {10, 10, 200, 100}},
        {{600, 400, 200, 100},
         {0, 0},
         {0, 0, 700, 450},
         {700 - 200 - m.left() - m.right(), 450 - 100 - m.top() - m.bottom(), 200, 100}},
        {{-50, -20, 200, 100}, {0, 0}, {0, 0, 700, 450}, {0, 0, 200, 100}},
        {{0, 0, 640, 480}, {640, 480}, {0, 0, 700, 450}, {0, 0, 640, 450 - m.top() - m.bottom()}},
    };
    for (const SCase& c : cases) {
        QWidget window;
        window.setMinimumSize(c.szMinimum);
        window.setGeometry(c.rcWindow);
        window.move(c.rcWindow.topLeft());
        FitInside(&window, c.rcArea);
        EXPECT_EQ(window.pos(), c.rcExpected.topLeft()) << Describe(c.rcWindow);
        EXPECT_EQ(window.size(), c.rcExpected.size()) << Describe(c.rcWindow);
    }
}

// ---------------------------------------------------------------------------
// The framework's dialogs

TEST_F(Shell, FrameworkDialogsSpeakJapaneseAndOpenStartsInTheLastFolder) {
    QTranslator* pTranslator = InstallFrameworkTranslations(nullptr);
    if (!pTranslator) GTEST_SKIP() << "Qt's translations (qt6-translations-l10n) are not installed";
    ASSERT_TRUE(Start());
    // A folder of sheets as old media name them, and a 1:10000 sheet.
    QDir dir(m_dir.path());
    ASSERT_TRUE(dir.mkdir(QStringLiteral("media")));
    const QString strMedia = dir.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QFile::copy(SamplePath(GRID_SAMPLE), strMedia + QStringLiteral("/A.MEM")));
    ASSERT_TRUE(QFile::copy(SamplePath("tokyo-533945-2.rst"), strMedia + QStringLiteral("/b.rst")));
    ASSERT_TRUE(QFile::copy(SamplePath(BOUNDARY_SAMPLE), strMedia + QStringLiteral("/C.Mby")));
    QFile other(strMedia + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    ASSERT_NE(Open(strMedia + QStringLiteral("/b.rst")), nullptr);

    bool bSeen = false;
    WhenModal([&](QDialog* pDlg) {
        auto* pFile = qobject_cast<QFileDialog*>(pDlg);
        ASSERT_NE(pFile, nullptr);
        bSeen = true;
        EXPECT_EQ(pFile->windowTitle(), QStringLiteral("開く"));
        EXPECT_EQ(QDir(pFile->directory()).canonicalPath(), QDir(strMedia).canonicalPath());
        // Japanese labels of Qt's own.
        QStringList labels;
        for (QLabel* pLabel : pFile->findChildren<QLabel*>())
            labels.push_back(pLabel->text());
        EXPECT_FALSE(labels.contains(QStringLiteral("Look in:")))
            << labels.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& str) {
            return str.contains(QStringLiteral("ファイル"));
        })) << labels.join(QLatin1Char('|')).toStdString();
        // Wide enough for the columns.
        EXPECT_GE(pFile->width(), 640);
        // The sheets in any case, nothing else; the type named as ours.
        auto* pModel = pFile->findChild<QFileSystemModel*>();
        ASSERT_NE(pModel, nullptr);
        const QModelIndex root = pModel->index(strMedia);
        while (pModel->canFetchMore(root))
            pModel->fetchMore(root);
        // The folder is read by a thread of the model's: wait for it (on a
        // busy machine that can take a while).
        QStringList shown;
        QString strRstType;
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            shown.clear();
            for (int i = 0; i < pModel->rowCount(root); ++i) {
                const QModelIndex index = pModel->index(i, 0, root);
                // What the filter does not pass the model marks disabled.
                if (!(pModel->flags(index) & Qt::ItemIsEnabled)) continue;
                shown.push_back(pModel->fileName(index));
                if (pModel->fileName(index) == QStringLiteral("b.rst")) strRstType = pModel->type(index);
            }
        } while (shown.size() < 3 && waited.elapsed() < 30000);
        shown.sort();
        EXPECT_EQ(shown,
                  QStringList({QStringLiteral("A.MEM"), QStringLiteral("C.Mby"), QStringLiteral("b.rst")}));
        EXPECT_EQ(strRstType, QStringLiteral("Tesk Document"));
    });
    m_pApp->OnCommand(ID_FILE_OPEN);
    EXPECT_TRUE(bSeen);

    // The print dialog's own texts.
    QPrintDialog print(&m_pApp->GetPrinter(), &Frame());
    QStringList texts;
    for (QWidget* pChild : print.findChildren<QWidget*>()) {
        if (auto* pLabel = qobject_cast<QLabel*>(pChild)) texts.push_back(pLabel->text());
        if (auto* pButton = qobject_cast<QAbstractButton*>(pChild)) texts.push_back(pButton->text());
    }
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& str) {
        return str.contains(QStringLiteral("印刷"));
    })) << texts.join(QLatin1Char('|')).toStdString();
    QCoreApplication::removeTranslator(pTranslator);
    delete pTranslator;
}

TEST(Printing, RunsAtTheResolutionTheSheetsPrintSizesAreMadeFor) {
    TestApp();
    struct SCase {
        bool bPdf;
        QList<int> offered;
        int nExpected;
    };
    const SCase cases[] = {
        {true, {}, 360},           {true, {1200}, 360},
        {false, {}, 360},          {false, {300, 600, 1200}, 300},
        {false, {600, 1200}, 600}, {false, {360, 720}, 360},
        {false, {180, 720}, 180},  {false, {1200, 2400}, 1200},
        {false, {0, -5}, 360},
    };
    for (const SCase& c : cases) {
        QStringList offered;
        for (int n : c.offered)
            offered.push_back(QString::number(n));
        EXPECT_EQ(ChoosePrintResolution(c.bPdf, c.offered), c.nExpected)
            << (c.bPdf ? "PDF " : "printer ") << offered.join(QLatin1Char(',')).toStdString();
    }
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    SetPrintResolution(pdf);
    EXPECT_EQ(pdf.resolution(), 360);
}

// ---------------------------------------------------------------------------
// Boxes the user sees

TEST_F(Shell, PrintingWithoutAPrinterShowsABoxAndEndsWithStatusOne) {
    // A printer that is not there, whatever this machine has set up.
    EXPECT_FALSE(Start({"--print-to", "no printer of this name", SamplePath(GRID_SAMPLE).toStdString()}));
    EXPECT_EQ(m_pApp->GetExitCode(), 1);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(QStringLiteral("ﾌﾟﾘﾝﾀ"))) << m_messages[0].toStdString();
    EXPECT_EQ(m_pApp->GetReporter().GetMode(), CShellReporter::BoxesAndStderr);
    if (!QPrinterInfo::defaultPrinter().isNull()) return;
    m_messages.clear();
    m_pApp = std::make_unique<CTeskApp>(*m_pStore);
    EXPECT_FALSE(Start({"--print", SamplePath(GRID_SAMPLE).toStdString()}));
    EXPECT_EQ(m_pApp->GetExitCode(), 1);
    EXPECT_EQ(m_messages.size(), 1);
}

TEST_F(Shell, APrintRunWithoutADisplayReportsOnStderrOnly) {
    m_pApp->SetInteractive(false);
    EXPECT_FALSE(Start({"--print-to", "no printer of this name", SamplePath(GRID_SAMPLE).toStdString()}));
    EXPECT_EQ(m_pApp->GetExitCode(), 1);
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_pApp->GetReporter().GetMode(), CShellReporter::Stderr);
}

TEST_F(Shell, AFailingDropFinishesTheDropBeforeTheBox) {
    ASSERT_TRUE(Start());
    const QString strBad = m_dir.filePath(QStringLiteral("gone.mem"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(strBad), QUrl::fromLocalFile(SamplePath(GRID_SAMPLE))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Frame(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Frame(), &drop);
    // The drop is accepted and over with nothing opened and no box yet.
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(m_messages.isEmpty());
    EXPECT_EQ(m_pApp->GetDocumentCount(), 0);
    FlushEvents();
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_EQ(m_messages[0], QString::fromUtf8(MSG_OPEN_FAILED));
    EXPECT_EQ(m_pApp->GetDocumentCount(), 1);
}

// A file manager offers copy, move and link and, from Qt, proposes the move:
// the viewer only reads the file, so it must answer copy (or link), or the
// source would take the file away.
TEST_F(Shell, ADropIsTakenAsACopyNeverAsAMove) {
    ASSERT_TRUE(Start());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(SamplePath(GRID_SAMPLE))});
    const struct {
        Qt::DropActions possible;
        Qt::DropAction proposed;
        bool bAccepted;
        Qt::DropAction answer;
    } cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction, true, Qt::CopyAction},
        {Qt::CopyAction, Qt::CopyAction, true, Qt::CopyAction},
        {Qt::MoveAction | Qt::LinkAction, Qt::MoveAction, true, Qt::LinkAction},
        {Qt::MoveAction, Qt::MoveAction, false, Qt::MoveAction},
    };
    int nOpened = 0;
    for (const auto& c : cases) {
        QDragEnterEvent enter(QPoint(10, 10), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(c.proposed);
        QCoreApplication::sendEvent(&Frame(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.bAccepted) << int(c.possible);
        QDropEvent drop(QPointF(10, 10), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(c.proposed);
        QCoreApplication::sendEvent(&Frame(), &drop);
        EXPECT_EQ(drop.isAccepted(), c.bAccepted) << int(c.possible);
        if (c.bAccepted) {
            EXPECT_EQ(drop.dropAction(), c.answer) << int(c.possible);
            ++nOpened;
        }
        FlushEvents();
        EXPECT_EQ(m_pApp->GetDocumentCount(), nOpened > 0 ? 1 : 0) << int(c.possible);
    }
    EXPECT_TRUE(m_messages.isEmpty());
}

// ---------------------------------------------------------------------------
// The type the desktop knows the sheets by

// The installed MIME type, compiled as the desktop compiles it, read by Qt's
// MIME database in a child run of this test that sees only that and the
// system's types.
TEST(DesktopType, SheetsAreTeskDocumentsInAnyCase) {
    if (IsChild()) {
        const QString strDir = qEnvironmentVariable("TESK_TEST_SHEETS");
        QMimeDatabase db;
        for (const char* pszName : {"A.MEM", "b.rst", "C.Mby", "d.sem", "E.TEM"}) {
            const QMimeType type = db.mimeTypeForFile(strDir + QLatin1Char('/') + QLatin1String(pszName));
            EXPECT_EQ(type.name(), QStringLiteral("application/x-tesk-document")) << pszName;
            EXPECT_EQ(type.comment(), QStringLiteral("Tesk Document")) << pszName;
        }
        return;
    }
    TestApp();
    if (RunCommand("command -v update-mime-database >/dev/null 2>&1").nStatus != 0 ||
        RunCommand("command -v cmake >/dev/null 2>&1").nStatus != 0)
        GTEST_SKIP() << "shared-mime-info or cmake is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string strPrefix = dir.filePath(QStringLiteral("prefix")).toStdString();
    const std::string strBuild = QFileInfo(QString::fromStdString(TeskBinary())).absolutePath().toStdString();
    ASSERT_EQ(RunCommand("cmake --install " + Quote(strBuild) + " --prefix " + Quote(strPrefix) +
                         " >/dev/null 2>&1")
                  .nStatus,
              0);
    ASSERT_EQ(RunCommand("update-mime-database " + Quote(strPrefix + "/share/mime") + " 2>&1").nStatus, 0);
    const QString strSheets = dir.filePath(QStringLiteral("sheets"));
    ASSERT_TRUE(QDir().mkpath(strSheets));
    const std::pair<const char*, const char*> copies[] = {{"hokkaido-634255.mem", "A.MEM"},
                                                          {"tokyo-533945-2.rst", "b.rst"},
                                                          {"tokyo-bay-5339.mby", "C.Mby"},
                                                          {"hokkaido-6342.sem", "d.sem"},
                                                          {"hokkaido-6342.tem", "E.TEM"}};
    for (const auto& [pszFrom, pszTo] : copies)
        ASSERT_TRUE(QFile::copy(SamplePath(pszFrom), strSheets + QLatin1Char('/') + QLatin1String(pszTo)));
    RunSelf("XDG_DATA_HOME=" + Quote(dir.filePath(QStringLiteral("home")).toStdString()) +
                " XDG_DATA_DIRS=" + Quote(strPrefix + "/share:/usr/share") +
                " TESK_TEST_SHEETS=" + Quote(strSheets.toStdString()),
            "DesktopType.SheetsAreTeskDocumentsInAnyCase");
}

// ---------------------------------------------------------------------------
// A printed page of each vector sample, as the window prints it

namespace {

// The heights (pixels) of the 8-connected blobs of pixels that differ
// between two pictures of one size.
std::vector<int> BlobHeights(const QImage& a, const QImage& b) {
    const int w = a.width(), h = a.height();
    std::vector<char> diff(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            diff[static_cast<size_t>(y) * w + x] = a.pixel(x, y) != b.pixel(x, y);
    std::vector<int> heights;
    std::vector<int> stack;
    for (int i = 0; i < w * h; ++i) {
        if (!diff[i]) continue;
        int nTop = h, nBottom = -1;
        stack.push_back(i);
        diff[i] = 0;
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            const int x = p % w, y = p / w;
            nTop = std::min(nTop, y);
            nBottom = std::max(nBottom, y);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int q = ny * w + nx;
                    if (diff[q]) {
                        diff[q] = 0;
                        stack.push_back(q);
                    }
                }
        }
        heights.push_back(nBottom - nTop + 1);
    }
    return heights;
}

} // namespace

TEST_F(Shell, PrintedLabelsOfTheVectorSheetsAreAtLeastTwoMillimetresHigh) {
    if (RunCommand("command -v pdftoppm >/dev/null 2>&1").nStatus != 0)
        GTEST_SKIP() << "poppler-utils is not installed";
    ASSERT_TRUE(Start());
    const int nRasterDpi = 300;
    for (const char* pszSample : {BOUNDARY_SAMPLE, "tokyo-533945-2.rst"}) {
        CChildFrame* pFrame = Open(SamplePath(pszSample));
        ASSERT_NE(pFrame, nullptr) << pszSample;
        CTeskViewCore& core = pFrame->GetView()->GetCore();
        QImage pages[2];
        for (int nLabels = 0; nLabels < 2; ++nLabels) {
            // Every layer on, the names and annotations too, or none of those.
            for (int& n : core.m_bBoundaryLayer)
                n = 1;
            for (int& n : core.m_bSheetLayer)
                n = 1;
            core.m_bBoundaryLayer[6] = nLabels;
            for (int i = 14; i < 23; ++i)
                core.m_bSheetLayer[i] = nLabels;
            QPrinter& printer = m_pApp->GetPrinter();
            printer.setOutputFormat(QPrinter::PdfFormat);
            SetPrintResolution(printer);
            const QString strPdf =
                m_dir.filePath(QStringLiteral("%1-%2.pdf").arg(QLatin1String(pszSample)).arg(nLabels));
            printer.setOutputFileName(strPdf);
            ASSERT_TRUE(m_pApp->PrintView(*pFrame->GetView(), printer));
            const std::string strPng = (strPdf + QStringLiteral(".png")).toStdString();
            ASSERT_EQ(RunCommand("pdftoppm -r " + std::to_string(nRasterDpi) + " -png -singlefile " +
                                 Quote(strPdf.toStdString()) + " " + Quote(strPdf.toStdString() + ".png") +
                                 " && mv " + Quote(strPdf.toStdString() + ".png.png") + " " + Quote(strPng))
                          .nStatus,
                      0);
            pages[nLabels] = QImage(QString::fromStdString(strPng)).convertToFormat(QImage::Format_RGB32);
            ASSERT_FALSE(pages[nLabels].isNull());
            if (!qEnvironmentVariableIsEmpty("TESK_TEST_KEEP"))
                QFile::copy(QString::fromStdString(strPng), qEnvironmentVariable("TESK_TEST_KEEP") +
                                                                QLatin1Char('/') + QLatin1String(pszSample) +
                                                                QStringLiteral("-%1.png").arg(nLabels));
        }
        ASSERT_EQ(pages[0].size(), pages[1].size());
        std::vector<int> heights = BlobHeights(pages[0], pages[1]);
        ASSERT_GT(heights.size(), 10u) << pszSample << ": the labels print";
        std::sort(heights.begin(), heights.end());
        const double dTallest = heights[heights.size() * 95 / 100] * 25.4 / nRasterDpi;
        const double dMedian = heights[heights.size() / 2] * 25.4 / nRasterDpi;
        std::printf("%s: %zu blobs, median %.2f mm, 95th %.2f mm, max %.2f mm\n", pszSample, heights.size(),
                    dMedian, dTallest, heights.back() * 25.4 / nRasterDpi);
        EXPECT_GE(dTallest, 2.0) << pszSample;
    }
}
