#include "MainFrame.h"

#include "Artwork.h"
#include "ChildFrame.h"
#include "RecentFileList.h"
#include "Resources.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// The commands that only the active view handles.
const int VIEW_COMMANDS[] = {ID_FILE_CLOSE,   ID_FILE_PRINT,     ID_FILE_PRINT_PREVIEW,
                             ID_SETTINGS_MAP, ID_SETTINGS_COLOR, ID_SETTINGS_BACKGROUND,
                             ID_WINDOW_NEW};
const int WINDOW_COMMANDS[] = {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ, ID_WINDOW_ARRANGE};

QStringList LocalFiles(const QMimeData* pData) {
    QStringList paths;
    if (!pData || !pData->hasUrls()) return paths;
    for (const QUrl& url : pData->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile());
    return paths;
}

} // namespace

// ---------------------------------------------------------------------------
// CMDIClientWnd

CMDIClientWnd::CMDIClientWnd(QWidget* pParent) : QMdiArea(pParent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QRect CMDIClientWnd::GetClientRect() const {
    // The frame's inside, which needs no shown viewport to be known.
    return QRect(QPoint(0, 0), contentsRect().size());
}

int CMDIClientWnd::GetCascadeStep() const {
    // A caption and a frame border, as the framework's cascade steps.
    const QList<QMdiSubWindow*> windows = subWindowList();
    const QWidget* pWindow = windows.isEmpty() ? nullptr : windows.front();
    const QStyle* pStyle = pWindow ? pWindow->style() : style();
    const int nCaption = pStyle->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, pWindow);
    const int nFrame = pStyle->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, pWindow);
    return std::max(nCaption + nFrame - 1, 8);
}

QRect CMDIClientWnd::GetCascadeRect(int nStep) const {
    // The cascade has as many steps as three steps fit into the client's
    // height; every window is the client less all those steps, so the last
    // step is still wholly inside, and the cascade starts again from the
    // top-left corner after it.
    const QRect rcClient = GetClientRect();
    const int nSpacing = GetCascadeStep();
    const int nSteps = std::max(rcClient.height() / (3 * nSpacing), 0);
    const int nOffset = nSpacing * (std::max(nStep, 0) % (nSteps + 1));
    const QSize sz(std::max(rcClient.width() - nSteps * nSpacing, 1),
                   std::max(rcClient.height() - nSteps * nSpacing, 1));
    return QRect(QPoint(nOffset, nOffset), sz);
}

QRect CMDIClientWnd::GetNewWindowRect() {
    // Each new window takes the next step; a step some shown window
    // already stands on is passed over (while there is a free one).
    const QRect rcClient = GetClientRect();
    const int nSpacing = GetCascadeStep();
    const int nSteps = std::max(rcClient.height() / (3 * nSpacing), 0) + 1;
    QList<QPoint> taken;
    for (QMdiSubWindow* pWindow : subWindowList())
        if (pWindow->isVisible() && !pWindow->isMinimized()) taken.push_back(pWindow->pos());
    QRect rc = GetCascadeRect(m_nCreated);
    for (int i = 0; i < nSteps && taken.contains(rc.topLeft()); ++i)
        rc = GetCascadeRect(++m_nCreated);
    ++m_nCreated;
    return rc;
}

QList<QMdiSubWindow*> CMDIClientWnd::ArrangedWindows() const {
    QList<QMdiSubWindow*> windows;
    // In the order they were created, minimized ones left where they are.
    for (QMdiSubWindow* pWindow : subWindowList(QMdiArea::CreationOrder)) {
        if (pWindow->isMinimized() || !pWindow->isVisible()) continue;
        if (pWindow->isMaximized()) pWindow->showNormal();
        windows.push_back(pWindow);
    }
    return windows;
}

void CMDIClientWnd::CascadeWindows() {
    const QList<QMdiSubWindow*> windows = ArrangedWindows();
    // The active window ends up on top, as the last of the cascade.
    QMdiSubWindow* pActive = activeSubWindow();
    QList<QMdiSubWindow*> order = windows;
    if (pActive && order.removeOne(pActive)) order.push_back(pActive);
    for (int i = 0; i < order.size(); ++i) {
        order[i]->setGeometry(GetCascadeRect(i));
        order[i]->raise();
    }
    m_nCreated = static_cast<int>(order.size());
}

