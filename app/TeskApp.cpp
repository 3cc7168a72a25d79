#include "TeskApp.h"

#include "AboutDlg.h"
#include "ChildFrame.h"
#include "LoadReporter.h"
#include "MainFrame.h"
#include "OutputWriter.h"
#include "PngWriter.h"
#include "QtSettingsStore.h"
#include "Resources.h"
#include "ScreenFit.h"
#include "TeskDoc.h"
#include "TeskView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QLibraryInfo>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr const char* MSG_PRINT_FAILED = "印刷を開始できませんでした。";
constexpr const char* MSG_NO_PRINTER =
    "ﾌﾟﾘﾝﾀがｲﾝｽﾄｰﾙされていません。ﾌﾟﾘﾝﾀを設定してから、もう一度印刷してください。";
constexpr const char* OPEN_DIALOG_TITLE = "開く";
// The dots per inch the sheets' print sizes are made for: 48-dot labels
// and a 5-dot border are the Japanese 24-pin and ink-jet printers' 360 dpi
// sizes (a label's glyphs 3 mm high, the border 0.35 mm). At 600 dpi the
// glyphs would be 1.8 mm, at 1200 dpi 0.9 mm.
constexpr int PRINT_DPI = 360;

// The main window's first size: four fifths of the screen, no larger than
// 1280 x 960 and no smaller than 640 x 480, but always inside the screen.
QSize DefaultFrameSize(const QWidget* pFrame) {
    const QRect rcScreen = AvailableGeometryOf(pFrame);
    if (rcScreen.isEmpty()) return QSize(1024, 768);
    const QSize szInside = rcScreen.size().shrunkBy(FrameMarginsOf(pFrame));
    const QSize sz(rcScreen.width() * 4 / 5, rcScreen.height() * 4 / 5);
    return sz.boundedTo(QSize(1280, 960)).expandedTo(QSize(640, 480)).boundedTo(szInside);
}

// The Open dialog names the document type as the type string does
// ("Tesk Document"), not as the desktop's MIME data would (a 1:10000 sheet
// *.rst is reStructuredText there); extensions in any case.
class CDocFileIconProvider : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isFile() && m_extensions.contains(info.suffix().toLower())) return m_strTypeName;
        return QFileIconProvider::type(info);
    }
    QStringList m_extensions;
    QString m_strTypeName;
};

} // namespace

int ChoosePrintResolution(bool bPdf, const QList<int>& offered) {
    if (bPdf || offered.isEmpty()) return PRINT_DPI;
    // The offered resolution nearest to it, by ratio (300 rather than 600);
    // of two as near, the coarser.
    int nBest = 0;
    double dBest = 0;
    for (int nDpi : offered) {
        if (nDpi <= 0) continue;
        const double d = std::abs(std::log(static_cast<double>(nDpi) / PRINT_DPI));
        if (nBest == 0 || d < dBest - 1e-9 || (std::abs(d - dBest) <= 1e-9 && nDpi < nBest)) {
            nBest = nDpi;
            dBest = d;
        }
    }
    return nBest > 0 ? nBest : PRINT_DPI;
}

int ChoosePrintResolution(const QPrinter& printer) {
    return ChoosePrintResolution(printer.outputFormat() == QPrinter::PdfFormat,
                                 printer.supportedResolutions());
}

void SetPrintResolution(QPrinter& printer) {
    printer.setResolution(ChoosePrintResolution(printer));
}

