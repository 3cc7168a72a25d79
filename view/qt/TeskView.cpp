#include "TeskView.h"

#include "PageSetup.h"

#include "BandedPaint.h"
#include "PaintWorker.h"
#include "QtSurface.h"
#include "RasterSurface.h"
#include "SettingsDialogs.h"
#include "TraceSurface.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QWheelEvent>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

std::vector<CTeskView*>& AllViews() {
    static std::vector<CTeskView*> s_views;
    return s_views;
}

int ArrowKeyCode(int nQtKey) {
    switch (nQtKey) {
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        return 0;
    }
}

} // namespace

CTeskView::CTeskView(CTeskDoc& doc, CSettingsStore& store, QWidget* pParent)
    : QWidget(pParent), m_doc(doc), m_store(store), m_core(doc, store, this) {
    // The buffer covers every pixel of the widget at every paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(16, 16);
    AllViews().push_back(this);
    m_pWorker = std::make_unique<CPaintWorker>();
    connect(m_pWorker.get(), &CPaintWorker::finished, this, &CTeskView::OnPictureFinished);
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, &CTeskView::OnPaintProgress);
}

CTeskView::~CTeskView() {
    auto& views = AllViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // The paint in progress stops before the document it reads can go.
    m_pWorker.reset();
    m_pClientDC.reset();
}

const std::vector<CTeskView*>& CTeskView::GetAllViews() {
    return AllViews();
}

void CTeskView::UpdateAllViews() {
    for (CTeskView* pView : AllViews())
        pView->Invalidate(true);
}

void CTeskView::OnInitialUpdate() {
    const QSize sz = DeviceSize();
    m_core.SetClientSize(sz.width(), sz.height());
    m_core.OnInitialUpdate();
}

// ---------------------------------------------------------------------------
// Commands

void CTeskView::OnSettingsMap() {
    if (RunMapSettingsDialog(this, m_core)) Invalidate(false);
}

void CTeskView::OnSettingsColor() {
    COLORREF crFore = m_core.m_crFore;
    COLORREF crBack = m_core.m_crBack;
    if (RunColorDialog(this, crFore, crBack)) m_core.SetMapColors(crFore, crBack);
}

void CTeskView::OnSettingsBackground() {
    // Initial colour 0: the chooser shows no colour preselected.
    COLORREF cr = 0;
    if (!ChooseColor(this, 0, cr)) return;
    m_core.SetWindowBackground(cr);
    UpdateAllViews();
}

// ---------------------------------------------------------------------------
// Printing

void CTeskView::OnPrint(QPainter& painter, QPrinter& printer) {
    const int nDpiX = printer.logicalDpiX();
    const int nDpiY = printer.logicalDpiY();
    const QRect rcPage = printer.pageLayout().paintRectPixels(printer.resolution());
    CQtSurface dc(painter);
    ApplyPageSetup(dc, PageSetupFromDots(rcPage.width(), rcPage.height(), nDpiX, nDpiY));
    m_core.OnDraw(dc);
}

bool CTeskView::PrintOnePage(QPrinter& printer) {
    QPainter painter;
    bool bOk = painter.begin(&printer);
    if (bOk) {
        OnPrint(painter, printer);
        bOk = painter.end();
    }
    // The page's fit replaced the screen's: the screen picture is drawn
    // again, which fits it to the window once more.
    Invalidate(false);
    return bOk;
}

// ---------------------------------------------------------------------------
// The host side of the core

void CTeskView::Invalidate(bool bErase) {
    m_bDirty = true;
    m_bErase = m_bErase || bErase;
    // The picture in progress is out of date: it stops now, and the paint
    // this update brings asks for the new one.
    ++m_nWanted;
    m_bHeld = false;
    m_pWorker->Cancel();
    update();
}

void CTeskView::SetPaneText(int nPane, const std::string& strText) {
    emit paneTextChanged(nPane, QString::fromStdString(strText));
}

CSurface* CTeskView::GetClientDC() {
    if (m_image.isNull()) return nullptr;
    m_pClientDC =
        std::make_unique<CRasterSurface>(reinterpret_cast<std::uint32_t*>(m_image.bits()), m_image.width(),
                                         m_image.height(), static_cast<int>(m_image.bytesPerLine()));
    return m_pClientDC.get();
}

void CTeskView::ReleaseClientDC(CSurface* pDC) {
    if (pDC == m_pClientDC.get()) m_pClientDC.reset();
    // Only the buffer changed: show it, without drawing the sheet again.
    update();
}

void CTeskView::SetCapture() {
    // While the button is down the widget gets every pointer event, inside
    // it or not (Qt's implicit grab); the core keeps the band inside.
    m_bCaptured = true;
}

void CTeskView::ReleaseCapture() {
    m_bCaptured = false;
}

void CTeskView::CancelDrag() {
    m_bCaptured = false;
    if (m_core.IsDragging() || m_core.IsPanning()) m_core.OnCaptureChanged();
}

// ---------------------------------------------------------------------------
// Painting