void CMDIClientWnd::TileWindows() {
    const QList<QMdiSubWindow*> windows = ArrangedWindows();
    const int nTotal = static_cast<int>(windows.size());
    if (nTotal == 0) return;
    QRect rcClient = GetClientRect();
    // A row of minimized windows along the bottom stays uncovered.
    bool bIcons = false;
    for (QMdiSubWindow* pWindow : subWindowList())
        if (pWindow->isMinimized()) bIcons = true;
    if (bIcons) {
        int nIconHeight = 0;
        for (QMdiSubWindow* pWindow : subWindowList())
            if (pWindow->isMinimized()) nIconHeight = std::max(nIconHeight, pWindow->height());
        if (rcClient.height() - nIconHeight >= rcClient.height() / 2)
            rcClient.setHeight(rcClient.height() - nIconHeight);
    }
    // Wide windows one above the other: as many columns as the root of the
    // count says, the last column taking the windows left over.
    const int nColumns = std::max(static_cast<int>(std::sqrt(static_cast<double>(nTotal))), 1);
    int nRows = nTotal / nColumns;
    const int nWidth = rcClient.width() / nColumns;
    int nIndex = 0;
    for (int c = 0, x = 0; c < nColumns && nIndex < nTotal; ++c, x += nWidth) {
        if (c == nColumns - 1) nRows = nTotal - nIndex;
        const int nHeight = rcClient.height() / nRows;
        for (int r = 0, y = 0; r < nRows && nIndex < nTotal; ++r, y += nHeight, ++nIndex)
            windows[nIndex]->setGeometry(x, y, nWidth, nHeight);
    }
}

void CMDIClientWnd::paintEvent(QPaintEvent*) {
    QWidget* pClient = viewport();
    // One picture per pixel ratio, drawn at the screen's resolution so the
    // letters stay sharp on HiDPI screens; the tiles stay 192 x 96 logical
    // pixels apart.
    static QImage s_logo;
    const qreal dDpr = pClient->devicePixelRatioF();
    if (s_logo.isNull() || s_logo.devicePixelRatio() != dDpr) s_logo = LogoImage(dDpr);
    QPainter painter(pClient);
    const int nRight = pClient->width();
    const int nBottom = pClient->height();
    for (int x = 0; x <= nRight; x += LOGO_WIDTH)
        for (int y = 0; y <= nBottom; y += LOGO_HEIGHT)
            painter.drawImage(QPoint(x, y), s_logo);
}

// ---------------------------------------------------------------------------
// CMainFrame

CMainFrame::CMainFrame() {
    setWindowTitle(LoadString(IDR_MAINFRAME));
    setWindowIcon(AppIcon());
}

CMainFrame::~CMainFrame() {
    // The document windows go first, while every part of the frame is still
    // there; nothing of the frame is updated on their way out (nor when the
    // bars are hidden as the window goes).
    if (m_pToolBar) m_pToolBar->disconnect(this);
    if (m_pMDIClient) {
        m_pMDIClient->disconnect(this);
        CMDIClientWnd* pClient = m_pMDIClient;
        m_pMDIClient = nullptr;
        delete pClient;
    }
}

bool CMainFrame::LoadFrame() {
    // The client first: the document windows live in it.
    m_pMDIClient = new CMDIClientWnd(this);
    m_pMDIClient->setObjectName(QStringLiteral("MDIClient"));
    setCentralWidget(m_pMDIClient);
    connect(m_pMDIClient, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
        UpdateCommandStates();
        UpdateFrameTitle();
    });

    CreateActions();

    // The tool bar: flat, with a gripper, tool tips and prompts, dockable
    // on any side.
    m_pToolBar = new QToolBar(QStringLiteral("ﾂｰﾙ ﾊﾞｰ"), this);
    if (!m_pToolBar) return false;
    m_pToolBar->setObjectName(QStringLiteral("ToolBar"));
    m_pToolBar->setIconSize(QSize(TOOLBAR_IMAGE_WIDTH, TOOLBAR_IMAGE_HEIGHT));
    m_pToolBar->setMovable(true);
    m_pToolBar->setFloatable(true);
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int nId : TOOLBAR_BUTTONS) {
        if (nId == 0) {
            m_pToolBar->addSeparator();
        } else {
            m_pToolBar->addAction(GetAction(nId));
        }
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    connect(m_pToolBar, &QToolBar::visibilityChanged, this,
            [this](bool bVisible) { GetAction(ID_VIEW_TOOLBAR)->setChecked(bVisible); });

    // The status bar: the stretching message pane, then the three readout
    // panes, each as wide as its width text in the bar's font.
    QStatusBar* pBar = statusBar();
    if (!pBar) return false;
    m_pMessagePane = new QLabel(LoadString(AFX_IDS_IDLEMESSAGE), pBar);
    m_pMessagePane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pBar->addWidget(m_pMessagePane, 1);
    for (int i = 0; i < 3; ++i) {
        QLabel* pPane = new QLabel(IndicatorText(i + 1), pBar);
        pPane->setObjectName(QStringLiteral("Pane%1").arg(i + 1));
        pPane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pPane->setMargin(1);
        const int nText = pPane->fontMetrics().horizontalAdvance(IndicatorText(i + 1));
        pPane->setFixedWidth(nText + 2 * (pPane->frameWidth() + pPane->margin()) + 4);
        pBar->addPermanentWidget(pPane);
        m_apPanes[i] = pPane;
    }

    SetMenu(IDR_MAINFRAME);
    UpdateRecentFileMenu(QStringList());
    UpdateCommandStates();
    return true;
}

