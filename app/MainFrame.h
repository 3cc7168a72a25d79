// The main window: menus 128 and 129, the tool bar, the status bar and the
// MDI client that shows the tiled logo wherever no document window covers
// it.
#pragma once

#include <QMainWindow>
#include <QMdiArea>

#include <map>
#include <vector>

class CChildFrame;
class QLabel;
class QMenu;
class QToolBar;

// The MDI client: the 192 x 96 logo tiled from its top-left corner, never
// stretched or centred. It places its document windows as the framework's
// MDI client does: each new one a step further down a cascade whose windows
// are all sized so that the last step still fits inside the client.
class CMDIClientWnd : public QMdiArea {
    Q_OBJECT

public:
    explicit CMDIClientWnd(QWidget* pParent = nullptr);

    // The client's own area in its coordinates (no scroll bars are shown);
    // valid before the window is first shown too.
    QRect GetClientRect() const;
    // The cascade step: one caption and frame.
    int GetCascadeStep() const;
    // The place of step nStep of the cascade (counted from 0, wrapping
    // round once the client is full).
    QRect GetCascadeRect(int nStep) const;
    // Where a new document window goes: the next step of the cascade that
    // no window stands on already.
    QRect GetNewWindowRect();
    // ｳｨﾝﾄﾞｳ > 重ねて表示 and 並べて表示: the windows that are not
    // minimized, cascaded from the top-left corner or tiled in columns of
    // wide windows one above the other; maximized windows are restored first.
    void CascadeWindows();
    void TileWindows();

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QList<QMdiSubWindow*> ArrangedWindows() const;
    int m_nCreated = 0;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the bars and the client; false when a part cannot be made.
    bool LoadFrame();

    CMDIClientWnd* GetMDIClient() const { return m_pMDIClient; }
    QToolBar* GetToolBar() const { return m_pToolBar; }
    QAction* GetAction(int nId) const;

    // Menu 128 while no document is open, 129 while one is.
    void SetMenu(int nMenuId);
    int GetMenuId() const { return m_nMenuId; }
    QStringList GetMenuTitles() const;
    QMenu* GetPopup(const QString& strTitle) const;

    // Status bar: pane 0 is the message pane, 1 to 3 the readout.
    QString GetPaneText(int nPane) const;
    void SetPaneText(int nPane, const QString& strText);
    QLabel* GetPane(int nPane) const;

    // The active document window; null when there is none (or it is on its
    // way out).
    CChildFrame* MDIGetActive() const;

    // The recent-file list's menu texts, most recent first.
    void UpdateRecentFileMenu(const QStringList& names);
    // Commands of the active view are enabled only while there is one.
    void UpdateCommandStates();
    // "Tesk", and the active document's name with it.
    void UpdateFrameTitle();

    // The files dropped on the window: signalled once the drop is over.
    void OnDropFiles(const QStringList& paths);

signals:
    // The commands the frame does not carry out itself (see OnCommand).
    void commandRequested(int nId);
    void recentFileRequested(int nIndex);
    // Files dropped on the window; connected queued, so that the drop has
    // finished (and its source been told) before the files open.
    void filesDropped(const QStringList& paths);
    // The window is closing: the documents go first.
    void closing();

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void CreateActions();
    QMenu* CreatePopup(const struct SMenuPopup& popup);
    void OnCommand(int nId);
    void OnWindowMenuAboutToShow(QMenu* pMenu);
    void OnArrangeIcons();

    CMDIClientWnd* m_pMDIClient = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pMessagePane = nullptr;
    QLabel* m_apPanes[3] = {nullptr, nullptr, nullptr};
    std::map<int, QAction*> m_actions;
    QAction* m_apRecent[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<QMenu*> m_menus128;
    std::vector<QMenu*> m_menus129;
    std::vector<QAction*> m_windowListActions;
    int m_nMenuId = 0;
};