QTranslator* InstallFrameworkTranslations(QObject* pOwner) {
    auto* pTranslator = new QTranslator(pOwner);
    if (!pTranslator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(pTranslator)) {
        delete pTranslator;
        return nullptr;
    }
    return pTranslator;
}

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
    // Nobody is there to click a box without a display; a print run tells
    // its command line too.
    if (!m_bInteractive) {
        m_reporter.SetMode(CShellReporter::Stderr);
    } else if (info.IsPrint()) {
        m_reporter.SetMode(CShellReporter::BoxesAndStderr);
    } else {
        m_reporter.SetMode(CShellReporter::Boxes);
    }
    // Every window and dialog stays inside the screen.
    if (!m_pScreenFit && QCoreApplication::instance()) {
        m_pScreenFit = new CScreenFitFilter(this);
        QCoreApplication::instance()->installEventFilter(m_pScreenFit);
    }

    m_pMainFrame = new CMainFrame;
    if (!m_pMainFrame->LoadFrame()) {
        delete m_pMainFrame;
        m_pMainFrame = nullptr;
        m_nExitCode = 1;
        return false;
    }
    m_reporter.SetOwner(m_pMainFrame);
    connect(m_pMainFrame, &CMainFrame::commandRequested, this, &CTeskApp::OnCommand);
    connect(m_pMainFrame, &CMainFrame::recentFileRequested, this, &CTeskApp::OnOpenRecentFile);
    // Queued: the drop is over (and its source told so) before any file
    // opens or any box is shown.
    connect(m_pMainFrame, &CMainFrame::filesDropped, this, &CTeskApp::OnDropFiles, Qt::QueuedConnection);
    connect(m_pMainFrame, &CMainFrame::closing, this, &CTeskApp::CloseAllDocuments);
    UpdateRecentFileMenu();
    // Files dropped on the window open.
    m_pMainFrame->setAcceptDrops(true);
    m_pMainFrame->resize(DefaultFrameSize(m_pMainFrame));
    // The client gets its size now, so the windows of the files named on
    // the command line are placed inside it before the frame shows.
    if (QLayout* pLayout = m_pMainFrame->layout()) pLayout->activate();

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
    if (!info.strScreenshot.empty())
        ScheduleScreenshot(QFile::decodeName(QByteArray::fromStdString(info.strScreenshot)));
    return true;
}

bool CTeskApp::ProcessPrintCommand(const SCommandLineInfo& info) {
    bool bOk = true;
    for (const std::string& strFile : info.files) {
        CChildFrame* pFrame = OpenDocumentFile(QFile::decodeName(QByteArray::fromStdString(strFile)));
        if (!pFrame) {
            bOk = false;
            continue;
        }
        QPrinter printer(QPrinter::HighResolution);
        // The PDF goes into the output writer's temporary and replaces the
        // file only once it is whole.
        std::unique_ptr<COutputFile> pPdf;
        switch (info.nShellCommand) {
        case SCommandLineInfo::FilePrintToPdf:
            pPdf = std::make_unique<COutputFile>(info.strPdfPath);
            if (!pPdf->Open()) {
                std::fprintf(stderr, "tesk: %s\n", pPdf->GetError().c_str());
                bOk = false;
                continue;
            }
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pPdf->GetWriterPath()));
            printer.setPageSize(QPageSize(QPageSize::A4));
            break;
        case SCommandLineInfo::FilePrintTo: {
            const QString strName = QString::fromLocal8Bit(info.strPrinterName.c_str());
            if (QPrinterInfo::printerInfo(strName).isNull()) {
                m_reporter.Report(QString::fromUtf8(MSG_NO_PRINTER),
                                  QByteArray("tesk: no printer named '") + info.strPrinterName.c_str() + "'");
                bOk = false;
                continue;
            }
            printer.setPrinterName(strName);
            break;
        }
        default: {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            if (def.isNull()) {
                m_reporter.Report(QString::fromUtf8(MSG_NO_PRINTER), "tesk: no default printer is set up");
                bOk = false;
                continue;
            }
            printer.setPrinterName(def.printerName());
            break;
        }
        }
        SetPrintResolution(printer);
        const bool bPrinted = PrintView(*pFrame->GetView(), printer);
        if (!bPrinted) bOk = false;
        if (pPdf) {
            // QPrinter does not report a write that failed (a full disk): a
            // PDF is whole when it ends with its end-of-file marker.
            if (bPrinted && pPdf->ReadTail(16).find("%%EOF") == std::string::npos)
                pPdf->Fail("the PDF was cut short (is the disk full?)");
            if (!bPrinted || !pPdf->Commit()) {
                if (pPdf->IsFailed()) std::fprintf(stderr, "tesk: %s\n", pPdf->GetError().c_str());
                bOk = false;
            }
        }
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
    const bool bOpened = pEntry->pDoc->OnOpenDocument(
        std::string(path.constData(), static_cast<size_t>(path.size())), reporter);
    QGuiApplication::restoreOverrideCursor();
    if (!bOpened) {
        m_reporter.Report(QString::fromUtf8(MSG_OPEN_FAILED), "tesk: " + path + ": " + MSG_OPEN_FAILED);
        return nullptr;
    }
    // The loader's own messages do not stop the window from opening.
    for (const std::string& strMessage : reporter.m_messages)
        m_reporter.Report(QString::fromStdString(strMessage), QByteArray("message: ") + strMessage.c_str());

    pEntry->strPathKey = strCanonical.isEmpty() ? fi.absoluteFilePath() : strCanonical;
    pEntry->strTitle = fi.fileName();
    AddToRecentFileList(pEntry->strPathKey);
    m_docs.push_back(std::move(pEntry));
    return CreateFrame(*m_docs.back());
}