void CMainFrame::CreateActions() {
    auto make = [this](int nId, const char* pszText) {
        if (m_actions.count(nId)) return m_actions[nId];
        QAction* pAction = new QAction(QString::fromUtf8(pszText), this);
        pAction->setData(nId);
        pAction->setStatusTip(PromptOf(nId));
        const QString strTip = ToolTipOf(nId);
        if (!strTip.isEmpty()) pAction->setToolTip(strTip);
        const int nImage = ToolbarImageIndex(nId);
        if (nImage >= 0) pAction->setIcon(ToolbarIcon(nImage));
        // The menus show texts only, as the tool bar shows the images.
        pAction->setIconVisibleInMenu(false);
        // The menu shows the text after the tab as the shortcut; the
        // accelerator itself works wherever the window has the focus.
        const QString strKey = ShortcutOf(pszText);
        if (!strKey.isEmpty()) {
            pAction->setShortcut(QKeySequence(strKey, QKeySequence::PortableText));
            pAction->setShortcutContext(Qt::WindowShortcut);
            addAction(pAction);
        }
        connect(pAction, &QAction::triggered, this, [this, nId]() { OnCommand(nId); });
        m_actions[nId] = pAction;
        return pAction;
    };
    for (int nMenu : {IDR_TESKTYPE, IDR_MAINFRAME}) {
        int nPopups = 0;
        const SMenuPopup* pPopups = GetMenu(nMenu, &nPopups);
        for (int i = 0; i < nPopups; ++i)
            for (int j = 0; j < pPopups[i].nItems; ++j)
                if (pPopups[i].pItems[j].nId) make(pPopups[i].pItems[j].nId, pPopups[i].pItems[j].pszText);
    }
    // "最近使ったﾌｧｲﾙ" stands for the list while it is empty.
    QAction* pPlaceholder = m_actions[ID_FILE_MRU_FILE1];
    pPlaceholder->setEnabled(false);
    for (int i = 0; i < RECENT_FILE_COUNT; ++i) {
        QAction* pRecent = new QAction(this);
        pRecent->setData(ID_FILE_MRU_FILE1 + i);
        pRecent->setStatusTip(PromptOf(ID_FILE_MRU_FILE1 + i));
        pRecent->setVisible(false);
        connect(pRecent, &QAction::triggered, this, [this, i]() { emit recentFileRequested(i); });
        m_apRecent[i] = pRecent;
    }
    for (int nId : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        m_actions[nId]->setCheckable(true);
        m_actions[nId]->setChecked(true);
    }
    // The framework's keys of the document windows, in no menu: Ctrl+F4
    // closes the active one, Ctrl+F6 and Ctrl+Shift+F6 go to the next and
    // the previous one.
    auto key = [this](const char* pszKey, auto pfnHandler) {
        QAction* pAction = new QAction(this);
        pAction->setShortcut(QKeySequence(QString::fromLatin1(pszKey), QKeySequence::PortableText));
        pAction->setShortcutContext(Qt::WindowShortcut);
        connect(pAction, &QAction::triggered, this, pfnHandler);
        addAction(pAction);
    };
    // The document window's own Close takes the platform's close keys,
    // Ctrl+F4 among them on some platforms only; a second Ctrl+F4 there
    // would make the key ambiguous, and do nothing.
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    if (!QKeySequence::keyBindings(QKeySequence::Close).contains(ctrlF4))
        key("Ctrl+F4", [this]() {
            if (CChildFrame* pFrame = MDIGetActive()) pFrame->close();
        });
    key("Ctrl+F6", [this]() { m_pMDIClient->activateNextSubWindow(); });
    key("Ctrl+Shift+F6", [this]() { m_pMDIClient->activatePreviousSubWindow(); });
}

