// Paints of a window off the GUI thread: one worker thread per window draws
// the newest picture asked for into a buffer of its own (in bands on every
// core, see BandedPaint.h) and hands it back to the GUI thread when it is
// complete. Asking for a newer picture cancels the one being drawn; a
// cancelled or superseded picture is never handed back, so the window keeps
// showing its previous picture until the new one is whole.
//
// The paint draws with a view of its own: a copy of the window's view made
// on the GUI thread when the picture is asked for, with the settings it
// reads in a memory store, so nothing the GUI thread touches afterwards is
// read by the worker.
#pragma once

#include "SettingsStore.h"
#include "TeskViewCore.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CPaintWorker : public QObject {
    Q_OBJECT

public:
    struct SRequest {
        int nGeneration = 0;
        std::unique_ptr<CMemorySettingsStore> pStore;
        std::unique_ptr<CTeskViewCore> pCore; // draws with pStore
        bool bErase = true;
        // The picture shown now; a paint without the erase draws over it,
        // as a window paint draws over its buffer.
        QImage previous;
        QSize size;
        qreal dDevicePixelRatio = 1.0;
    };

    explicit CPaintWorker(QObject* pParent = nullptr);
    ~CPaintWorker() override;

    // A copy of the view for a paint: its settings, shown extent and client
    // size, reading the window background from a memory store.
    static SRequest MakeRequest(const CTeskViewCore& core, CSettingsStore& store);

    // Draws the picture asked for, cancelling the one in progress.
    void Start(SRequest request);
    // Cancels the picture in progress and the one waiting, if any.
    void Cancel();
    // A picture is being drawn or waits to be.
    bool IsBusy() const;
    // Of the picture in progress (or complete and not yet handed back): the
    // generation it was asked for with; and the share of it done, 0 to 1.
    int GetBusyGeneration() const;
    double GetProgress() const;
    // Blocks until nothing is drawn or waiting; a picture completed in the
    // meantime is handed back (finished is emitted) before it returns.
    void Wait();

    // Runs on the worker before each paint: tests hold a paint there.
    void SetBeforePaintForTest(std::function<void()> fn) { m_fnBeforePaint = std::move(fn); }

signals:
    // On the GUI thread, for a complete picture of the generation asked for.
    void finished(int nGeneration, const QImage& image);

private:
    struct SJob;
    void WorkerMain();
    void DeliverFinished();

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::shared_ptr<SJob> m_pPending, m_pRunning, m_pFinished;
    bool m_bStop = false;
    std::function<void()> m_fnBeforePaint;
    std::thread m_thread;
};
