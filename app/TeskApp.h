// The application: start-up, the documents and their views, and the
// commands of the application and the frame. One CTeskDoc is made for each
// file opened; each has one or more views, each in a child frame of its
// own; the document goes with its last view.
//
// The frames know nothing of the application: they signal their commands,
// dropped files and their going, and the application connects to them.
#pragma once

#include "CommandLine.h"
#include "RecentFileList.h"
#include "ShellReporter.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class CChildFrame;
class CMainFrame;
class CQtSettingsStore;
class CTeskDoc;
class CTeskView;
class QPrinter;
class QPrintPreviewDialog;
class CScreenFitFilter;

// The resolution printing and the preview run at. The sheets' print sizes
// are in printer dots (labels 48 dots high, the border 5 dots wide), made
// for 360 dpi printers: a PDF file is made at 360 dpi, so a label's glyphs
// are 3 mm high; a printer runs at the resolution it offers nearest to 360
// (300 of 300, 600 and 1200), or at 360 when it names none.
int ChoosePrintResolution(bool bPdf, const QList<int>& offered);
int ChoosePrintResolution(const QPrinter& printer);
void SetPrintResolution(QPrinter& printer);

// Qt's own texts (the file, print, page set-up and preview dialogs, the
// boxes' buttons) in Japanese, as the menus are: the translator installed
// on the application, owned by pOwner; null when Qt's translations are not
// installed (Debian qt6-translations-l10n).
class QTranslator* InstallFrameworkTranslations(QObject* pOwner);

class CTeskApp : public QObject {
    Q_OBJECT

public:
    // The settings store holds the colours and the recent-file list.
    explicit CTeskApp(CQtSettingsStore& store, QObject* pParent = nullptr);
    ~CTeskApp() override;

    // Whether a person can see the boxes (false without a display): a run
    // that is not interactive reports on stderr only. Set before start-up.
    void SetInteractive(bool bInteractive) { m_bInteractive = bInteractive; }
    const CShellReporter& GetReporter() const { return m_reporter; }

    // Start-up. False ends the run (the main frame could not be made, the
    // named files could not be opened, or the run was to print), with
    // GetExitCode() the program's exit status.
    bool InitInstance(const SCommandLineInfo& info);
    int GetExitCode() const { return m_nExitCode; }

    CMainFrame* GetMainFrame() const { return m_pMainFrame; }
    CQtSettingsStore& GetSettingsStore() { return m_store; }
    CRecentFileList& GetRecentFileList() { return m_recentFiles; }
    const CRecentFileList& GetRecentFileList() const { return m_recentFiles; }

    // Opens a file in a new document window, or activates the window of the
    // file when it is open already. Null when the file cannot be opened at
    // all (missing, a folder, unreadable, ...), which has been reported.
    CChildFrame* OpenDocumentFile(const QString& strPath);

    int GetDocumentCount() const { return static_cast<int>(m_docs.size()); }
    CTeskDoc* GetDocument(int nIndex) const;
    std::vector<CChildFrame*> GetFrames(const CTeskDoc& doc) const;
    // The file name the windows of a document show.
    QString GetDocumentTitle(const CTeskDoc& doc) const;
    CChildFrame* GetActiveFrame() const;
    CTeskView* GetActiveView() const;

    // Commands.
    void OnCommand(int nId);
    // The folder the Open dialog starts in: that of the last file opened,
    // else the working folder.
    QString GetOpenDialogFolder() const;
    void OnFileOpen();
    void OnFileClose();
    void OnFilePrint();
    void OnFilePrintPreview();
    void OnFilePrintSetup();
    void OnAppAbout();
    CChildFrame* OnWindowNew();
    void OnOpenRecentFile(int nIndex);
    // The settings commands, handled by the active view.
    void OnViewCommand(int nId);
    void CloseDocument(CTeskDoc& doc);
    void CloseAllDocuments();

    // One page of the view on the printer, without a dialog; false (and
    // reported) when the printer could not be used.
    bool PrintView(CTeskView& view, QPrinter& printer);
    // The print preview of the view's page, ready to be shown.
    std::unique_ptr<QPrintPreviewDialog> CreatePrintPreview(CTeskView& view);
    // The printer the print commands share (print setup changes it).
    QPrinter& GetPrinter();

    // Saves a picture of the main window once it is shown and its views
    // have painted, then ends the run.
    void ScheduleScreenshot(const QString& strPath);

    // The files dropped on the main window, once the drop has finished.
    void OnDropFiles(const QStringList& paths);

private:
    struct SDocEntry {
        std::unique_ptr<CTeskDoc> pDoc;
        QString strPathKey; // canonical path: the same file is one document
        QString strTitle;
        std::vector<CChildFrame*> frames;
    };

    SDocEntry* FindEntry(const CTeskDoc& doc) const;
    CChildFrame* CreateFrame(SDocEntry& entry);
    void UpdateFrameCounts(SDocEntry& entry);
    void AddToRecentFileList(const QString& strPath);
    bool ProcessPrintCommand(const SCommandLineInfo& info);
    void OnFrameDestroyed(CChildFrame* pFrame);
    void OnFramesChanged();
    void UpdateRecentFileMenu();
    void TakeScreenshot();

    CQtSettingsStore& m_store;
    CRecentFileList m_recentFiles;
    CMainFrame* m_pMainFrame = nullptr;
    std::vector<std::unique_ptr<SDocEntry>> m_docs;
    std::unique_ptr<QPrinter> m_pPrinter;
    CScreenFitFilter* m_pScreenFit = nullptr;
    CShellReporter m_reporter;
    bool m_bInteractive = true;
    bool m_bClosing = false;
    int m_nExitCode = 0;
    QString m_strScreenshot;
};
