// The colour chooser: 48 basic colours, 16 custom colours shared by every
// chooser of the process, a hue and saturation field with a luminance bar,
// the values as numbers, and "Add to Custom Colors".
//
// Our own rather than QColorDialog because that one loads its custom colours
// from, and saves them to, the user's QtProject settings file; ours start
// white in every process and are never written anywhere.
#pragma once

#include "Surface.h"

#include <QColor>
#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QFrame;
class QSlider;
class QSpinBox;

class CColorChooser : public QDialog {
public:
    enum : int { BASIC_COLORS = 48, CUSTOM_COLORS = 16 };

    // An initial colour of 0 means no preset: the chooser starts at black
    // with no colour cell selected. Any other colour is the current one, and
    // the first basic or custom cell of that colour is selected.
    CColorChooser(QWidget* pParent, COLORREF crInitial);

    COLORREF GetColor() const;
    void SetColor(COLORREF cr);
    // Selects a cell and makes its colour the current one.
    void SelectBasicColor(int i);
    void SelectCustomColor(int i);
    // -1 when no cell of that kind is selected.
    int GetSelectedBasic() const;
    int GetSelectedCustom() const;
    // Puts the current colour into the selected custom cell, or into the next
    // one in turn when none is selected, and selects the cell after it.
    void OnAddCustomColor();

    static COLORREF GetBasicColor(int i);
    static COLORREF GetCustomColor(int i);
    static void SetCustomColor(int i, COLORREF cr);

    // A test sets a function here; ChooseColor then calls it instead of
    // running a chooser.
    using PFN_CHOOSE = bool (*)(COLORREF crInitial, COLORREF& crChosen);
    static PFN_CHOOSE s_pfnTestHook;

private:
    // Updates every part showing the colour except the one it came from.
    enum class ESource { Other, Field, Luminance, Rgb, Hsl };
    void SetCurrent(const QColor& color, ESource source);
    void RefreshCustomCells();

    QColor m_color;
    bool m_bUpdating = false;
    QButtonGroup* m_pCells = nullptr; // ids 0..47 basic, 48..63 custom
    QWidget* m_pField = nullptr;
    QSlider* m_pLuminance = nullptr;
    QFrame* m_pPreview = nullptr;
    QSpinBox* m_pHue = nullptr;
    QSpinBox* m_pSat = nullptr;
    QSpinBox* m_pLum = nullptr;
    QSpinBox* m_pRed = nullptr;
    QSpinBox* m_pGreen = nullptr;
    QSpinBox* m_pBlue = nullptr;
};