QAction* CMainFrame::GetAction(int nId) const {
    auto it = m_actions.find(nId);
    return it == m_actions.end() ? nullptr : it->second;
}

QMenu* CMainFrame::CreatePopup(const SMenuPopup& popup) {
    QMenu* pMenu = new QMenu(QString::fromUtf8(popup.pszTitle), this);
    for (int j = 0; j < popup.nItems; ++j) {
        const SMenuItem& item = popup.pItems[j];
        if (item.nId == 0) {
            pMenu->addSeparator();
            continue;
        }
        pMenu->addAction(GetAction(item.nId));
        if (item.nId == ID_FILE_MRU_FILE1)
            for (QAction* pRecent : m_apRecent)
                pMenu->addAction(pRecent);
        if (item.nId == ID_WINDOW_ARRANGE)
            connect(pMenu, &QMenu::aboutToShow, this, [this, pMenu]() { OnWindowMenuAboutToShow(pMenu); });
    }
    return pMenu;
}

void CMainFrame::SetMenu(int nMenuId) {
    if (nMenuId == m_nMenuId) return;
    std::vector<QMenu*>& menus = nMenuId == IDR_TESKTYPE ? m_menus129 : m_menus128;
    if (menus.empty()) {
        int nPopups = 0;
        const SMenuPopup* pPopups = GetMenu(nMenuId, &nPopups);
        for (int i = 0; i < nPopups; ++i)
            menus.push_back(CreatePopup(pPopups[i]));
    }
    // The menus stay with the frame; the bar only shows those of the state.
    menuBar()->clear();
    for (QMenu* pMenu : menus)
        menuBar()->addMenu(pMenu);
    m_nMenuId = nMenuId;
}

QStringList CMainFrame::GetMenuTitles() const {
    QStringList titles;
    for (QAction* pAction : menuBar()->actions())
        if (pAction->menu()) titles.push_back(pAction->text());
    return titles;
}

QMenu* CMainFrame::GetPopup(const QString& strTitle) const {
    for (QAction* pAction : menuBar()->actions())
        if (pAction->menu() && pAction->text() == strTitle) return pAction->menu();
    return nullptr;
}

QString CMainFrame::GetPaneText(int nPane) const {
    if (nPane == 0) {
        const QString strMessage = const_cast<CMainFrame*>(this)->statusBar()->currentMessage();
        return strMessage.isEmpty() ? m_pMessagePane->text() : strMessage;
    }
    QLabel* pPane = GetPane(nPane);
    return pPane ? pPane->text() : QString();
}

QLabel* CMainFrame::GetPane(int nPane) const {
    if (nPane == 0) return m_pMessagePane;
    return nPane >= 1 && nPane <= 3 ? m_apPanes[nPane - 1] : nullptr;
}

void CMainFrame::SetPaneText(int nPane, const QString& strText) {
    if (QLabel* pPane = GetPane(nPane)) pPane->setText(strText);
}

CChildFrame* CMainFrame::MDIGetActive() const {
    if (!m_pMDIClient) return nullptr;
    auto* pFrame = qobject_cast<CChildFrame*>(m_pMDIClient->currentSubWindow());
    return pFrame && !pFrame->IsDestroying() ? pFrame : nullptr;
}

void CMainFrame::UpdateRecentFileMenu(const QStringList& names) {
    GetAction(ID_FILE_MRU_FILE1)->setVisible(names.isEmpty());
    for (int i = 0; i < RECENT_FILE_COUNT; ++i) {
        const bool bUsed = i < names.size();
        m_apRecent[i]->setVisible(bUsed);
        m_apRecent[i]->setText(bUsed ? names[i] : QString());
    }
}

