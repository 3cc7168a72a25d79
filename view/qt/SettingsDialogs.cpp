#include "SettingsDialogs.h"

#include "ColorChooser.h"
#include "ColorDlg.h"
#include "MapSettingsDlg.h"

namespace {

// Copies the view's fields into the dialog, runs it, and copies them back
// only when it was closed with OK.
template <class TDialog> bool RunSettings(QWidget* pParent, CTeskViewCore& view) {
    TDialog dlg(pParent);
    dlg.LoadFrom(view);
    if (dlg.DoModal() != IDOK) return false;
    dlg.StoreTo(view);
    return true;
}

} // namespace

bool RunMapSettingsDialog(QWidget* pParent, CTeskViewCore& view) {
    switch (view.GetDocument().m_nFileType) {
    case FT_GRID200:
    case FT_GRID320:
    case FT_GRID80:
    case FT_DEM:
        return RunSettings<CGridSettingsDlg>(pParent, view);
    case FT_BOUNDARY:
        return RunSettings<CBoundarySettingsDlg>(pParent, view);
    case FT_SHEET10000:
        return RunSettings<CSheetSettingsDlg>(pParent, view);
    default:
        return false; // a sheet of no known kind has no settings
    }
}

bool RunColorDialog(QWidget* pParent, COLORREF& crFore, COLORREF& crBack) {
    CColorDlg dlg(pParent);
    dlg.m_crBack = crBack;
    dlg.m_crFore = crFore;
    if (dlg.DoModal() != IDOK) return false;
    crFore = dlg.m_crFore;
    crBack = dlg.m_crBack;
    return true;
}

bool ChooseColor(QWidget* pParent, COLORREF crInitial, COLORREF& crChosen) {
    if (CColorChooser::s_pfnTestHook) return CColorChooser::s_pfnTestHook(crInitial, crChosen);
    CColorChooser dlg(pParent, crInitial);
    if (dlg.exec() != QDialog::Accepted) return false;
    crChosen = dlg.GetColor();
    return true;
}
