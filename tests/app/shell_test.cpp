// The shell driven as a user would drive it, on the offscreen platform:
// start-up, menus, documents and their windows, the status bar, the view
// widget's buffer, pointer and keys, printing and the About box.
#include "AboutDlg.h"
#include "Artwork.h"
#include "ChildFrame.h"
#include "CommandLine.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "QtSettingsStore.h"
#include "QtTestApp.h"
#include "RecentFileList.h"
#include "Resources.h"
#include "ShellFixture.h"
#include "TeskApp.h"
#include "TeskDoc.h"
#include "TeskView.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMimeData>
#include <QPageLayout>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The menu bar without a document. The half-width katakana and the ampersand before each access
// key are part of the comparison.
const QStringList MENU128_TITLES = {QStringLiteral("ﾌｧｲﾙ(&F)"), QStringLiteral("表示(&V)"),
                                    QStringLiteral("ﾍﾙﾌﾟ(&H)")};
// The menu bar while a document is open: the same three titles, with settings and window menus put
// in before the last.
const QStringList MENU129_TITLES = {QStringLiteral("ﾌｧｲﾙ(&F)"), QStringLiteral("表示(&V)"),
                                    QStringLiteral("設定(&S)"), QStringLiteral("ｳｨﾝﾄﾞｳ(&W)"),
                                    QStringLiteral("ﾍﾙﾌﾟ(&H)")};

} // namespace

TEST_F(Shell, StartsWithoutDocumentsAndTilesTheLogoFromTheTopLeft) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_pApp->GetDocumentCount(), 0);
    EXPECT_TRUE(Frame().isVisible());
    EXPECT_TRUE(Frame().GetMDIClient()->subWindowList().isEmpty());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk"));

    // A client area of 400 x 200 gets tiles at x = 0, 192, 384 and
    // y = 0, 96, 192: every pixel is the logo's pixel at (x mod 192, y mod 96).
    QWidget* pClient = Frame().GetMDIClient()->viewport();
    // The client area cannot be sized directly, so the frame grows or shrinks by what is missing:
    // a client of 300 x 150 makes the frame 100 x 50 larger. Laying out the bars may change the
    // result, hence a few tries and the check after them.
    for (int i = 0; i < 4 && pClient->size() != QSize(400, 200); ++i) {
        Frame().resize(Frame().size() + QSize(400, 200) - pClient->size());
        FlushEvents();
    }
    ASSERT_EQ(pClient->size(), QSize(400, 200));
    const QImage shot = pClient->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(400, 200));
    const QImage logo = LogoImage(1.0);
    ASSERT_EQ(logo.size(), QSize(LOGO_WIDTH, LOGO_HEIGHT));
    // The remainders fold each position back into one tile: pixel (200, 100) lies in the second
    // tile each way and is compared with the logo's (8, 4).
    int nWrong = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) != logo.pixel(x % LOGO_WIDTH, y % LOGO_HEIGHT)) ++nWrong;
    EXPECT_EQ(nWrong, 0);
    // The logo is a picture (letters on a ground), so the comparison above
    // tells tiles apart from a plain fill.
    EXPECT_NE(logo.pixel(LOGO_WIDTH / 2, LOGO_HEIGHT / 2), logo.pixel(LOGO_WIDTH / 2, 4));
}