void CMainFrame::UpdateCommandStates() {
    const CChildFrame* pActive = MDIGetActive();
    const bool bView = pActive && pActive->GetView();
    for (int nId : VIEW_COMMANDS)
        if (QAction* pAction = GetAction(nId)) pAction->setEnabled(bView);
    const bool bWindows = m_pMDIClient && !m_pMDIClient->subWindowList().isEmpty();
    for (int nId : WINDOW_COMMANDS)
        if (QAction* pAction = GetAction(nId)) pAction->setEnabled(bWindows);
}

void CMainFrame::UpdateFrameTitle() {
    const QString strApp = LoadString(IDR_MAINFRAME);
    const CChildFrame* pFrame = MDIGetActive();
    // A maximized document window adds its own title to the frame's
    // ("Tesk - [name:2]"); otherwise the frame names the active document.
    if (pFrame && !pFrame->isMaximized()) {
        setWindowTitle(strApp + QStringLiteral(" - ") + pFrame->GetDocTitle());
    } else {
        setWindowTitle(strApp);
    }
}

void CMainFrame::OnCommand(int nId) {
    switch (nId) {
    // The frame's own commands; the documents' go to the application.
    case ID_APP_EXIT:
        close();
        break;
    case ID_VIEW_TOOLBAR:
        m_pToolBar->setVisible(GetAction(nId)->isChecked());
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(GetAction(nId)->isChecked());
        break;
    case ID_WINDOW_CASCADE:
        m_pMDIClient->CascadeWindows();
        break;
    case ID_WINDOW_TILE_HORZ:
        m_pMDIClient->TileWindows();
        break;
    case ID_WINDOW_ARRANGE:
        OnArrangeIcons();
        break;
    default:
        emit commandRequested(nId);
        break;
    }
}

void CMainFrame::OnWindowMenuAboutToShow(QMenu* pMenu) {
    // The open windows follow the commands, numbered, the active one checked.
    for (QAction* pAction : m_windowListActions) {
        pMenu->removeAction(pAction);
        pAction->deleteLater();
    }
    m_windowListActions.clear();
    const QList<QMdiSubWindow*> windows = m_pMDIClient->subWindowList();
    if (windows.isEmpty()) return;
    m_windowListActions.push_back(pMenu->addSeparator());
    QMdiSubWindow* pCurrent = m_pMDIClient->currentSubWindow();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* pWindow = windows[i];
        QString strTitle = pWindow->windowTitle();
        strTitle.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* pAction = pMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(strTitle));
        pAction->setCheckable(true);
        pAction->setChecked(pWindow == pCurrent);
        connect(pAction, &QAction::triggered, this, [this, pWindow]() {
            if (m_pMDIClient->subWindowList().contains(pWindow)) {
                if (pWindow->isMinimized()) pWindow->showNormal();
                m_pMDIClient->setActiveSubWindow(pWindow);
            }
        });
        m_windowListActions.push_back(pAction);
    }
}

void CMainFrame::OnArrangeIcons() {
    // The minimized windows in a row along the bottom of the client.
    int x = 0;
    int nRowTop = m_pMDIClient->viewport()->height();
    for (QMdiSubWindow* pWindow : m_pMDIClient->subWindowList()) {
        if (!pWindow->isMinimized()) continue;
        const QSize sz = pWindow->size();
        if (x > 0 && x + sz.width() > m_pMDIClient->viewport()->width()) {
            x = 0;
            nRowTop -= sz.height();
        }
        pWindow->move(x, nRowTop - sz.height());
        x += sz.width();
    }
}

void CMainFrame::OnDropFiles(const QStringList& paths) {
    activateWindow();
    emit filesDropped(paths);
}

// The viewer only reads a dropped file: it takes it as a copy (or a link),
// never as a move, which would tell a file manager the file was taken away.
// A source that offers nothing but a move keeps its file.
static bool AcceptAsCopy(QDropEvent* pEvent) {
    for (Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (pEvent->possibleActions() & action) {
            pEvent->setDropAction(action);
            pEvent->accept();
            return true;
        }
    }
    pEvent->ignore();
    return false;
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (!LocalFiles(pEvent->mimeData()).isEmpty()) AcceptAsCopy(pEvent);
}

void CMainFrame::dropEvent(QDropEvent* pEvent) {
    const QStringList paths = LocalFiles(pEvent->mimeData());
    if (paths.isEmpty() || !AcceptAsCopy(pEvent)) return;
    OnDropFiles(paths);
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    // Nothing is ever modified: closing asks nothing.
    emit closing();
    pEvent->accept();
}
