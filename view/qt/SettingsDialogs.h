// The modal dialogs of the settings commands. Each returns true when closed
// with OK; nothing changes otherwise.
#pragma once

#include "Surface.h"
#include "TeskViewCore.h"

class QWidget;

// The map settings command: dialog 130 for grids, 131 for boundary sheets,
// 132 for 1:10000 sheets; copies into this view on OK. A document of no
// known kind opens no dialog and returns false.
bool RunMapSettingsDialog(QWidget* pParent, CTeskViewCore& view);

// Dialog 135 "Color": the two map colours, changed in place on OK.
bool RunColorDialog(QWidget* pParent, COLORREF& crFore, COLORREF& crBack);

// The colour chooser standing in for the system's: initial colour 0 means
// no preset. Keeps sixteen custom colours shared within the process.
bool ChooseColor(QWidget* pParent, COLORREF crInitial, COLORREF& crChosen);
