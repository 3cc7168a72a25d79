// Small helpers for driving widgets without a person, on the test
// program's one QApplication (kit/QtTestApp.h).
#pragma once

#include "TeskView.h"
#include "kit/QtTestApp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

// Runs the deletions and events that are due.
inline void FlushEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Windows draw their pictures off the GUI thread: the pictures the
        // events asked for are shown before the test looks.
        CTeskView::WaitForAllPaints();
    }
}

inline void SendMouse(QWidget* pWidget, QEvent::Type type, QPoint pt, Qt::MouseButton button,
                      Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pt), QPointF(pWidget->mapToGlobal(pt)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(pWidget, &event);
}

inline void SendKey(QWidget* pWidget, int nKey, const QString& strText = QString(),
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, nKey, modifiers, strText);
    QCoreApplication::sendEvent(pWidget, &event);
}
