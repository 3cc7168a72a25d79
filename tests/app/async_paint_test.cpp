// The window never waits for a paint: pictures are drawn off the GUI thread,
// the previous one stays until the new one is complete, a newer invalidation
// supersedes the picture in progress, the readout and the drag band work in
// the meantime, and a long paint shows its progress and gives way to Esc.
// The paints are held at a gate on the worker, so nothing here depends on
// how fast a paint is.
#include "PaintWorker.h"
#include "ShellFixture.h"

#include <QElapsedTimer>
#include <QStatusBar>

#include <atomic>
#include <semaphore>
#include <thread>

namespace {

// Processes events (without waiting for paints, which the gate holds) until
// fDone says so, for at most ten seconds.
template <typename F> bool SpinUntil(F fDone) {
    QElapsedTimer clock;
    clock.start();
    while (!fDone()) {
        if (clock.elapsed() > 10000) return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class AsyncPaint : public Shell {
protected:
    // The view of the grid sample, painted once, its later paints held
    // until Release.
    CTeskView* HeldView() {
        if (!Start()) return nullptr;
        CChildFrame* pFrame = Open(SamplePath(GRID_SAMPLE));
        if (!pFrame) return nullptr;
        CTeskView* pView = PaintedView(pFrame);
        pView->GetPaintWorker().SetBeforePaintForTest([this] { m_gate.acquire(); });
        return pView;
    }
    void Release(int n = 1) { m_gate.release(n); }
    void TearDown() override {
        Release(64);
        CTeskView::WaitForAllPaints();
        Shell::TearDown();
    }

    std::counting_semaphore<1024> m_gate{0};
};

TEST_F(AsyncPaint, ThePreviousPictureStaysUntilTheNewOneIsCompleteAndOnlyTheNewestIsShown) {
    CTeskView* pView = HeldView();
    ASSERT_NE(pView, nullptr);
    const QImage before = pView->GetBackBuffer().copy();
    const int nRenders = pView->GetRenderCount();
    QStringList panes;
    QObject::connect(pView, &CTeskView::paneTextChanged, [&](int, const QString& str) { panes << str; });

    // A new colour scheme asks for a new picture; the paint of the window
    // starts it and returns at once, showing the old one.
    pView->GetCore().m_nViewType = VT_GRAY;
    pView->Invalidate(false);
    pView->repaint();
    EXPECT_TRUE(pView->IsPaintPending());
    EXPECT_EQ(pView->GetBackBuffer(), before);
    EXPECT_EQ(pView->GetRenderCount(), nRenders);

    // The readout answers while the paint is held.
    const MapViewport vp = pView->GetCore().m_viewport;
    SendMouse(pView, QEvent::MouseMove, QPoint(vp.nOrgX + vp.nWidth / 2, vp.nOrgY + vp.nHeight / 2),
              Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(panes.filter(QStringLiteral("N ")).size() > 0) << panes.join('|').toStdString();

    // A second change supersedes the picture in progress: of the two paints
    // only the second one's picture is shown.
    pView->GetCore().m_nViewType = VT_GREEN;
    pView->Invalidate(false);
    pView->repaint();
    Release(2);
    pView->WaitForPaint();
    QCoreApplication::processEvents();
    EXPECT_FALSE(pView->IsPaintPending());
    EXPECT_EQ(pView->GetRenderCount(), nRenders + 1);
    const QImage after = pView->GetBackBuffer().copy();
    EXPECT_NE(after, before);

    // It is the picture a paint on the GUI thread draws.
    pView->Invalidate(true);
    pView->UpdateBackBuffer();
    EXPECT_EQ(pView->GetBackBuffer(), after);
}

TEST_F(AsyncPaint, APictureCompleteBeforeTheWaitIsShownWithoutPaintingItAgain) {
    CTeskView* pView = HeldView();
    ASSERT_NE(pView, nullptr);
    std::atomic<int> nPaints{0};
    // Only the first paint is held, so that a second one would show.
    pView->GetPaintWorker().SetBeforePaintForTest([this, &nPaints] {
        if (++nPaints == 1) m_gate.acquire();
    });
    const int nRenders = pView->GetRenderCount();
    pView->GetCore().m_nViewType = VT_GRAY;
    pView->Invalidate(false);
    pView->repaint();
    ASSERT_TRUE(pView->IsPaintPending());
    // The worker completes the picture while the GUI thread is busy
    // elsewhere: its hand-back waits in the event queue.
    Release();
    QElapsedTimer clock;
    clock.start();
    while (pView->GetPaintWorker().IsBusy() && clock.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(pView->GetPaintWorker().IsBusy());
    // Waiting now shows that picture and starts no second paint (which,
    // held at a gate as the other tests hold theirs, would never end).
    pView->WaitForPaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(nPaints.load(), 1);
    EXPECT_FALSE(pView->IsPaintPending());
    EXPECT_EQ(pView->GetRenderCount(), nRenders + 1);
}

TEST_F(AsyncPaint, TheDragBandIsDrawnWhileAPaintIsHeld) {
    CTeskView* pView = HeldView();
    ASSERT_NE(pView, nullptr);
    pView->Invalidate(true);
    pView->repaint();
    ASSERT_TRUE(pView->IsPaintPending());
    const QImage before = pView->GetBackBuffer().copy();
    const MapViewport vp = pView->GetCore().m_viewport;
    const QPoint ptFrom(vp.nOrgX + vp.nWidth / 4, vp.nOrgY + vp.nHeight / 4);
    const QPoint ptTo(vp.nOrgX + vp.nWidth / 2, vp.nOrgY + vp.nHeight / 2);
    SendMouse(pView, QEvent::MouseButtonPress, ptFrom, Qt::LeftButton, Qt::LeftButton);
    SendMouse(pView, QEvent::MouseMove, ptTo, Qt::NoButton, Qt::LeftButton);
    const QPoint ptInside = (ptFrom + ptTo) / 2;
    EXPECT_EQ(pView->GetBackBuffer().pixel(ptInside) & 0xFFFFFF, ~before.pixel(ptInside) & 0xFFFFFF);
    const QImage withBand = pView->GetBackBuffer().copy();
    // The new picture (the same sheet drawn again) comes with the band of
    // the open drag on it, so the next move takes the band off cleanly.
    Release();
    pView->WaitForPaint();
    ASSERT_TRUE(pView->GetCore().IsDragging());
    EXPECT_EQ(pView->GetBackBuffer(), withBand);
    SendMouse(pView, QEvent::MouseMove, ptFrom + QPoint(2, 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(pView->GetBackBuffer().pixel(ptInside), before.pixel(ptInside));
    SendMouse(pView, QEvent::MouseButtonRelease, ptFrom + QPoint(2, 2), Qt::LeftButton, Qt::NoButton);
    Release();
    pView->WaitForPaint();
    EXPECT_FALSE(pView->GetCore().IsDragging());
}

TEST_F(AsyncPaint, ALongPaintShowsProgressAndEscCancelsIt) {
    CTeskView* pView = HeldView();
    ASSERT_NE(pView, nullptr);
    const QImage before = pView->GetBackBuffer().copy();
    const int nRenders = pView->GetRenderCount();
    QStatusBar* pBar = Frame().statusBar();
    pView->Invalidate(true);
    pView->repaint();
    ASSERT_TRUE(pView->IsPaintPending());
    // Past a tenth of a second the message pane tells what is going on.
    EXPECT_TRUE(SpinUntil([&] { return pBar->currentMessage().startsWith(QStringLiteral("描画中")); }))
        << pBar->currentMessage().toStdString();

    SendKey(pView, Qt::Key_Escape);
    Release();
    EXPECT_TRUE(SpinUntil([&] { return !pView->IsPaintPending(); }));
    pView->WaitForPaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(pView->GetBackBuffer(), before);
    EXPECT_EQ(pView->GetRenderCount(), nRenders);
    EXPECT_EQ(pBar->currentMessage(), QStringLiteral("描画を中止しました"));
    // The window stays as it is until something asks for a new picture.
    pView->repaint();
    EXPECT_FALSE(pView->IsPaintPending());
    pView->Invalidate(true);
    pView->repaint();
    Release();
    pView->WaitForPaint();
    EXPECT_EQ(pView->GetRenderCount(), nRenders + 1);
}

} // namespace
