#include "TeskApp.h"

#include "AboutDlg.h"
#include "ChildFrame.h"
#include "LoadReporter.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "QtSettingsStore.h"
#include "Resources.h"
#include "TeskDoc.h"
#include "TeskView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* MSG_PRINT_FAILED = "印刷を開始できませんでした。";
constexpr const char* OPEN_DIALOG_TITLE = "開く";

QSize DefaultFrameSize() {
    QSize sz(1024, 768);
    if (const QScreen* pScreen = QGuiApplication::primaryScreen()) {
        const QRect rc = pScreen->availableGeometry();
        sz = QSize(rc.width() * 4 / 5, rc.height() * 4 / 5);
    }
    return sz.boundedTo(QSize(1280, 960)).expandedTo(QSize(640, 480));
}

} // namespace

CTeskApp::CTeskApp(CQtSettingsStore& store, QObject* pParent) : QObject(pParent), m_store(store) {}

CTeskApp::~CTeskApp() {
    // The frames go with the main window, each freeing its view and, with
    // the last view, its document.
    m_bClosing = true;
    delete m_pMainFrame;
    m_pMainFrame = nullptr;
    m_docs.clear();
}

// ---------------------------------------------------------------------------
// Start-up

bool CTeskApp::InitInstance(const SCommandLineInfo& info) {
    m_recentFiles.ReadList(m_store);

    m_pMainFrame = new CMainFrame(*this);
    if (!m_pMainFrame->LoadFrame()) {
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
        m_nExitCode = 1;
        return false;
    }
    // Files dropped on the window open.
    m_pMainFrame->setAcceptDrops(true);
    m_pMainFrame->resize(DefaultFrameSize());

    if (info.IsPrint()) {
        m_nExitCode = ProcessPrintCommand(info) ? 0 : 1;
        return false;
    }
    if (info.nShellCommand == SCommandLineInfo::FileOpen) {
        int nOpened = 0;
        for (const std::string& strFile : info.files)
            if (OpenDocumentFile(QFile::decodeName(QByteArray::fromStdString(strFile)))) ++nOpened;
        // A command line none of whose files opens ends the run.
        if (nOpened == 0) {
            m_nExitCode = 1;
            return false;
        }
    }
    m_pMainFrame->show();
    if (!info.strScreenshot.empty()) ScheduleScreenshot(QFile::decodeName(QByteArray::fromStdString(info.strScreenshot)));
    return true;
}

bool CTeskApp::ProcessPrintCommand(const SCommandLineInfo& info) {
    // Nobody is there to click a box: what goes wrong goes to stderr.
    m_bReportToStderr = true;
    bool bOk = true;
    for (const std::string& strFile : info.files) {
        CChildFrame* pFrame = OpenDocumentFile(QFile::decodeName(QByteArray::fromStdString(strFile)));
        if (!pFrame) {
            bOk = false;
            continue;
        }
        QPrinter printer(QPrinter::HighResolution);
        switch (info.nShellCommand) {
        case SCommandLineInfo::FilePrintToPdf:
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QFile::decodeName(QByteArray::fromStdString(info.strPdfPath)));
            printer.setPageSize(QPageSize(QPageSize::A4));
            break;
        case SCommandLineInfo::FilePrintTo: {
            const QString strName = QString::fromLocal8Bit(info.strPrinterName.c_str());
            if (QPrinterInfo::printerInfo(strName).isNull()) {
                std::fprintf(stderr, "tesk: no printer named '%s'\n", info.strPrinterName.c_str());
                bOk = false;
                continue;
            }
            printer.setPrinterName(strName);
            break;
        }
        default: {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            if (def.isNull()) {
                std::fprintf(stderr, "tesk: no default printer is set up\n");
                bOk = false;
                continue;
            }
            printer.setPrinterName(def.printerName());
            break;
        }
        }
        if (!PrintView(*pFrame->GetView(), printer)) bOk = false;
    }
    return bOk;
}

// ---------------------------------------------------------------------------
// Documents and views