QSize CTeskView::DeviceSize() const {
    const qreal dDpr = devicePixelRatioF();
    return {qCeil(width() * dDpr), qCeil(height() * dDpr)};
}

void CTeskView::UpdateBackBuffer() {
    m_pWorker->Cancel();
    m_pWorker->Wait();
    const QSize sz = DeviceSize();
    const qreal dDpr = devicePixelRatioF();
    if (sz.isEmpty()) {
        m_image = QImage();
        return;
    }
    if (m_image.size() != sz || m_image.devicePixelRatio() != dDpr) {
        m_pClientDC.reset();
        m_image = QImage(sz, QImage::Format_RGB32);
        m_image.setDevicePixelRatio(dDpr);
        m_bDirty = true;
        m_bErase = true;
    }
    if (!m_bDirty) return;
    CRasterSurface dc(reinterpret_cast<std::uint32_t*>(m_image.bits()), m_image.width(), m_image.height(),
                      static_cast<int>(m_image.bytesPerLine()));
    m_core.SetClientSize(m_image.width(), m_image.height());
    const bool bErase = m_bErase;
    SBandOptions options;
    options.fBand = m_core.BandPaint(bErase);
    PaintInBands(
        dc,
        [&](CSurface& s) {
            if (bErase) {
                m_core.OnPaint(s);
            } else {
                m_core.OnDraw(s);
            }
        },
        options);
    m_bDirty = false;
    m_bErase = false;
    m_nShown = m_nWanted;
    ++m_nRenderCount;
    RestoreBand();
}

void CTeskView::RestoreBand() {
    if (!m_core.IsDragging()) return;
    // The band of a drag in progress was on the old picture; put it on the
    // new one, so the core's next inversion takes it off again.
    CRasterSurface band(reinterpret_cast<std::uint32_t*>(m_image.bits()), m_image.width(), m_image.height(),
                        static_cast<int>(m_image.bytesPerLine()));
    band.SetROP2(R2_NOT);
    band.Rectangle(m_core.m_ptDragStart.x, m_core.m_ptDragStart.y, m_core.m_ptDragEnd.x,
                   m_core.m_ptDragEnd.y);
}

bool CTeskView::IsPaintPending() const {
    return m_pWorker->IsBusy();
}

void CTeskView::WaitForPaint() {
    if (m_bDirty && !m_bHeld && isVisible()) RequestPicture();
    m_pWorker->Wait();
}

void CTeskView::WaitForAllPaints() {
    for (CTeskView* pView : AllViews())
        pView->WaitForPaint();
}

void CTeskView::RequestPicture() {
    const QSize sz = DeviceSize();
    const qreal dDpr = devicePixelRatioF();
    if (sz.isEmpty()) {
        m_pWorker->Cancel();
        m_image = QImage();
        return;
    }
    if (m_image.size() != sz || m_image.devicePixelRatio() != dDpr) m_bDirty = m_bErase = true;
    if (!m_bDirty || m_bHeld) return;
    if (m_pWorker->GetBusyGeneration() == m_nWanted) return; // on its way
    m_core.SetClientSize(sz.width(), sz.height());
    CPaintWorker::SRequest request = CPaintWorker::MakeRequest(m_core, m_store);
    request.nGeneration = m_nWanted;
    request.bErase = m_bErase;
    request.previous = m_image;
    request.size = sz;
    request.dDevicePixelRatio = dDpr;
    m_pWorker->Start(std::move(request));
    if (!m_progressTimer.isActive()) {
        m_paintClock.start();
        m_progressTimer.start();
    }
}

void CTeskView::OnPictureFinished(int nGeneration, const QImage& image) {
    // A picture asked for before the newest invalidation, or one already
    // drawn here some other way, is not shown.
    if (nGeneration != m_nWanted || nGeneration <= m_nShown) return;
    if (image.size() != DeviceSize() || image.devicePixelRatio() != devicePixelRatioF()) {
        update(); // the window changed meanwhile: the next paint asks again
        return;
    }
    m_pClientDC.reset();
    m_image = image;
    m_bDirty = false;
    m_bErase = false;
    m_nShown = nGeneration;
    ++m_nRenderCount;
    // The readout and the drag work on the picture shown: its fit.
    m_core.SetClientSize(m_image.width(), m_image.height());
    CTraceSurface fit;
    m_core.FitViewport(fit);
    RestoreBand();
    OnPaintProgress();
    update();
}

void CTeskView::OnPaintProgress() {
    if (!m_pWorker->IsBusy()) {
        m_progressTimer.stop();
        if (!m_strPaintMessage.isEmpty()) ShowPaintMessage(QString());
        return;
    }
    if (m_paintClock.elapsed() < 100) return;
    const int nPercent = static_cast<int>(m_pWorker->GetProgress() * 100.0);
    ShowPaintMessage(QStringLiteral("描画中 %1%  (Esc で中止)").arg(nPercent));
}

void CTeskView::ShowPaintMessage(const QString& strText, int nTimeout) {
    QStatusBar* pBar = window() ? window()->findChild<QStatusBar*>() : nullptr;
    if (!pBar) return;
    if (strText.isEmpty()) {
        // Only our own message goes; a menu's hint stays.
        if (pBar->currentMessage() == m_strPaintMessage) pBar->clearMessage();
    } else {
        pBar->showMessage(strText, nTimeout);
    }
    m_strPaintMessage = strText;
}

