/*
 * Draws pictures on one background thread. MakeRequest copies a view, Start parks the job in a
 * single waiting slot, WorkerMain moves it to m_pRunning, paints it in bands and leaves a complete
 * picture in m_pFinished, and DeliverFinished emits it from the queued call or from Wait. The
 * three job pointers and m_bStop are guarded by m_mutex, while the atomics inside SJob let the
 * bands count and see a cancel without it. One condition variable serves both the worker and Wait,
 * so wake-ups go to all waiters.
 */
#include "PaintWorker.h"

#include "BandedPaint.h"
#include "RasterSurface.h"

#include <cstring>

struct CPaintWorker::SJob {
    SRequest request;
    std::atomic<bool> bCancel{false};
    std::atomic<int> nBandsDone{0};
    std::atomic<int> nBandCount{0};
    QImage image;
};

CPaintWorker::CPaintWorker(QObject* pParent) : QObject(pParent) {}

CPaintWorker::~CPaintWorker() {
    {
        // Setting bCancel lets the paint stop early instead of holding up the join. A delivery
        // still queued is dropped by ~QObject, since this object is its context.
        std::lock_guard lock(m_mutex);
        m_bStop = true;
        m_pPending.reset();
        if (m_pRunning) m_pRunning->bCancel = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

// nGeneration, size, previous, bErase and dDevicePixelRatio stay at their defaults for the caller
// to fill in.
CPaintWorker::SRequest CPaintWorker::MakeRequest(const CTeskViewCore& core, CSettingsStore& store) {
    SRequest r;
    r.pStore = std::make_unique<CMemorySettingsStore>();
    // The one setting a paint reads from the store (the margin's colour);
    // a store without it leaves the view's own default.
    const int nBackground = store.GetProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, -1);
    if (nBackground >= 0) r.pStore->WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, nBackground);
    r.pCore = std::make_unique<CTeskViewCore>(core.GetDocument(), *r.pStore);
    CTeskViewCore& copy = *r.pCore;
    static_cast<ViewSettings&>(copy) = static_cast<const ViewSettings&>(core);
    copy.m_extent = core.m_extent;
    copy.m_viewport = core.m_viewport;
    copy.m_dSouth = core.m_dSouth;
    copy.m_dWest = core.m_dWest;
    copy.m_dLatPerUnit = core.m_dLatPerUnit;
    copy.m_dLonPerUnit = core.m_dLonPerUnit;
    copy.SetClientSize(core.GetClientWidth(), core.GetClientHeight());
    return r;
}

void CPaintWorker::Start(SRequest request) {
    auto pJob = std::make_shared<SJob>();
    pJob->request = std::move(request);
    {
        std::lock_guard lock(m_mutex);
        // The slot holds one job, so a third request replaces a second one that is still waiting.
        if (m_pRunning) m_pRunning->bCancel = true;
        m_pPending = std::move(pJob);
        if (!m_thread.joinable()) m_thread = std::thread([this] { WorkerMain(); });
    }
    m_cv.notify_all();
}

void CPaintWorker::Cancel() {
    {
        std::lock_guard lock(m_mutex);
        m_pPending.reset();
        if (m_pRunning) m_pRunning->bCancel = true;
    }
    m_cv.notify_all();
}

bool CPaintWorker::IsBusy() const {
    std::lock_guard lock(m_mutex);
    return m_pPending || m_pRunning;
}

int CPaintWorker::GetBusyGeneration() const {
    std::lock_guard lock(m_mutex);
    // The waiting job counts first because Start has already cancelled the running one.
    if (m_pPending) return m_pPending->request.nGeneration;
    if (m_pRunning && !m_pRunning->bCancel) return m_pRunning->request.nGeneration;
    // A complete picture not yet handed to the GUI thread is on its way too:
    // asking for it again would paint it twice (and a paint that waits for
    // it would wait for a second one).
    if (m_pFinished) return m_pFinished->request.nGeneration;
    return -1;
}

double CPaintWorker::GetProgress() const {
    std::lock_guard lock(m_mutex);
    if (!m_pRunning) return 0.0;
    // 3 bands of 12 give 0.25; a count still at 0 gives 0.
    const int nCount = m_pRunning->nBandCount.load();
    return nCount > 0 ? static_cast<double>(m_pRunning->nBandsDone.load()) / nCount : 0.0;
}

void CPaintWorker::Wait() {
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_pPending && !m_pRunning; });
    }
    DeliverFinished();
}

void CPaintWorker::DeliverFinished() {
    std::shared_ptr<SJob> pJob;
    {
        std::lock_guard lock(m_mutex);
        // Taking the pointer under the lock makes a second delivery find null, so Wait and the
        // queued call emit once between them. The signal goes out unlocked because a slot may call
        // Start, which takes the same mutex.
        pJob = std::move(m_pFinished);
    }
    if (pJob) emit finished(pJob->request.nGeneration, pJob->image);
}

void CPaintWorker::WorkerMain() {
    for (;;) {
        std::shared_ptr<SJob> pJob;
        {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_bStop || m_pPending; });
            if (m_bStop) return;
            pJob = std::move(m_pPending);
            // Moved in the same locked step, so IsBusy and Wait see no gap between waiting and
            // running.
            m_pRunning = pJob;
        }
        // The job is already in m_pRunning here, so a Cancel during a held paint is seen by the
        // check below.
        if (m_fnBeforePaint) m_fnBeforePaint();
        SRequest& r = pJob->request;
        bool bDone = false;
        if (!pJob->bCancel) {
            QImage image(r.size, QImage::Format_RGB32);
            image.setDevicePixelRatio(r.dDevicePixelRatio);
            // Without the erase the paint draws over the picture shown, as
            // it would in the window's own buffer; a picture of another
            // size is no base, so that paint erases.
            const bool bErase =
                r.bErase || r.previous.size() != r.size || r.previous.format() != image.format();
            if (!bErase) {
                // RGB32 takes 4 bytes a pixel; rows are copied one by one because the strides may
                // differ.
                for (int y = 0; y < image.height(); ++y)
                    std::memcpy(image.scanLine(y), r.previous.constScanLine(y),
                                static_cast<size_t>(image.width()) * 4);
            }
            r.previous = QImage();
            CRasterSurface dc(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                              static_cast<int>(image.bytesPerLine()));
            SBandOptions options;
            options.pCancel = &pJob->bCancel;
            options.pBandsDone = &pJob->nBandsDone;
            options.pBandCount = &pJob->nBandCount;
            CTeskViewCore& core = *r.pCore;
            options.fBand = core.BandPaint(bErase);
            bDone = PaintInBands(
                dc,
                [&](CSurface& s) {
                    if (bErase) {
                        core.OnPaint(s);
                    } else {
                        core.OnDraw(s);
                    }
                },
                options);
            bDone = bDone && !pJob->bCancel;
            if (bDone) pJob->image = std::move(image);
        }
        {
            std::lock_guard lock(m_mutex);
            m_pRunning.reset();
            // Stored before Wait can wake, so its DeliverFinished finds the picture.
            if (bDone) m_pFinished = pJob;
        }
        m_cv.notify_all();
        if (bDone)
            QMetaObject::invokeMethod(
                this, [this] { DeliverFinished(); }, Qt::QueuedConnection);
    }
}