CChildFrame* CTeskApp::OpenDocumentFile(const QString& strPath) {
    if (!m_pMainFrame || strPath.isEmpty()) return nullptr;
    const QFileInfo fi(strPath);
    const QString strCanonical = fi.canonicalFilePath();
    if (!strCanonical.isEmpty()) {
        for (const auto& pEntry : m_docs) {
            if (pEntry->strPathKey != strCanonical || pEntry->frames.empty()) continue;
            CChildFrame* pFrame = pEntry->frames.front();
            if (pFrame->isMinimized()) pFrame->showNormal();
            m_pMainFrame->GetMDIClient()->setActiveSubWindow(pFrame);
            return pFrame;
        }
    }

    auto pEntry = std::make_unique<SDocEntry>();
    pEntry->pDoc = std::make_unique<CTeskDoc>();
    // The loader's messages, shown once loading is over (so that the wait
    // cursor is gone by then), in the order it gave them.
    CListReporter reporter;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QByteArray path = QFile::encodeName(strPath);
    const bool bOpened = pEntry->pDoc->OnOpenDocument(std::string(path.constData(), static_cast<size_t>(path.size())),
                                                      reporter);
    QGuiApplication::restoreOverrideCursor();
    if (!bOpened) {
        if (m_bReportToStderr) {
            std::fprintf(stderr, "tesk: %s: %s\n", path.constData(), MSG_OPEN_FAILED);
        } else {
            AfxMessageBox(m_pMainFrame, QString::fromUtf8(MSG_OPEN_FAILED));
        }
        return nullptr;
    }
    // The loader's own messages do not stop the window from opening.
    for (const std::string& strMessage : reporter.m_messages) {
        if (m_bReportToStderr) {
            std::fprintf(stderr, "message: %s\n", strMessage.c_str());
        } else {
            AfxMessageBox(m_pMainFrame, QString::fromStdString(strMessage));
        }
    }

    pEntry->strPathKey = strCanonical.isEmpty() ? fi.absoluteFilePath() : strCanonical;
    pEntry->strTitle = fi.fileName();
    AddToRecentFileList(pEntry->strPathKey);
    m_docs.push_back(std::move(pEntry));
    return CreateFrame(*m_docs.back());
}

CChildFrame* CTeskApp::CreateFrame(SDocEntry& entry) {
    CTeskView* pView = new CTeskView(*entry.pDoc, m_store);
    CChildFrame* pFrame = new CChildFrame(*this, *entry.pDoc, pView);
    entry.frames.push_back(pFrame);
    connect(pView, &CTeskView::paneTextChanged, m_pMainFrame, &CMainFrame::SetPaneText);
    connect(pFrame, &QMdiSubWindow::windowStateChanged, m_pMainFrame, [this]() {
        if (m_pMainFrame && !m_bClosing) m_pMainFrame->UpdateFrameTitle();
    });

    CMDIClientWnd* pClient = m_pMainFrame->GetMDIClient();
    pClient->addSubWindow(pFrame);
    // Before the main window is first shown its client has no size yet;
    // the frame's size stands in for it then.
    const QSize szClient = m_pMainFrame->isVisible() ? pClient->viewport()->size()
                                                     : m_pMainFrame->size() - QSize(0, 100);
    pFrame->resize(QSize(szClient.width() * 2 / 3, szClient.height() * 2 / 3).expandedTo(QSize(320, 240)));
    UpdateFrameCounts(entry);
    pView->OnInitialUpdate();
    pFrame->show();
    pClient->setActiveSubWindow(pFrame);
    pView->setFocus();
    OnFramesChanged();
    return pFrame;
}

void CTeskApp::UpdateFrameCounts(SDocEntry& entry) {
    // One window shows the file name; several are numbered "name:1", "name:2".
    const size_t nFrames = entry.frames.size();
    for (size_t i = 0; i < nFrames; ++i) {
        entry.frames[i]->setWindowTitle(nFrames == 1 ? entry.strTitle
                                                     : QStringLiteral("%1:%2").arg(entry.strTitle).arg(i + 1));
    }
}

void CTeskApp::OnFrameDestroyed(CChildFrame* pFrame) {
    for (auto it = m_docs.begin(); it != m_docs.end(); ++it) {
        std::vector<CChildFrame*>& frames = (*it)->frames;
        auto pos = std::find(frames.begin(), frames.end(), pFrame);
        if (pos == frames.end()) continue;
        frames.erase(pos);
        if (frames.empty()) {
            // The last view is gone: the document and its buffer go too.
            m_docs.erase(it);
        } else {
            UpdateFrameCounts(**it);
        }
        break;
    }
    if (!m_bClosing) OnFramesChanged();
}