CChildFrame* CTeskApp::CreateFrame(SDocEntry& entry) {
    CTeskView* pView = new CTeskView(*entry.pDoc, m_store);
    CChildFrame* pFrame = new CChildFrame(*entry.pDoc, pView);
    pFrame->SetDocTitle(entry.strTitle);
    entry.frames.push_back(pFrame);
    connect(pFrame, &CChildFrame::frameDestroyed, this, &CTeskApp::OnFrameDestroyed);
    connect(pView, &CTeskView::paneTextChanged, m_pMainFrame, &CMainFrame::SetPaneText);
    connect(pFrame, &QMdiSubWindow::windowStateChanged, m_pMainFrame, [this]() {
        if (m_pMainFrame && !m_bClosing) m_pMainFrame->UpdateFrameTitle();
    });

    CMDIClientWnd* pClient = m_pMainFrame->GetMDIClient();
    const QRect rcPlace = pClient->GetNewWindowRect();
    pClient->addSubWindow(pFrame);
    // A maximized active window keeps the new one maximized too (the MDI
    // client does that); otherwise the cascade's next step.
    pFrame->setGeometry(rcPlace);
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
        entry.frames[i]->setWindowTitle(
            nFrames == 1 ? entry.strTitle : QStringLiteral("%1:%2").arg(entry.strTitle).arg(i + 1));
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
    UpdateRecentFileMenu();
}

void CTeskApp::UpdateRecentFileMenu() {
    if (!m_pMainFrame) return;
    QStringList names;
    for (int i = 0; i < m_recentFiles.GetCount(); ++i)
        names.push_back(m_recentFiles.GetDisplayName(i));
    m_pMainFrame->UpdateRecentFileMenu(names);
}

// ---------------------------------------------------------------------------
// Commands

void CTeskApp::OnCommand(int nId) {
    switch (nId) {
    case ID_FILE_OPEN:
        OnFileOpen();
        break;
    case ID_FILE_CLOSE:
        OnFileClose();
        break;
    case ID_FILE_PRINT:
        OnFilePrint();
        break;
    case ID_FILE_PRINT_PREVIEW:
        OnFilePrintPreview();
        break;
    case ID_FILE_PRINT_SETUP:
        OnFilePrintSetup();
        break;
    case ID_APP_ABOUT:
        OnAppAbout();
        break;
    case ID_SETTINGS_MAP:
    case ID_SETTINGS_COLOR:
    case ID_SETTINGS_BACKGROUND:
        OnViewCommand(nId);
        break;
    case ID_WINDOW_NEW:
        OnWindowNew();
        break;
    default:
        break;
    }
}

QString CTeskApp::GetOpenDialogFolder() const {
    for (int i = 0; i < m_recentFiles.GetCount(); ++i) {
        const QDir dir = QFileInfo(m_recentFiles.GetAt(i)).absoluteDir();
        if (dir.exists()) return dir.absolutePath();
    }
    return QDir::currentPath();
}

