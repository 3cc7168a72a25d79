// The one QApplication of the test program (offscreen when no platform is
// set), and small helpers for driving widgets without a person.
#pragma once

#include "TeskView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

inline QApplication& TestApp() {
    static QApplication* s_pApp = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int s_nArgc = 1;
        static char s_szName[] = "test_app";
        static char* s_apArgv[] = {s_szName, nullptr};
        // Lives to the end of the program: widgets of static lifetime in Qt
        // itself may still need it at exit.
        return new QApplication(s_nArgc, s_apArgv);
    }();
    return *s_pApp;
}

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