void CTeskApp::OnFramesChanged() {
    if (!m_pMainFrame) return;
    m_pMainFrame->SetMenu(m_docs.empty() ? IDR_MAINFRAME : IDR_TESKTYPE);
    m_pMainFrame->UpdateCommandStates();
    m_pMainFrame->UpdateFrameTitle();
}

CTeskApp::SDocEntry* CTeskApp::FindEntry(const CTeskDoc& doc) const {
    for (const auto& pEntry : m_docs)
        if (pEntry->pDoc.get() == &doc) return pEntry.get();
    return nullptr;
}

CTeskDoc* CTeskApp::GetDocument(int nIndex) const {
    if (nIndex < 0 || nIndex >= GetDocumentCount()) return nullptr;
    return m_docs[static_cast<size_t>(nIndex)]->pDoc.get();
}

std::vector<CChildFrame*> CTeskApp::GetFrames(const CTeskDoc& doc) const {
    const SDocEntry* pEntry = FindEntry(doc);
    return pEntry ? pEntry->frames : std::vector<CChildFrame*>();
}

QString CTeskApp::GetDocumentTitle(const CTeskDoc& doc) const {
    const SDocEntry* pEntry = FindEntry(doc);
    return pEntry ? pEntry->strTitle : QString();
}

CChildFrame* CTeskApp::GetActiveFrame() const {
    if (!m_pMainFrame || !m_pMainFrame->GetMDIClient()) return nullptr;
    QMdiSubWindow* pCurrent = m_pMainFrame->GetMDIClient()->currentSubWindow();
    if (!pCurrent) return nullptr;
    // Only a frame that is still one of ours (not one on its way out).
    for (const auto& pEntry : m_docs)
        for (CChildFrame* pFrame : pEntry->frames)
            if (pFrame == pCurrent) return pFrame;
    return nullptr;
}

CTeskView* CTeskApp::GetActiveView() const {
    CChildFrame* pFrame = GetActiveFrame();
    return pFrame ? pFrame->GetView() : nullptr;
}

void CTeskApp::AddToRecentFileList(const QString& strPath) {
    m_recentFiles.Add(strPath);
    m_recentFiles.WriteList(m_store);
    if (m_pMainFrame) m_pMainFrame->UpdateRecentFileMenu();
}

// ---------------------------------------------------------------------------
// Commands

void CTeskApp::OnFileOpen() {
    const QString strPath = QFileDialog::getOpenFileName(m_pMainFrame, QString::fromUtf8(OPEN_DIALOG_TITLE), QString(),
                                                         OpenDialogFilter());
    if (!strPath.isEmpty()) OpenDocumentFile(strPath);
}

void CTeskApp::OnFileClose() {
    if (CChildFrame* pFrame = GetActiveFrame()) CloseDocument(pFrame->GetDocument());
}

void CTeskApp::CloseDocument(CTeskDoc& doc) {
    // Every window of the document; the document goes with the last.
    const std::vector<CChildFrame*> frames = GetFrames(doc);
    for (CChildFrame* pFrame : frames) pFrame->close();
}

void CTeskApp::CloseAllDocuments() {
    std::vector<CChildFrame*> frames;
    for (const auto& pEntry : m_docs) frames.insert(frames.end(), pEntry->frames.begin(), pEntry->frames.end());
    for (CChildFrame* pFrame : frames) pFrame->close();
}

CChildFrame* CTeskApp::OnWindowNew() {
    CChildFrame* pActive = GetActiveFrame();
    if (!pActive) return nullptr;
    SDocEntry* pEntry = FindEntry(pActive->GetDocument());
    // A new view starts from the default settings, whatever the other
    // windows of the document show.
    return pEntry ? CreateFrame(*pEntry) : nullptr;
}

void CTeskApp::OnOpenRecentFile(int nIndex) {
    const QString strPath = m_recentFiles.GetAt(nIndex);
    if (strPath.isEmpty()) return;
    if (!OpenDocumentFile(strPath)) {
        // A file that cannot be opened any more leaves the list.
        m_recentFiles.Remove(nIndex);
        m_recentFiles.WriteList(m_store);
        if (m_pMainFrame) m_pMainFrame->UpdateRecentFileMenu();
    }
}

void CTeskApp::OnViewCommand(int nId) {
    CTeskView* pView = GetActiveView();
    if (!pView) return;
    switch (nId) {
    case ID_SETTINGS_MAP: pView->OnSettingsMap(); break;
    case ID_SETTINGS_COLOR: pView->OnSettingsColor(); break;
    case ID_SETTINGS_BACKGROUND: pView->OnSettingsBackground(); break;
    default: break;
    }
}

void CTeskApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainFrame);
    dlg.exec();
}

QPrinter& CTeskApp::GetPrinter() {
    if (!m_pPrinter) m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pPrinter;
}

bool CTeskApp::PrintView(CTeskView& view, QPrinter& printer) {
    printer.setDocName(GetDocumentTitle(view.GetDocument()));
    if (view.PrintOnePage(printer)) return true;
    if (m_bReportToStderr) {
        std::fprintf(stderr, "tesk: %s\n", MSG_PRINT_FAILED);
    } else {
        AfxMessageBox(m_pMainFrame, QString::fromUtf8(MSG_PRINT_FAILED));
    }
    return false;
}

void CTeskApp::OnFilePrint() {
    CTeskView* pView = GetActiveView();
    if (!pView) return;
    QPrinter& printer = GetPrinter();
    QPrintDialog dlg(&printer, m_pMainFrame);
    // One page is all there is.
    dlg.setMinMax(1, 1);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    if (dlg.exec() != QDialog::Accepted) return;
    PrintView(*pView, printer);
}

std::unique_ptr<QPrintPreviewDialog> CTeskApp::CreatePrintPreview(CTeskView& view) {
    QPrinter& printer = GetPrinter();
    printer.setDocName(GetDocumentTitle(view.GetDocument()));
    auto pDlg = std::make_unique<QPrintPreviewDialog>(&printer, m_pMainFrame);
    QPointer<CTeskView> pView = &view;
    connect(pDlg.get(), &QPrintPreviewDialog::paintRequested, this, [pView](QPrinter* pPrinter) {
        if (!pView) return;
        QPainter painter(pPrinter);
        if (painter.isActive()) pView->OnPrint(painter, *pPrinter);
    });
    return pDlg;
}

void CTeskApp::OnFilePrintPreview() {
    QPointer<CTeskView> pView = GetActiveView();
    if (!pView) return;
    std::unique_ptr<QPrintPreviewDialog> pDlg = CreatePrintPreview(*pView);
    pDlg->exec();
    // The preview pages replaced the screen's fit.
    if (pView) pView->Invalidate(false);
}

void CTeskApp::OnFilePrintSetup() {
    QPageSetupDialog dlg(&GetPrinter(), m_pMainFrame);
    dlg.exec();
}

// ---------------------------------------------------------------------------
// Screenshot of the shown window

void CTeskApp::ScheduleScreenshot(const QString& strPath) {
    m_strScreenshot = strPath;
    auto* pTimer = new QTimer(this);
    auto pElapsed = std::make_shared<QElapsedTimer>();
    auto pReadyTicks = std::make_shared<int>(0);
    pElapsed->start();
    connect(pTimer, &QTimer::timeout, this, [this, pTimer, pElapsed, pReadyTicks]() {
        bool bReady = m_pMainFrame && m_pMainFrame->isVisible() && m_pMainFrame->windowHandle() &&
                      m_pMainFrame->windowHandle()->isExposed();
        for (const auto& pEntry : m_docs)
            for (CChildFrame* pFrame : pEntry->frames)
                if (pFrame->GetView() && pFrame->GetView()->GetRenderCount() == 0) bReady = false;
        *pReadyTicks = bReady ? *pReadyTicks + 1 : 0;
        // Shown and painted, and a moment for the screen to catch up.
        if (*pReadyTicks >= 6 || pElapsed->elapsed() > 20000) {
            pTimer->stop();
            pTimer->deleteLater();
            TakeScreenshot();
        }
    });
    pTimer->start(50);
}

void CTeskApp::TakeScreenshot() {
    QPixmap pixmap;
    if (QGuiApplication::platformName() != QLatin1String("offscreen") && m_pMainFrame->screen())
        pixmap = m_pMainFrame->screen()->grabWindow(m_pMainFrame->winId());
    if (pixmap.isNull()) pixmap = m_pMainFrame->grab();
    const bool bSaved = pixmap.save(m_strScreenshot, "PNG");
    if (!bSaved) std::fprintf(stderr, "tesk: cannot write '%s'\n", QFile::encodeName(m_strScreenshot).constData());
    m_nExitCode = bSaved ? 0 : 1;
    QCoreApplication::exit(m_nExitCode);
}
