// The main window: menus 128 and 129, the tool bar, the status bar and the
// MDI client that shows the tiled logo wherever no document window covers
// it.
#pragma once

#include <QMainWindow>
#include <QMdiArea>

#include <map>
#include <vector>

class CTeskApp;
class QLabel;
class QMenu;
class QToolBar;

// The MDI client: the 192 x 96 logo tiled from its top-left corner, never
// stretched or centred.
class CMDIClientWnd : public QMdiArea {
    Q_OBJECT

public:
    explicit CMDIClientWnd(QWidget* pParent = nullptr);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    explicit CMainFrame(CTeskApp& app);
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

    void UpdateRecentFileMenu();
    // Commands of the active view are enabled only while there is one.
    void UpdateCommandStates();
    // "Tesk", and the active document's name with it.
    void UpdateFrameTitle();

    // The files dropped on the window.
    void OnDropFiles(const QStringList& paths);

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

    CTeskApp& m_app;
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
