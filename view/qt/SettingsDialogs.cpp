// Placeholder until the dialogs land.
#include "SettingsDialogs.h"

bool RunMapSettingsDialog(QWidget*, CTeskViewCore&) { return false; }
bool RunColorDialog(QWidget*, COLORREF&, COLORREF&) { return false; }
bool ChooseColor(QWidget*, COLORREF, COLORREF&) { return false; }
