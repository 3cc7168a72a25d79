#include "MainFrame.h"

#include "Artwork.h"
#include "ChildFrame.h"
#include "RecentFileList.h"
#include "Resources.h"
#include "TeskApp.h"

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
#include <QToolBar>
#include <QUrl>

#include <algorithm>

namespace {

// The commands that only the active view handles.
const int VIEW_COMMANDS[] = {ID_FILE_CLOSE,     ID_FILE_PRINT,          ID_FILE_PRINT_PREVIEW, ID_SETTINGS_MAP,
                             ID_SETTINGS_COLOR, ID_SETTINGS_BACKGROUND, ID_WINDOW_NEW};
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
        for (int y = 0; y <= nBottom; y += LOGO_HEIGHT) painter.drawImage(QPoint(x, y), s_logo);
}

// ---------------------------------------------------------------------------
// CMainFrame

CMainFrame::CMainFrame(CTeskApp& app) : m_app(app) {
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
    UpdateRecentFileMenu();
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
        connect(pRecent, &QAction::triggered, this, [this, i]() { m_app.OnOpenRecentFile(i); });
        m_apRecent[i] = pRecent;
    }
    for (int nId : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        m_actions[nId]->setCheckable(true);
        m_actions[nId]->setChecked(true);
    }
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
            for (QAction* pRecent : m_apRecent) pMenu->addAction(pRecent);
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
        for (int i = 0; i < nPopups; ++i) menus.push_back(CreatePopup(pPopups[i]));
    }
    // The menus stay with the frame; the bar only shows those of the state.
    menuBar()->clear();
    for (QMenu* pMenu : menus) menuBar()->addMenu(pMenu);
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

void CMainFrame::UpdateRecentFileMenu() {
    const CRecentFileList& mru = m_app.GetRecentFileList();
    GetAction(ID_FILE_MRU_FILE1)->setVisible(mru.IsEmpty());
    for (int i = 0; i < RECENT_FILE_COUNT; ++i) {
        const bool bUsed = i < mru.GetCount();
        m_apRecent[i]->setVisible(bUsed);
        m_apRecent[i]->setText(bUsed ? mru.GetDisplayName(i) : QString());
    }
}

void CMainFrame::UpdateCommandStates() {
    const bool bView = m_app.GetActiveView() != nullptr;
    for (int nId : VIEW_COMMANDS)
        if (QAction* pAction = GetAction(nId)) pAction->setEnabled(bView);
    const bool bWindows = m_pMDIClient && !m_pMDIClient->subWindowList().isEmpty();
    for (int nId : WINDOW_COMMANDS)
        if (QAction* pAction = GetAction(nId)) pAction->setEnabled(bWindows);
}

void CMainFrame::UpdateFrameTitle() {
    const QString strApp = LoadString(IDR_MAINFRAME);
    CChildFrame* pFrame = m_app.GetActiveFrame();
    // A maximized document window adds its own title to the frame's
    // ("Tesk - [name:2]"); otherwise the frame names the active document.
    if (pFrame && !pFrame->isMaximized()) {
        setWindowTitle(strApp + QStringLiteral(" - ") + m_app.GetDocumentTitle(pFrame->GetDocument()));
    } else {
        setWindowTitle(strApp);
    }
}

void CMainFrame::OnCommand(int nId) {
    switch (nId) {
    case ID_FILE_OPEN: m_app.OnFileOpen(); break;
    case ID_FILE_CLOSE: m_app.OnFileClose(); break;
    case ID_FILE_PRINT: m_app.OnFilePrint(); break;
    case ID_FILE_PRINT_PREVIEW: m_app.OnFilePrintPreview(); break;
    case ID_FILE_PRINT_SETUP: m_app.OnFilePrintSetup(); break;
    case ID_APP_EXIT: close(); break;
    case ID_APP_ABOUT: m_app.OnAppAbout(); break;
    case ID_VIEW_TOOLBAR: m_pToolBar->setVisible(GetAction(nId)->isChecked()); break;
    case ID_VIEW_STATUS_BAR: statusBar()->setVisible(GetAction(nId)->isChecked()); break;
    case ID_SETTINGS_MAP:
    case ID_SETTINGS_COLOR:
    case ID_SETTINGS_BACKGROUND: m_app.OnViewCommand(nId); break;
    case ID_WINDOW_NEW: m_app.OnWindowNew(); break;
    case ID_WINDOW_CASCADE: m_pMDIClient->cascadeSubWindows(); break;
    case ID_WINDOW_TILE_HORZ: m_pMDIClient->tileSubWindows(); break;
    case ID_WINDOW_ARRANGE: OnArrangeIcons(); break;
    default: break;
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
    for (const QString& strPath : paths) m_app.OpenDocumentFile(strPath);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (!LocalFiles(pEvent->mimeData()).isEmpty()) pEvent->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* pEvent) {
    const QStringList paths = LocalFiles(pEvent->mimeData());
    if (paths.isEmpty()) return;
    pEvent->acceptProposedAction();
    OnDropFiles(paths);
}

void CMainFrame::closeEvent(QCloseEvent* pEvent) {
    // Nothing is ever modified: closing asks nothing.
    m_app.CloseAllDocuments();
    pEvent->accept();
}
