// Keeping windows on the screen: the main window and every dialog (the
// program's and the framework's own: open, print, page set-up, preview,
// message boxes) lie wholly inside the available geometry of their screen,
// frame included, however large the screen's scale factor makes them.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

// The available geometry of the screen the window is on (or will be on).
QRect AvailableGeometryOf(const QWidget* pWindow);
// The frame the window manager puts round a top-level window: the window's
// own once it is shown, else that of a shown window of the program, else a
// guess for a caption and a border.
QMargins FrameMarginsOf(const QWidget* pWindow);
// Shrinks the window (its minimum size too, if that is larger than the
// screen) and moves it so that its frame is inside the rectangle.
void FitInside(QWidget* pWindow, const QRect& rcArea);
void FitInsideScreen(QWidget* pWindow);

// Fits each top-level window as it is shown and again once the window
// manager has framed it.
class CScreenFitFilter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
};