void CTeskView::paintEvent(QPaintEvent*) {
    RequestPicture();
    QPainter painter(this);
    if (!m_image.isNull()) painter.drawImage(QPointF(0, 0), m_image);
    // A window grown before its new picture is ready: the window background
    // where the old one does not reach.
    const QSize szShown = m_image.isNull() ? QSize(0, 0) : m_image.deviceIndependentSize().toSize();
    if (szShown.width() < width() || szShown.height() < height()) {
        const COLORREF cr = static_cast<COLORREF>(m_store.GetProfileInt(
            SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, static_cast<int>(DEFAULT_BACKGROUND)));
        const QColor col(GetRValue(cr), GetGValue(cr), GetBValue(cr));
        painter.fillRect(QRect(szShown.width(), 0, width() - szShown.width(), height()), col);
        painter.fillRect(QRect(0, szShown.height(), szShown.width(), height() - szShown.height()), col);
    }
    painter.end();
    emit painted();
}

void CTeskView::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    // A new size is a new picture, margin and all.
    Invalidate(true);
}

// ---------------------------------------------------------------------------
// Pointer and keys

POINT CTeskView::DevicePoint(const QSinglePointEvent* pEvent) const {
    const qreal dDpr = devicePixelRatioF();
    const QPointF pt = pEvent->position() * dDpr;
    // Far outside the window (a grab follows the pointer anywhere) the
    // position is still kept inside int.
    const double dX = std::clamp(std::floor(pt.x()), -1e9, 1e9);
    const double dY = std::clamp(std::floor(pt.y()), -1e9, 1e9);
    return {static_cast<int>(dX), static_cast<int>(dY)};
}

void CTeskView::mouseMoveEvent(QMouseEvent* pEvent) {
    if ((m_core.IsDragging() && !(pEvent->buttons() & Qt::LeftButton)) ||
        (m_core.IsPanning() && !(pEvent->buttons() & Qt::MiddleButton))) {
        // The button came up where we could not see it.
        CancelDrag();
    }
    m_core.OnMouseMove(DevicePoint(pEvent));
}

void CTeskView::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::MiddleButton) {
        m_core.OnMButtonDown(DevicePoint(pEvent));
        return;
    }
    if (pEvent->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(pEvent);
        return;
    }
    m_core.OnLButtonDown(DevicePoint(pEvent));
}

void CTeskView::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::MiddleButton) {
        m_core.OnMButtonUp(DevicePoint(pEvent));
        return;
    }
    if (pEvent->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(pEvent);
        return;
    }
    m_core.OnLButtonUp(DevicePoint(pEvent));
}

void CTeskView::wheelEvent(QWheelEvent* pEvent) {
    // Qt's angle delta is in eighths of a degree, 120 a notch, as the
    // core counts it; a horizontal wheel zooms nothing.
    m_core.OnMouseWheel(pEvent->angleDelta().y(), DevicePoint(pEvent));
    pEvent->accept();
}

void CTeskView::mouseDoubleClickEvent(QMouseEvent* pEvent) {
    if (pEvent->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(pEvent);
        return;
    }
    // Where the platform reports the second press as a press of its own, it
    // has started a drag: a double click is no drag, so that one ends here
    // without zooming, and the release that follows finds no drag.
    CancelDrag();
    m_core.OnLButtonDblClk(DevicePoint(pEvent));
}

void CTeskView::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Escape && m_pWorker->IsBusy()) {
        // The picture in progress stops; the one shown stays until the next
        // invalidation asks for another.
        m_pWorker->Cancel();
        m_bHeld = true;
        m_progressTimer.stop();
        ShowPaintMessage(QStringLiteral("描画を中止しました"), 3000);
        pEvent->accept();
        return;
    }
    bool bUsed = false;
    if (const int nVk = ArrowKeyCode(pEvent->key())) {
        m_core.OnKeyDown(nVk);
        bUsed = true;
    }
    // Characters of the main keyboard and the numeric keypad alike; control
    // characters are no text.
    const QString strText = pEvent->text();
    for (const QChar ch : strText) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) continue;
        m_core.OnChar(ch.unicode());
        bUsed = true;
    }
    if (bUsed) {
        pEvent->accept();
    } else {
        QWidget::keyPressEvent(pEvent);
    }
}

void CTeskView::focusOutEvent(QFocusEvent* pEvent) {
    CancelDrag();
    QWidget::focusOutEvent(pEvent);
}

void CTeskView::hideEvent(QHideEvent* pEvent) {
    CancelDrag();
    QWidget::hideEvent(pEvent);
}

bool CTeskView::event(QEvent* pEvent) {
    switch (pEvent->type()) {
    case QEvent::UngrabMouse:
    case QEvent::WindowDeactivate:
        CancelDrag();
        break;
    default:
        break;
    }
    return QWidget::event(pEvent);
}
