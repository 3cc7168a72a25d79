#include "ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// A caption and a border, for a window nobody has framed yet.
constexpr QMargins GUESSED_FRAME(4, 30, 4, 4);

bool IsFramedWindow(const QWidget* pWidget) {
    if (!pWidget || !pWidget->isWindow()) return false;
    // Menus, tool tips, combo box lists and the like place themselves.
    switch (pWidget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

QMargins MarginsOfShown(const QWidget* pWindow) {
    if (!pWindow || !pWindow->isVisible()) return QMargins();
    const QRect rcFrame = pWindow->frameGeometry();
    const QRect rc = pWindow->geometry();
    return QMargins(rc.left() - rcFrame.left(), rc.top() - rcFrame.top(), rcFrame.right() - rc.right(),
                    rcFrame.bottom() - rc.bottom());
}

} // namespace

QRect AvailableGeometryOf(const QWidget* pWindow) {
    const QScreen* pScreen = nullptr;
    if (pWindow) {
        const QWidget* pParent = pWindow->parentWidget() ? pWindow->parentWidget()->window() : nullptr;
        pScreen = pParent && pParent->isVisible() ? pParent->screen() : pWindow->screen();
    }
    if (!pScreen) pScreen = QGuiApplication::primaryScreen();
    return pScreen ? pScreen->availableGeometry() : QRect();
}

QMargins FrameMarginsOf(const QWidget* pWindow) {
    if (pWindow && pWindow->isVisible()) {
        const QMargins m = MarginsOfShown(pWindow);
        if (!m.isNull()) return m;
    }
    // Not framed yet: as the program's other windows are framed; with
    // shown windows and none framed there is no window manager.
    bool bOtherShown = false;
    for (const QWidget* pOther : QApplication::topLevelWidgets()) {
        if (pOther == pWindow || !IsFramedWindow(pOther) || !pOther->isVisible()) continue;
        const QMargins m = MarginsOfShown(pOther);
        if (!m.isNull()) return m;
        bOtherShown = true;
    }
    return bOtherShown ? QMargins() : GUESSED_FRAME;
}

void FitInside(QWidget* pWindow, const QRect& rcArea) {
    if (!pWindow || rcArea.isEmpty()) return;
    const QMargins m = FrameMarginsOf(pWindow);
    const QSize szMax(std::max(rcArea.width() - m.left() - m.right(), 1),
                      std::max(rcArea.height() - m.top() - m.bottom(), 1));
    if (pWindow->minimumWidth() > szMax.width() || pWindow->minimumHeight() > szMax.height())
        pWindow->setMinimumSize(pWindow->minimumSize().boundedTo(szMax));
    if (pWindow->width() > szMax.width() || pWindow->height() > szMax.height())
        pWindow->resize(pWindow->size().boundedTo(szMax));
    // The frame's top-left corner, moved in as far as the frame needs.
    QRect rcFrame(pWindow->pos(), pWindow->size().grownBy(m));
    if (rcFrame.right() > rcArea.right()) rcFrame.moveRight(rcArea.right());
    if (rcFrame.bottom() > rcArea.bottom()) rcFrame.moveBottom(rcArea.bottom());
    if (rcFrame.left() < rcArea.left()) rcFrame.moveLeft(rcArea.left());
    if (rcFrame.top() < rcArea.top()) rcFrame.moveTop(rcArea.top());
    if (rcFrame.topLeft() != pWindow->pos()) pWindow->move(rcFrame.topLeft());
}

void FitInsideScreen(QWidget* pWindow) {
    FitInside(pWindow, AvailableGeometryOf(pWindow));
}

bool CScreenFitFilter::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pEvent->type() == QEvent::Show && pWatched->isWidgetType()) {
        QWidget* pWindow = static_cast<QWidget*>(pWatched);
        if (IsFramedWindow(pWindow) && !pWindow->isMaximized() && !pWindow->isFullScreen()) {
            FitInsideScreen(pWindow);
            // Once the window manager has put its frame round the window,
            // the frame's real size is known.
            QPointer<QWidget> pLater = pWindow;
            QTimer::singleShot(100, pWindow, [pLater]() {
                if (pLater && pLater->isVisible() && !pLater->isMaximized() && !pLater->isFullScreen())
                    FitInsideScreen(pLater);
            });
        }
    }
    return QObject::eventFilter(pWatched, pEvent);
}
