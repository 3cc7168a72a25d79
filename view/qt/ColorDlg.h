// Dialog 135 "Color": the two map colours of a view, each chosen with the
// colour chooser and shown in a swatch beside its button. The members are
// the result; the dialog exchanges no data with its controls.
#pragma once

#include "DataExchange.h"
#include "Surface.h"

#include <QFrame>

// A swatch: a sunken frame on which the dialog paints a colour, a black
// one-pixel outline filled with it over the whole inside.
class CColorSwatch : public QFrame {
public:
    explicit CColorSwatch(QWidget* pParent);
    void SetColor(COLORREF cr) { m_cr = cr; }
    COLORREF GetColor() const { return m_cr; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    COLORREF m_cr = 0;
};

class CColorDlg : public CTeskDialog {
public:
    enum : int { IDD = 135 };
    enum : int {
        IDC_BACKGROUND = 1000,
        IDC_BACKGROUND_COLOR = 1001,
        IDC_FOREGROUND = 1002,
        IDC_FOREGROUND_COLOR = 1003,
    };

    explicit CColorDlg(QWidget* pParent = nullptr);

    COLORREF m_crBack = 0;
    COLORREF m_crFore = 0;

    void OnBackground();
    void OnForeground();
    // Shows the colour on the swatch with that number at once.
    void PaintSwatch(int nID, COLORREF cr);

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    bool m_bInPaint = false;
};