TEST_F(Shell, MenusAndBarsFollowTheOpenDocuments) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame().GetMenuId(), IDR_MAINFRAME);
    EXPECT_EQ(Frame().GetMenuTitles(), MENU128_TITLES);
    // In these lists a separator reads "-", a disabled item ends in "(grayed)", and an accelerator
    // follows a tab.
    EXPECT_EQ(
        MenuItems(Frame().GetPopup(QStringLiteral("ﾌｧｲﾙ(&F)"))),
        QStringList({QStringLiteral("開く(&O)...\tCtrl+O"), "-", QStringLiteral("ﾌﾟﾘﾝﾀの設定(&R)..."), "-",
                     QStringLiteral("最近使ったﾌｧｲﾙ (grayed)"), "-", QStringLiteral("ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)")}));
    EXPECT_FALSE(Frame().GetAction(ID_FILE_PRINT)->isEnabled());

    // Tool bar: open, print, map settings, colours, background, About.
    std::vector<int> buttons;
    // Separators are turned into 0 to match their place in TOOLBAR_BUTTONS, so the comparison
    // covers grouping as well as order.
    for (QAction* pAction : Frame().GetToolBar()->actions())
        buttons.push_back(pAction->isSeparator() ? 0 : pAction->data().toInt());
    EXPECT_EQ(buttons, std::vector<int>(std::begin(TOOLBAR_BUTTONS), std::end(TOOLBAR_BUTTONS)));
    EXPECT_EQ(Frame().GetToolBar()->iconSize(), QSize(16, 15));
    // Prompts and tool tips from the string table; the accelerators.
    QAction* pOpen = Frame().GetAction(ID_FILE_OPEN);
    EXPECT_EQ(pOpen->statusTip(), QStringLiteral("既存のﾌｧｲﾙを開く"));
    EXPECT_EQ(pOpen->toolTip(), QStringLiteral("開く"));
    EXPECT_EQ(pOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(Frame().GetAction(ID_FILE_PRINT)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    EXPECT_EQ(Frame().GetAction(ID_SETTINGS_MAP)->toolTip(), QStringLiteral("地図の表示設定"));
    // The Open dialog's one filter shows all five extensions at once.
    EXPECT_EQ(OpenDialogFilter(),
              QStringLiteral("Tesk ﾌｧｲﾙ (*.mem *.sem *.tem *.mby *.rst);;基盤地図情報 DEM (*.xml *.zip);;"
                             "すべてのﾌｧｲﾙ (*)"));
    EXPECT_TRUE(Frame().GetAction(ID_VIEW_TOOLBAR)->isCheckable());
    // Triggered twice, so the bar is visible again for the rest of the test.
    Frame().GetAction(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_FALSE(Frame().statusBar()->isVisible());
    Frame().GetAction(ID_VIEW_STATUS_BAR)->trigger();
    EXPECT_TRUE(Frame().statusBar()->isVisible());

    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(Frame().GetMenuId(), IDR_TESKTYPE);
    EXPECT_EQ(Frame().GetMenuTitles(), MENU129_TITLES);
    EXPECT_EQ(MenuItems(Frame().GetPopup(QStringLiteral("設定(&S)"))),
              QStringList({QStringLiteral("地図(&M)"), QStringLiteral("色(&C)"), "-",
                           QStringLiteral("Background(&B)")}));
    EXPECT_TRUE(Frame().GetAction(ID_FILE_PRINT)->isEnabled());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk - hokkaido-634255.mem"));

    // Closing the only document must undo each change checked above: menu, print command and
    // title. The events are run first, so that whatever the close has posted is done before the
    // state is read.
    pFrame->close();
    FlushEvents();
    EXPECT_EQ(m_pApp->GetDocumentCount(), 0);
    EXPECT_EQ(Frame().GetMenuTitles(), MENU128_TITLES);
    EXPECT_FALSE(Frame().GetAction(ID_FILE_PRINT)->isEnabled());
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk"));
}

TEST_F(Shell, StatusPanesShowTheirWidthTextsUntilThePointerMoves) {
    // The document comes from the command line here, so the panes are read before any pointer
    // event has reached its view.
    ASSERT_TRUE(Start({SamplePath(GRID_SAMPLE).toStdString()}));
    ASSERT_EQ(m_pApp->GetDocumentCount(), 1);
    EXPECT_EQ(Frame().GetPaneText(0), QStringLiteral("ﾚﾃﾞｨ"));
    EXPECT_EQ(Frame().GetPaneText(1), QStringLiteral("XXXXXXXXXXXX"));
    EXPECT_EQ(Frame().GetPaneText(2), QStringLiteral("XXXXXXXXXXXX"));
    EXPECT_EQ(Frame().GetPaneText(3), QStringLiteral("XXXXXXXXXX"));
    // Each pane fits its width text and no more than a little.
    for (int nPane = 1; nPane <= 3; ++nPane) {
        QLabel* pPane = Frame().GetPane(nPane);
        const int nText = pPane->fontMetrics().horizontalAdvance(IndicatorText(nPane));
        EXPECT_GE(pPane->contentsRect().width(), nText) << nPane;
        // The 16 pixels leave room for the label's frame and margins, whatever font the platform
        // picks.
        EXPECT_LE(pPane->width(), nText + 16) << nPane;
    }
    // Ten letters against twelve, so a pane sized from its own text must come out narrower.
    EXPECT_LT(Frame().GetPane(3)->width(), Frame().GetPane(1)->width());

    CTeskView* pView = PaintedView(m_pApp->GetActiveFrame());
    // The middle of the view lies on the map, as the fit centres the sheet, so all three panes get
    // values rather than blanks.
    SendMouse(pView, QEvent::MouseMove, pView->rect().center(), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(Frame().GetPaneText(1).startsWith(QStringLiteral("N 42:")))
        << Frame().GetPaneText(1).toStdString();
    EXPECT_TRUE(Frame().GetPaneText(2).startsWith(QStringLiteral("E 142:")))
        << Frame().GetPaneText(2).toStdString();
    EXPECT_TRUE(Frame().GetPaneText(3).startsWith(QStringLiteral("Z ")))
        << Frame().GetPaneText(3).toStdString();
    EXPECT_TRUE(Frame().GetPaneText(3).endsWith(QStringLiteral("m")));
}

TEST_F(Shell, OpeningAnOpenFileAgainActivatesItsWindow) {
    ASSERT_TRUE(Start());
    CChildFrame* pGrid = Open(SamplePath(GRID_SAMPLE));
    CChildFrame* pBoundary = Open(SamplePath(BOUNDARY_SAMPLE));
    ASSERT_NE(pGrid, nullptr);
    ASSERT_NE(pBoundary, nullptr);
    EXPECT_EQ(m_pApp->GetActiveFrame(), pBoundary);
    // Another spelling of the same path, and a link to it, are the same file.
    const QString strLink = m_dir.filePath(QStringLiteral("link.mem"));
    // The link has another name in another folder, so comparing path strings would not find the
    // open document; the path has to be resolved first.
    ASSERT_TRUE(QFile::link(SamplePath(GRID_SAMPLE), strLink));
    for (const QString& strPath :
         {SamplePath(GRID_SAMPLE), QStringLiteral(TESK_SAMPLES_DIR "/../samples/") + GRID_SAMPLE, strLink}) {
        EXPECT_EQ(Open(strPath), pGrid) << strPath.toStdString();
        EXPECT_EQ(m_pApp->GetActiveFrame(), pGrid);
        EXPECT_EQ(m_pApp->GetDocumentCount(), 2);
        EXPECT_EQ(Frame().GetMDIClient()->subWindowList().size(), 2);
        // Puts the other window in front again. Without this the next round would find pGrid
        // active from the round before, and its check would prove nothing.
        m_pApp->GetMainFrame()->GetMDIClient()->setActiveSubWindow(pBoundary);
    }
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(Shell, NewWindowIsASecondViewOfTheDocumentWithDefaultSettings) {
    ASSERT_TRUE(Start());
    CChildFrame* pFirst = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFirst, nullptr);
    CTeskViewCore& first = pFirst->GetView()->GetCore();
    // The first view gets a type and an extent that differ from the defaults, so that a second
    // view copying them would be noticed.
    first.m_nViewType = VT_WIREFRAME;
    first.ZoomToRect(10, 10, 50, 50);

    CChildFrame* pSecond = m_pApp->OnWindowNew();
    FlushEvents();
    ASSERT_NE(pSecond, nullptr);
    ASSERT_NE(pSecond, pFirst);
    EXPECT_EQ(&pSecond->GetDocument(), &pFirst->GetDocument());
    EXPECT_EQ(m_pApp->GetDocumentCount(), 1);
    const CTeskViewCore& second = pSecond->GetView()->GetCore();
    EXPECT_EQ(second.m_nViewType, VT_FULLCOLOR);
    // The extent holds first and last index, both inclusive: a sheet of 200 points a side is whole
    // at 0 to 199.
    EXPECT_EQ(second.m_extent.x1, 199);
    EXPECT_EQ(second.m_extent.y1, 199);
    // The numbers are there only while the document has more than one window; after the first is
    // closed, the title of the second loses its ":2".
    EXPECT_EQ(pFirst->windowTitle(), QStringLiteral("hokkaido-634255.mem:1"));
    EXPECT_EQ(pSecond->windowTitle(), QStringLiteral("hokkaido-634255.mem:2"));

    // The document stays while a view is left, and goes with the last one.
    pFirst->close();
    FlushEvents();
    EXPECT_EQ(m_pApp->GetDocumentCount(), 1);
    EXPECT_EQ(pSecond->windowTitle(), QStringLiteral("hokkaido-634255.mem"));
    pSecond->close();
    FlushEvents();
    EXPECT_EQ(m_pApp->GetDocumentCount(), 0);
    EXPECT_EQ(Frame().GetMenuId(), IDR_MAINFRAME);
}

TEST_F(Shell, CloseCommandClosesEveryWindowOfTheDocument) {
    ASSERT_TRUE(Start());
    CChildFrame* pGrid = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pGrid, nullptr);
    m_pApp->OnWindowNew();
    ASSERT_NE(Open(SamplePath(BOUNDARY_SAMPLE)), nullptr);
    // The command works on the active window's document, and the sheet opened last is the active
    // one. The grid has two windows at this point, so one command has to take both away and leave
    // one of three.
    Frame().GetMDIClient()->setActiveSubWindow(pGrid);
    Frame().GetAction(ID_FILE_CLOSE)->trigger();
    FlushEvents();
    ASSERT_EQ(m_pApp->GetDocumentCount(), 1);
    EXPECT_EQ(m_pApp->GetDocument(0)->m_nFileType, FT_BOUNDARY);
    EXPECT_EQ(Frame().GetMDIClient()->subWindowList().size(), 1);
    EXPECT_TRUE(m_messages.isEmpty()) << "closing never asks anything";
}

TEST_F(Shell, LoaderMessagesAreShownAndTheWindowOpensAnyway) {
    ASSERT_TRUE(Start());
    struct SCase {
        const char* pszName;
        QByteArray bytes;
        const char* pszMessage;
    };
    // Two ways for loading to fail after the file has been opened: no bytes at all, and 200 bytes
    // that match no known format.
    const SCase cases[] = {
        {"empty.mem", QByteArray(), "Data initial error (File Size)..."},
        {"unknown.rst", QByteArray(200, 'x'), "Unknown file format!"},
    };
    // The windows of earlier cases stay open, so the expected count runs up with each case.
    int nDocs = 0;
    for (const SCase& c : cases) {
        // Emptied in each round, so that the comparison with a list of one shows exactly one
        // message for this file.
        m_messages.clear();
        CChildFrame* pFrame = Open(TempFile(QString::fromUtf8(c.pszName), c.bytes));
        EXPECT_NE(pFrame, nullptr) << c.pszName;
        EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(c.pszMessage)}) << c.pszName;
        EXPECT_EQ(m_pApp->GetDocumentCount(), ++nDocs);
        // Such a view draws the window background only, and draws it.
        if (pFrame) {
            EXPECT_GT(PaintedView(pFrame)->GetRenderCount(), 0);
        }
    }
}