void CTeskApp::OnFileOpen() {
    // Qt's own dialog, so that it speaks the menus' language, matches the
    // extensions in any case and names the document type.
    QFileDialog dlg(m_pMainFrame, QString::fromUtf8(OPEN_DIALOG_TITLE), GetOpenDialogFolder(),
                    OpenDialogFilter());
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setViewMode(QFileDialog::Detail);
    dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
    CDocFileIconProvider icons;
    for (const QString& strGlob : DocTypeFilter().split(QLatin1Char(';'), Qt::SkipEmptyParts))
        icons.m_extensions.push_back(strGlob.section(QLatin1Char('.'), -1).toLower());
    icons.m_strTypeName = DocTypeName();
    dlg.setIconProvider(&icons);
    // Wide enough for the name, size, type and date columns, each as wide
    // as what it shows once the folder is read.
    dlg.resize(QSize(820, 520).boundedTo(AvailableGeometryOf(m_pMainFrame).size() * 9 / 10));
    auto* pModel = dlg.findChild<QFileSystemModel*>();
    auto* pList = dlg.findChild<QTreeView*>();
    if (pModel && pList) {
        connect(pModel, &QFileSystemModel::directoryLoaded, &dlg, [pList]() {
            for (int i = 0; i < pList->header()->count(); ++i)
                pList->resizeColumnToContents(i);
        });
    }
    if (dlg.exec() != QDialog::Accepted) return;
    const QStringList files = dlg.selectedFiles();
    if (!files.isEmpty() && !files.front().isEmpty()) OpenDocumentFile(files.front());
}

void CTeskApp::OnDropFiles(const QStringList& paths) {
    for (const QString& strPath : paths)
        OpenDocumentFile(strPath);
}

void CTeskApp::OnFileClose() {
    if (CChildFrame* pFrame = GetActiveFrame()) CloseDocument(pFrame->GetDocument());
}

void CTeskApp::CloseDocument(CTeskDoc& doc) {
    // Every window of the document; the document goes with the last.
    const std::vector<CChildFrame*> frames = GetFrames(doc);
    for (CChildFrame* pFrame : frames)
        pFrame->close();
}

void CTeskApp::CloseAllDocuments() {
    std::vector<CChildFrame*> frames;
    for (const auto& pEntry : m_docs)
        frames.insert(frames.end(), pEntry->frames.begin(), pEntry->frames.end());
    for (CChildFrame* pFrame : frames)
        pFrame->close();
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
        UpdateRecentFileMenu();
    }
}

void CTeskApp::OnViewCommand(int nId) {
    CTeskView* pView = GetActiveView();
    if (!pView) return;
    switch (nId) {
    case ID_SETTINGS_MAP:
        pView->OnSettingsMap();
        break;
    case ID_SETTINGS_COLOR:
        pView->OnSettingsColor();
        break;
    case ID_SETTINGS_BACKGROUND:
        pView->OnSettingsBackground();
        break;
    default:
        break;
    }
}

void CTeskApp::OnAppAbout() {
    CAboutDlg dlg(m_pMainFrame);
    dlg.exec();
}

QPrinter& CTeskApp::GetPrinter() {
    if (!m_pPrinter) {
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
        SetPrintResolution(*m_pPrinter);
    }
    return *m_pPrinter;
}

bool CTeskApp::PrintView(CTeskView& view, QPrinter& printer) {
    printer.setDocName(GetDocumentTitle(view.GetDocument()));
    if (view.PrintOnePage(printer)) return true;
    m_reporter.Report(QString::fromUtf8(MSG_PRINT_FAILED), QByteArray("tesk: ") + MSG_PRINT_FAILED);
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
    // The dialog may have chosen another printer or a file.
    SetPrintResolution(printer);
    PrintView(*pView, printer);
}

std::unique_ptr<QPrintPreviewDialog> CTeskApp::CreatePrintPreview(CTeskView& view) {
    QPrinter& printer = GetPrinter();
    printer.setDocName(GetDocumentTitle(view.GetDocument()));
    SetPrintResolution(printer);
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
    if (dlg.exec() == QDialog::Accepted) SetPrintResolution(GetPrinter());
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
    // Through the output writer and the PNG encoder of `tesk render`.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    COutputFile out(QFile::encodeName(m_strScreenshot).toStdString());
    if (image.isNull()) out.Fail("no picture of the window");
    const bool bSaved =
        !image.isNull() && out.Open() &&
        WritePng(out, reinterpret_cast<const std::uint32_t*>(image.constBits()), image.width(),
                 image.height(), static_cast<size_t>(image.bytesPerLine() / 4)) &&
        out.Commit();
    if (!bSaved) std::fprintf(stderr, "tesk: %s\n", out.GetError().c_str());
    m_nExitCode = bSaved ? 0 : 1;
    QCoreApplication::exit(m_nExitCode);
}
