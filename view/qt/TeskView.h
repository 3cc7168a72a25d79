// The window of one map view: a widget that hosts the plain view
// (CTeskViewCore) and answers what it asks of its window.
//
// The picture lives in a back buffer at the screen's device resolution, so a
// HiDPI screen gets one buffer pixel per screen pixel; the core works in
// those device pixels throughout (pointer positions are scaled to them). The
// buffer is drawn again only when the core invalidates it (or the size or
// pixel ratio changes); every other paint just shows it. The rubber band of
// a drag zoom is inverted straight into the buffer, so moving the pointer
// costs no redraw of the sheet.
//
// The window never waits for a paint: a new picture is drawn off the GUI
// thread (CPaintWorker) while the previous one stays on screen, and replaces
// it only when complete. A newer invalidation cancels the picture in
// progress; one taking longer than a tenth of a second shows its progress in
// the status bar's message pane, and Esc cancels it (the previous picture
// stays until the next invalidation).
#pragma once

#include "TeskViewCore.h"

#include <QImage>
#include <QWidget>

#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <vector>

class CPaintWorker;
class CRasterSurface;
class QPainter;
class QPrinter;
class QSinglePointEvent;

class CTeskView : public QWidget, public CViewHost {
    Q_OBJECT

public:
    CTeskView(CTeskDoc& doc, CSettingsStore& store, QWidget* pParent = nullptr);
    ~CTeskView() override;

    CTeskDoc& GetDocument() const { return m_doc; }
    CTeskViewCore& GetCore() { return m_core; }
    const CTeskViewCore& GetCore() const { return m_core; }

    // Once, when the view is first attached to its loaded document.
    void OnInitialUpdate();

    // Commands of the 設定 menu, handled by the active view.
    void OnSettingsMap();
    void OnSettingsColor();
    void OnSettingsBackground();

    // Every view of every open document repaints with its margin erased.
    static void UpdateAllViews();
    static const std::vector<CTeskView*>& GetAllViews();

    // One printed (or preview) page: the shown extent fitted to the
    // printable area of the printer, drawn through the same OnDraw as the
    // screen. The painter is active on the printer. The core's fit is the
    // page's afterwards, so the screen picture is drawn again at its next
    // paint.
    void OnPrint(QPainter& painter, QPrinter& printer);
    // Begins a painter on the printer and prints the one page; false when
    // the printer cannot be opened.
    bool PrintOnePage(QPrinter& printer);

    // CViewHost
    void Invalidate(bool bErase) override;
    void SetPaneText(int nPane, const std::string& strText) override;
    CSurface* GetClientDC() override;
    void ReleaseClientDC(CSurface* pDC) override;
    void SetCapture() override;
    void ReleaseCapture() override;

    // The back buffer as last shown (device pixels), and how often the sheet
    // was drawn into it.
    const QImage& GetBackBuffer() const { return m_image; }
    int GetRenderCount() const { return m_nRenderCount; }
    // Brings the back buffer up to date now, on this thread, as a paint
    // would (a picture in progress is cancelled).
    void UpdateBackBuffer();
    // Waits until the picture asked for is drawn and shown in the back
    // buffer (a picture is asked for when the window is painted); every
    // view, for tests that let the windows paint themselves.
    void WaitForPaint();
    static void WaitForAllPaints();
    // A picture is being drawn off the GUI thread.
    bool IsPaintPending() const;
    CPaintWorker& GetPaintWorker() { return *m_pWorker; }

signals:
    // Panes 1 to 3 of the status bar.
    void paneTextChanged(int nPane, const QString& strText);
    // After each paint of the widget (the first one tells the window shows).
    void painted();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    void hideEvent(QHideEvent* pEvent) override;
    bool event(QEvent* pEvent) override;

private:
    POINT DevicePoint(const QSinglePointEvent* pEvent) const;
    QSize DeviceSize() const;
    // The drag ended without its button coming up (capture lost).
    void CancelDrag();
    // Asks the worker for the picture the window should show, if it is not
    // shown or drawn already.
    void RequestPicture();
    void OnPictureFinished(int nGeneration, const QImage& image);
    // The band of a drag in progress, put on a new picture.
    void RestoreBand();
    void OnPaintProgress();
    void ShowPaintMessage(const QString& strText, int nTimeout = 0);

    CTeskDoc& m_doc;
    CSettingsStore& m_store;
    CTeskViewCore m_core;
    QImage m_image;
    bool m_bDirty = true;
    bool m_bErase = true;
    bool m_bCaptured = false;
    int m_nRenderCount = 0;
    std::unique_ptr<CRasterSurface> m_pClientDC;
    // Invalidations so far, and the one the shown picture answers.
    int m_nWanted = 0, m_nShown = -1;
    // Esc cancelled the picture: none is asked for until the next
    // invalidation.
    bool m_bHeld = false;
    std::unique_ptr<CPaintWorker> m_pWorker;
    QTimer m_progressTimer;
    QElapsedTimer m_paintClock;
    QString m_strPaintMessage;
};