TEST_F(Shell, AFileThatCannotBeOpenedGetsOneMessageAndNoWindow) {
    ASSERT_TRUE(Start());
    // Opening a FIFO for reading normally waits until something writes to it, so this path would
    // hang the test if it were opened like a plain file.
    const QString strFifo = m_dir.filePath(QStringLiteral("fifo.mem"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(strFifo).constData(), 0600), 0);
    QStringList paths = {m_dir.filePath(QStringLiteral("missing.mem")), m_dir.path(), strFifo};
    // Permission bits do not stop root from reading, so the locked file is tried only when the
    // test runs as another user.
    if (::geteuid() != 0) {
        const QString strLocked = TempFile(QStringLiteral("locked.mem"), QByteArray(100, 'x'));
        ::chmod(QFile::encodeName(strLocked).constData(), 0);
        paths.push_back(strLocked);
    }
    for (const QString& strPath : paths) {
        m_messages.clear();
        EXPECT_EQ(Open(strPath), nullptr) << strPath.toStdString();
        EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(MSG_OPEN_FAILED)}) << strPath.toStdString();
        EXPECT_EQ(m_pApp->GetDocumentCount(), 0);
        EXPECT_EQ(Frame().GetMenuId(), IDR_MAINFRAME);
    }
    // A path enters the recent list only once it has opened, so none of the failures may leave an
    // entry.
    EXPECT_TRUE(m_pApp->GetRecentFileList().IsEmpty());
}

TEST_F(Shell, AMissingFileOnTheCommandLineEndsTheRun) {
    m_messages.clear();
    // The same failure as in a running shell, with another outcome: there the shell goes on
    // without a new window, here Start() returns false and the exit code is set to 1.
    EXPECT_FALSE(Start({m_dir.filePath(QStringLiteral("missing.mem")).toStdString()}));
    EXPECT_EQ(m_pApp->GetExitCode(), 1);
    EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(MSG_OPEN_FAILED)});
}

TEST_F(Shell, JapaneseNamesAndSpacesInPathsOpen) {
    QDir(m_dir.path()).mkdir(QStringLiteral("地図 フォルダ"));
    const QString strPath = CopyOfSample(GRID_SAMPLE, QStringLiteral("地図 フォルダ/標高 サンプル.mem"));
    // Encoded the way the file system has it, as real arguments arrive, so the decoding of the
    // command line is tested along with the opening.
    ASSERT_TRUE(Start({QFile::encodeName(strPath).toStdString()}));
    ASSERT_EQ(m_pApp->GetDocumentCount(), 1);
    EXPECT_EQ(m_pApp->GetDocument(0)->m_nFileType, FT_GRID200);
    EXPECT_EQ(m_pApp->GetActiveFrame()->windowTitle(), QStringLiteral("標高 サンプル.mem"));
    // The list keeps the canonical path. The expected value is made canonical too, because the
    // temporary folder may itself be reached through a link.
    EXPECT_EQ(m_pApp->GetRecentFileList().GetAt(0), QFileInfo(strPath).canonicalFilePath());
}

TEST_F(Shell, RecentFilesListTheLastFourInTheSettingsStore) {
    ASSERT_TRUE(Start());
    QStringList opened;
    // Five files for a list of four: the newest goes to the front of opened, so opened[0] is
    // sheet5, opened[3] is sheet2, and sheet1 must have dropped out.
    for (int i = 1; i <= 5; ++i) {
        const QString strPath = CopyOfSample(GRID_SAMPLE, QStringLiteral("sheet%1 & co.mem").arg(i));
        ASSERT_NE(Open(strPath), nullptr);
        opened.push_front(QFileInfo(strPath).canonicalFilePath());
    }
    const CRecentFileList& mru = m_pApp->GetRecentFileList();
    ASSERT_EQ(mru.GetCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mru.GetAt(i), opened[i]);

    // Kept in the store, where a later run finds them.
    CQtSettingsStore later(m_dir.filePath(QStringLiteral("tesk.ini")));
    CRecentFileList reread;
    reread.ReadList(later);
    ASSERT_EQ(reread.GetCount(), 4);
    EXPECT_EQ(reread.GetAt(0), opened[0]);
    // Keys count from 1 and positions from 0, so File4 holds the entry at index 3.
    EXPECT_EQ(later.GetProfileString(RECENT_FILE_SECTION, "File4"), opened[3]);

    // The File menu shows them in place of the grayed placeholder, with the
    // ampersand of the names shown as it is.
    const QStringList items = MenuItems(Frame().GetPopup(QStringLiteral("ﾌｧｲﾙ(&F)")));
    EXPECT_FALSE(items.contains(QStringLiteral("最近使ったﾌｧｲﾙ (grayed)")));
    ASSERT_TRUE(items.filter(QStringLiteral("&1 ")).size() == 1);
    // Qt takes a single ampersand in a menu text as the mark of the access key, so the one in the
    // name must be doubled to be shown.
    EXPECT_TRUE(items.filter(QStringLiteral("&1 ")).front().endsWith(QStringLiteral("sheet5 && co.mem")));
    EXPECT_EQ(items.filter(QRegularExpression(QStringLiteral("^&[1-4] "))).size(), 4);

    // An entry whose file has gone reports it and leaves the list.
    ASSERT_TRUE(QFile::remove(opened[2]));
    m_messages.clear();
    m_pApp->OnOpenRecentFile(2);
    EXPECT_EQ(m_messages, QStringList{QString::fromUtf8(MSG_OPEN_FAILED)});
    EXPECT_EQ(mru.GetCount(), 3);
    EXPECT_FALSE(QStringList({mru.GetAt(0), mru.GetAt(1), mru.GetAt(2)}).contains(opened[2]));
}

TEST_F(Shell, FilesDroppedOnTheMainWindowOpen) {
    ASSERT_TRUE(Start());
    QMimeData data;
    // The events below keep only a pointer to the data, so it has to outlive both of them.
    data.setUrls(
        {QUrl::fromLocalFile(SamplePath(GRID_SAMPLE)), QUrl::fromLocalFile(SamplePath(BOUNDARY_SAMPLE))});
    // Qt offers a drop only to a widget that accepted the drag on entering. The events are sent by
    // hand here, so the acceptance is checked on its own.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Frame(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Frame(), &drop);
    FlushEvents();
    EXPECT_EQ(m_pApp->GetDocumentCount(), 2);
}

// ---------------------------------------------------------------------------
// The view widget

TEST_F(Shell, ViewPaintsItsMarginInTheWindowBackgroundAtDevicePixels) {
    ASSERT_TRUE(Start());
    CChildFrame* pGrid = Open(SamplePath(GRID_SAMPLE));
    CChildFrame* pBoundary = Open(SamplePath(BOUNDARY_SAMPLE));
    ASSERT_TRUE(pGrid && pBoundary);
    std::vector<CTeskView*> views = {PaintedView(pGrid), PaintedView(pBoundary)};
    for (CTeskView* pView : views) {
        const qreal dDpr = pView->devicePixelRatioF();
        // Rounded up, so that a fractional ratio still covers the last part of a pixel: 675 wide
        // at 1.5 is 1012.5 and needs 1013.
        EXPECT_EQ(pView->GetBackBuffer().size(),
                  QSize(qCeil(pView->width() * dDpr), qCeil(pView->height() * dDpr)));
        EXPECT_EQ(pView->GetBackBuffer().pixel(0, 0), 0xFFE0E0E0u);
        EXPECT_EQ(pView->GetCore().GetClientWidth(), pView->GetBackBuffer().width());
    }
    // A new window background reaches the margin of every view at once.
    views[0]->GetCore().SetWindowBackground(RGB(0, 128, 0));
    CTeskView::UpdateAllViews();
    for (CTeskView* pView : views) {
        pView->UpdateBackBuffer();
        EXPECT_EQ(pView->GetBackBuffer().pixel(0, 0), 0xFF008000u);
    }
    EXPECT_EQ(m_pStore->GetProfileInt("View", "Background", 0), static_cast<int>(RGB(0, 128, 0)));
}

TEST_F(Shell, DragBandIsInvertedInTheBufferAndReleaseZooms) {
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    CTeskView* pView = PaintedView(pFrame);
    // A copy of the pixels from before the drag, as the band is drawn into the buffer itself.
    const QImage before = pView->GetBackBuffer().copy();
    const int nRenders = pView->GetRenderCount();
    // Taken by value, because the zoom at the end changes the view's own viewport. The corners are
    // fractions of the map's size, so the band lies on the map at any window size.
    const MapViewport vp = pView->GetCore().m_viewport;
    const QPoint ptFrom(vp.nOrgX + vp.nWidth / 4, vp.nOrgY + vp.nHeight / 4);
    const QPoint ptTo(vp.nOrgX + vp.nWidth / 2, vp.nOrgY + vp.nHeight / 2);

    SendMouse(pView, QEvent::MouseButtonPress, ptFrom, Qt::LeftButton, Qt::LeftButton);
    // A small band first, so the next move has an old one to take off before it draws its own.
    SendMouse(pView, QEvent::MouseMove, ptFrom + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    SendMouse(pView, QEvent::MouseMove, ptTo, Qt::NoButton, Qt::LeftButton);
    pView->UpdateBackBuffer();
    // The band's inside is the picture inverted; nothing was drawn afresh.
    const QPoint ptInside = (ptFrom + ptTo) / 2;
    // The mask leaves out the alpha byte, which the complement flips too: 0xE0E0E0 inverted is
    // 0x1F1F1F.
    EXPECT_EQ(pView->GetBackBuffer().pixel(ptInside) & 0xFFFFFF, ~before.pixel(ptInside) & 0xFFFFFF);
    EXPECT_EQ(pView->GetBackBuffer().pixel(ptTo + QPoint(20, 20)), before.pixel(ptTo + QPoint(20, 20)));
    EXPECT_EQ(pView->GetRenderCount(), nRenders);

    SendMouse(pView, QEvent::MouseButtonRelease, ptTo, Qt::LeftButton, Qt::NoButton);
    pView->UpdateBackBuffer();
    // One more render for the whole gesture: the moves only invert pixels, and the release changes
    // the extent, which needs a new picture.
    EXPECT_EQ(pView->GetRenderCount(), nRenders + 1);
    const ShownExtent& e = pView->GetCore().m_extent;
    EXPECT_GT(e.x0, 0);
    EXPECT_LT(e.x1 - e.x0, 199);
    EXPECT_FALSE(pView->GetCore().IsDragging());
}

TEST_F(Shell, CaptureLostInTheMiddleOfADragRemovesTheBand) {
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    CTeskView* pView = PaintedView(pFrame);
    const QImage before = pView->GetBackBuffer().copy();
    SendMouse(pView, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton, Qt::LeftButton);
    SendMouse(pView, QEvent::MouseMove, QPoint(200, 180), Qt::NoButton, Qt::LeftButton);
    // Without an open drag here, the checks after the focus event would hold even if it did
    // nothing.
    ASSERT_TRUE(pView->GetCore().IsDragging());
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(pView, &focusOut);
    EXPECT_FALSE(pView->GetCore().IsDragging());
    // The inversion must be undone in the buffer by the event itself, as no update is asked for in
    // between. The extent below is still whole, so the drag was dropped and not finished as a
    // zoom.
    EXPECT_EQ(pView->GetBackBuffer(), before);
    EXPECT_EQ(pView->GetCore().m_extent.x1, 199);
}

TEST_F(Shell, DoubleClickShowsTheWholeSheetAndStartsNoDrag) {
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    CTeskView* pView = PaintedView(pFrame);
    using T = QEvent::Type;
    // Platforms differ in whether the second press comes as a press too.
    const std::vector<std::vector<T>> sequences = {
        {T::MouseButtonPress, T::MouseButtonRelease, T::MouseButtonPress, T::MouseButtonDblClick,
         T::MouseButtonRelease},
        {T::MouseButtonPress, T::MouseButtonRelease, T::MouseButtonDblClick, T::MouseButtonRelease},
    };
    for (const auto& sequence : sequences) {
        // Each round starts zoomed in, so that the whole sheet at the end is a result of the
        // double click and not of the state before.
        pView->GetCore().ZoomToRect(20, 20, 120, 120);
        pView->UpdateBackBuffer();
        const QImage before = pView->GetBackBuffer().copy();
        const QPoint pt = pView->rect().center();
        for (T type : sequence) {
            // A release is sent with no button held, the other types with the left one down, as Qt
            // reports them.
            const bool bDown = type != T::MouseButtonRelease;
            SendMouse(pView, type, pt, Qt::LeftButton, bDown ? Qt::LeftButton : Qt::NoButton);
        }
        // In the first sequence the second press comes right before the double click, so any drag
        // it has begun must be closed again.
        EXPECT_FALSE(pView->GetCore().IsDragging());
        EXPECT_EQ(pView->GetCore().m_extent.x0, 0);
        EXPECT_EQ(pView->GetCore().m_extent.x1, 199);
        EXPECT_EQ(pView->GetCore().m_extent.y1, 199);
    }
}

TEST_F(Shell, KeysReachTheViewAsKeyCodesAndCharacters) {
    ASSERT_TRUE(Start());
    CChildFrame* pBoundary = Open(SamplePath(BOUNDARY_SAMPLE));
    CChildFrame* pGrid = Open(SamplePath(GRID_SAMPLE));
    ASSERT_TRUE(pBoundary && pGrid);
    // Arrows scroll a vector sheet by a quarter.
    CTeskViewCore& vector = pBoundary->GetView()->GetCore();
    // A quarter of the sheet's 80000 units is 20000. Left raises x0 and Down raises y0, each from
    // 0.
    SendKey(pBoundary->GetView(), Qt::Key_Left);
    EXPECT_EQ(vector.m_extent.x0, 20000);
    SendKey(pBoundary->GetView(), Qt::Key_Down, QString(), Qt::KeypadModifier);
    EXPECT_EQ(vector.m_extent.y0, 20000);
    // Arrows and characters (keypad ones too) turn and scale a 3D view.
    CTeskViewCore& grid = pGrid->GetView()->GetCore();
    // The same arrow keys turn the view once it is a 3D type. Each value below builds on the keys
    // before it, so their order matters.
    grid.m_nViewType = VT_WIREFRAME;
    SendKey(pGrid->GetView(), Qt::Key_Up);
    EXPECT_DOUBLE_EQ(grid.m_dAngleX, 45.0);
    SendKey(pGrid->GetView(), Qt::Key_X, QStringLiteral("x"));
    // The character adds 22.5 degrees to the 45 that the arrow left.
    EXPECT_DOUBLE_EQ(grid.m_dAngleX, 67.5);
    SendKey(pGrid->GetView(), Qt::Key_Plus, QStringLiteral("+"), Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(grid.m_dZoom3D, 1.25);
    SendKey(pGrid->GetView(), Qt::Key_Asterisk, QStringLiteral("*"), Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(grid.m_dScale, 0.04);
    // A control character is no text.
    SendKey(pGrid->GetView(), Qt::Key_X, QString(QChar(0x18)), Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(grid.m_dAngleX, 67.5);
}

TEST_F(Shell, PrintedPageFitReplacesTheViewportUntilTheNextScreenPaint) {
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    CTeskView* pView = PaintedView(pFrame);
    // Taken by value, since printing overwrites the core's viewport. The names page and again
    // below are references to that one object, so the page's values have to be checked before the
    // screen is painted.
    const MapViewport screen = pView->GetCore().m_viewport;

    QPrinter printer(QPrinter::HighResolution);
    // Output to a PDF file needs no printer on the machine that runs the test.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.filePath(QStringLiteral("page.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    ASSERT_TRUE(m_pApp->PrintView(*pView, printer));

    // The page's fit, as the printer's device capabilities give it.
    const int nDpi = printer.resolution();
    const QRect rcPage = printer.pageLayout().paintRectPixels(nDpi);
    // The page size passes through whole millimetres, which changes the result: 9600 pixels at
    // 1200 dpi are 203.2 mm, rounded to 203, and come back as 9590.55 pixels.
    const int nWmm = static_cast<int>(std::lround(rcPage.width() * 25.4 / nDpi));
    const int nHmm = static_cast<int>(std::lround(rcPage.height() * 25.4 / nDpi));
    const double dW = nDpi * (nWmm * 0.03937007874015748);
    const double dH = nDpi * (nHmm * 0.03937007874015748);
    // 200 points have 199 steps between them. The tighter direction sets the scale, and 5 per cent
    // of it is left as margin.
    const double dScale = std::min(dW / 199, dH / 199) * 0.95;
    const MapViewport& page = pView->GetCore().m_viewport;
    EXPECT_DOUBLE_EQ(page.dScale, dScale);
    EXPECT_EQ(page.nWidth, static_cast<int>(dScale * 199));
    // The page width is cut to an integer before the subtraction and the halving; rounding at
    // another place could move the origin by a pixel.
    EXPECT_EQ(page.nOrgX, (static_cast<int>(dW) - page.nWidth) / 2);
    EXPECT_EQ(page.nOrgY, (static_cast<int>(dH) - page.nHeight) / 2);

    pView->UpdateBackBuffer();
    const MapViewport& again = pView->GetCore().m_viewport;
    // Compared exactly, without tolerance: the same window size and extent must give the same fit
    // again.
    EXPECT_EQ(again.dScale, screen.dScale);
    EXPECT_EQ(again.nOrgX, screen.nOrgX);
    EXPECT_EQ(again.nOrgY, screen.nOrgY);
    EXPECT_EQ(again.nWidth, screen.nWidth);

    QFile pdf(m_dir.filePath(QStringLiteral("page.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
}

TEST(AboutBox, ShowsTheIconTheVersionAndOk) {
    TestApp();
    // The dialog is never shown here, so texts, size and positions must all be in place once the
    // constructor returns.
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Teskのﾊﾞｰｼﾞｮﾝ情報"));
    EXPECT_EQ(dlg.GetVersionLabel()->text(), QStringLiteral("Tesk Version 1.1.2"));
    EXPECT_EQ(dlg.GetOkButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dlg.GetOkButton()->isDefault());
    ASSERT_FALSE(dlg.GetIconLabel()->pixmap().isNull());
    // Only the request for the font is checked, as the machine running the test may not have it.
    EXPECT_TRUE(dlg.font().families().contains(QStringLiteral("ＭＳ Ｐゴシック")));
    // The size is given in dialog units, which Windows-style templates scale by the font.
    // Converting it here keeps the check free of fixed pixel numbers.
    EXPECT_EQ(dlg.size(), dlg.MapDialogRect(0, 0, 235, 55).size());
    // The controls sit where the dialog template puts them, in order.
    EXPECT_LT(dlg.GetIconLabel()->geometry().right(), dlg.GetVersionLabel()->geometry().left());
    EXPECT_LT(dlg.GetVersionLabel()->geometry().left(), dlg.GetOkButton()->geometry().left());
    EXPECT_LE(dlg.GetOkButton()->geometry().right(), dlg.width());
}

TEST(CommandLine, ParsesFilesPrintSwitchesAndMistakes) {
    using C = SCommandLineInfo;
    struct SCase {
        std::vector<const char*> args;
        C::EShellCommand nCommand;
        std::vector<std::string> files;
        std::string strPrinter;
        bool bError;
    };
    // The two printer forms differ in order: --print-to takes the printer before the file, /pt the
    // file first, then the printer and an optional driver and port. "--" ends the switches, and a
    // leading slash alone does not make a path a switch.
    const SCase cases[] = {
        {{}, C::FileNothing, {}, "", false},
        {{"a.mem"}, C::FileOpen, {"a.mem"}, "", false},
        {{"a.mem", "b c.sem"}, C::FileOpen, {"a.mem", "b c.sem"}, "", false},
        {{"--print", "a.mem"}, C::FilePrint, {"a.mem"}, "", false},
        {{"/p", "a.mem"}, C::FilePrint, {"a.mem"}, "", false},
        {{"--print-to", "Office", "a.mem"}, C::FilePrintTo, {"a.mem"}, "Office", false},
        {{"/pt", "a.mem", "Office", "driver", "port"}, C::FilePrintTo, {"a.mem"}, "Office", false},
        {{"/pt", "a.mem", "Office"}, C::FilePrintTo, {"a.mem"}, "Office", false},
        {{"--print-to-pdf", "out.pdf", "a.mem"}, C::FilePrintToPdf, {"a.mem"}, "", false},
        {{"--", "--print"}, C::FileOpen, {"--print"}, "", false},
        {{"/tmp/x.mem"}, C::FileOpen, {"/tmp/x.mem"}, "", false},
        {{"--print"}, C::FilePrint, {}, "", true},
        {{"--print-to"}, C::FileNothing, {}, "", true},
        {{"--bogus", "a.mem"}, C::FileNothing, {}, "", true},
    };
    for (const SCase& c : cases) {
        // The first entry stands for the program's name. There is no null pointer at the end, so
        // the parser has to go by the count.
        std::vector<const char*> argv{"tesk"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const SCommandLineInfo info = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        const std::string strWhat = argv.size() > 1 ? argv[1] : "(none)";
        EXPECT_EQ(!info.strError.empty(), c.bError) << strWhat;
        // After a mistake only the error text counts; the command and files in those rows are not
        // compared.
        if (c.bError) continue;
        EXPECT_EQ(info.nShellCommand, c.nCommand) << strWhat;
        EXPECT_EQ(info.files, c.files) << strWhat;
        EXPECT_EQ(info.strPrinterName, c.strPrinter) << strWhat;
    }
}

TEST(RecentFileList, ShortensLongPathsKeepingTheFileName) {
    EXPECT_EQ(AbbreviatePath(QStringLiteral("/home/a/b.mem"), 40), QStringLiteral("/home/a/b.mem"));
    const QString strLong = QStringLiteral("/home/someone/maps/hokkaido/hidaka/2024/sheet-634255.mem");
    // The result has 33 characters, "/.../hidaka/2024/sheet-634255.mem". Keeping the folder
    // hokkaido as well would make it 42, over the limit of 40.
    const QString strShort = AbbreviatePath(strLong, 40);
    EXPECT_LE(strShort.size(), 40);
    EXPECT_TRUE(strShort.startsWith(QStringLiteral("/...")));
    EXPECT_TRUE(strShort.endsWith(QStringLiteral("/2024/sheet-634255.mem")));
}

TEST_F(Shell, MainWindowTitleNamesTheActiveDocument) {
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk - hokkaido-634255.mem"));
    // A maximized document window shows its own title in the frame's.
    pFrame->showMaximized();
    FlushEvents();
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk - [hokkaido-634255.mem]"));
    m_pApp->OnWindowNew();
    FlushEvents();
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk - [hokkaido-634255.mem:2]"));
    // Back to a normal window, the brackets go and so does the ":2", although both windows are
    // still open: the frame then names the document, not the window.
    m_pApp->GetActiveFrame()->showNormal();
    FlushEvents();
    EXPECT_EQ(Frame().windowTitle(), QStringLiteral("Tesk - hokkaido-634255.mem"));
}

TEST_F(Shell, PrintPreviewShowsThePageOfTheActiveView) {
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    CTeskView* pView = PaintedView(pFrame);
    std::unique_ptr<QPrintPreviewDialog> pPreview = m_pApp->CreatePrintPreview(*pView);
    pPreview->resize(500, 700);
    // Shown without a modal loop, so the test goes on and can take the picture once the events
    // have run. It is taken before the close.
    pPreview->show();
    FlushEvents();
    const QImage shot = pPreview->grab().toImage().convertToFormat(QImage::Format_RGB32);
    pPreview->close();
    // The page of the preview shows the height map: its blues and cyans.
    int nMapPixels = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // White paper and grey surroundings fail the limit on red, and a blue with little
            // green fails the one on green.
            if (c.blue() > 200 && c.red() < 80 && c.green() > 40) ++nMapPixels;
        }
    // The dialog has 500 x 700 = 350000 pixels, so 2000 is well under one per cent: enough to show
    // a map without depending on how large the preview draws the page.
    EXPECT_GT(nMapPixels, 2000);
    // The page's fit was the preview's; the next screen paint fits the window.
    EXPECT_NE(pView->GetCore().m_viewport.nWidth, 0);
    pView->Invalidate(false);
    pView->UpdateBackBuffer();
    EXPECT_LE(pView->GetCore().m_viewport.nWidth, pView->GetBackBuffer().width());
}

TEST(SettingsStore, KeepsTheProfileUnderTheApplicationsKey) {
    TestApp();
    // The user's store: organisation and application of the profile, in the
    // platform's native place (only its name is looked at here).
    CQtSettingsStore native;
    EXPECT_EQ(native.GetSettings().organizationName(),
              QStringLiteral("Local AppWizard-Generated Applications"));
    EXPECT_EQ(native.GetSettings().applicationName(), QStringLiteral("Tesk"));
    EXPECT_EQ(native.GetSettings().format(), QSettings::NativeFormat);

    QTemporaryDir dir;
    const QString strIni = dir.filePath(QStringLiteral("tesk.ini"));
    CQtSettingsStore store(strIni);
    EXPECT_EQ(store.GetProfileInt("View", "ForeRGB", 0xFF0000), 0xFF0000);
    // Includes 0, which must not be taken for a missing value, and both the largest int and a
    // negative one.
    for (int nValue : {0, 0xFFFFFF, 0xE0E0E0, 0x7FFFFFFF, -1}) {
        EXPECT_TRUE(store.WriteProfileInt("View", "BackRGB", nValue));
        // The default is none of the written values, so a value that was lost cannot pass for one
        // that was read.
        EXPECT_EQ(store.GetProfileInt("View", "BackRGB", 12345), nValue);
    }
    // Written through at once, under section and key.
    QSettings raw(strIni, QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("View/BackRGB")).toInt(), -1);
    raw.setValue(QStringLiteral("View/Background"), QStringLiteral("not a number"));
    // Puts the text into the file before the next store opens it.
    raw.sync();
    CQtSettingsStore reread(strIni);
    // A text that is no number must give the caller's default, not the 0 that Qt's conversion
    // returns on failure.
    EXPECT_EQ(reread.GetProfileInt("View", "Background", 0xE0E0E0), 0xE0E0E0);
}

// The view on a screen of pixel ratio 2: the test runs itself again with
// Qt scaling by 2, and there checks the buffer and the pointer positions.
TEST_F(Shell, ViewWorksInDevicePixelsOnAHiDpiScreen) {
    // Qt reads the scale factor when the application starts, so a new process is needed. The
    // variable marks that process and keeps it from starting yet another one.
    if (qEnvironmentVariable("TESK_TEST_HIDPI") != QLatin1String("1")) {
        // On Linux this link leads to the running test program, wherever it was started from.
        const std::string strSelf = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toStdString();
        const std::string strCommand = "TESK_TEST_HIDPI=1 QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen '" +
                                       strSelf +
                                       "' --gtest_filter=Shell.ViewWorksInDevicePixelsOnAHiDpiScreen 2>&1";
        FILE* f = ::popen(strCommand.c_str(), "r");
        ASSERT_NE(f, nullptr);
        std::string strOut;
        char buf[4096];
        size_t n;
        // The output is read to its end before pclose(), so the child cannot get stuck on a full
        // pipe, and a failure can show all of it.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            strOut.append(buf, n);
        const int nStatus = ::pclose(f);
        EXPECT_EQ(nStatus, 0) << strOut;
        // A filter that matches no test also ends with status 0, so the summary must show that one
        // did run. The name in the filter has to follow this test's name if that changes.
        EXPECT_NE(strOut.find("[  PASSED  ] 1 test"), std::string::npos) << strOut;
        return;
    }
    ASSERT_TRUE(Start());
    CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
    ASSERT_NE(pFrame, nullptr);
    CTeskView* pView = PaintedView(pFrame);
    // If the scaling had no effect, the factors of 2 below would be wrong, so the test stops here.
    ASSERT_EQ(pView->devicePixelRatioF(), 2.0);
    // One buffer pixel per device pixel; the core's client area is that.
    EXPECT_EQ(pView->GetBackBuffer().size(), pView->size() * 2);
    EXPECT_EQ(pView->GetCore().GetClientWidth(), pView->width() * 2);
    // A pointer position is a device position for the core.
    const QPoint pt = pView->rect().center() + QPoint(7, 3);
    SendMouse(pView, QEvent::MouseMove, pt, Qt::NoButton, Qt::NoButton);
    // The event carries logical positions and the core works in device pixels: a pointer at 100,80
    // must be read out as 200,160.
    const CTeskViewCore::SReadout expected = pView->GetCore().ComputeReadout({pt.x() * 2, pt.y() * 2});
    EXPECT_EQ(Frame().GetPaneText(1).toStdString(), expected.strN);
    EXPECT_EQ(Frame().GetPaneText(3).toStdString(), expected.strZ);
    // Keeps the comparison above from passing on two empty texts.
    EXPECT_FALSE(expected.strZ.empty());
}
