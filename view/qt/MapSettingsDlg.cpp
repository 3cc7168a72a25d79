/*
 * Builds three modal dialogs that edit parts of one ViewSettings: the grid view, the boundary
 * layers and the sheet layers. Each works on its own copy: LoadFrom fills the members, DoModal
 * shows them and reads them back on OK, and StoreTo writes them out. StoreTo belongs after a
 * result of IDOK, since a refused OK followed by Cancel can leave some members changed. The two
 * layer dialogs use one layer index for the settings array, the name table and the control number,
 * so these have to stay in step.
 */
#include "MapSettingsDlg.h"

#include "ContourLimit.h"

#include <QStringList>

namespace {

// "ＭＳ Ｐゴシック" at 9 points; IPA PGothic stands in where it is missing.
QFont SettingsFont() {
    return CTeskDialog::MakeDialogFont(
        {QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")}, 9);
}

// OK and Cancel at the top right of a dialog cxDU wide.
constexpr int OK_CX = 50;
constexpr int OK_CY = 14;
// Leaves a margin of 7 units on the right: a width of 174 gives 174 - 7 - 50 = 117.
int OkLeft(int cxDU) {
    return cxDU - 7 - OK_CX;
}

// Rows of check boxes inside a group: the title takes the first 12 units.
constexpr int GROUP_TITLE = 12;
constexpr int GROUP_BOTTOM = 6;
constexpr int CHECK_CY = 10;

} // namespace

// ---------------------------------------------------------------------------
// 130 "Mem & Sem & Tem"

CGridSettingsDlg::CGridSettingsDlg(QWidget* pParent)
    : CTeskDialog(pParent, QStringLiteral("Mem & Sem & Tem"), SettingsFont(), 174, 265) {
    // A label and its edit on one row of a group; rows are 16 units apart.
    constexpr int ROW = 16;
    constexpr int EDIT_CY = 12;
    // The label is 8 units high and starts 2 below the top of the 12-unit edit, which centres it
    // on the row.
    const auto addRow = [this](const char* pszLabel, int nID, int y) {
        AddStatic(QString::fromUtf8(pszLabel), 16, y + 2, 26, 8);
        AddEdit(nID, 44, y, 58, EDIT_CY);
    };
    // One row takes 12 + 12 + 6 = 30 units, two take 46 and three 62. From y = 7 the groups, the
    // scale and the check box end at 256, inside the height of 265.
    const auto groupHeight = [](int nRows) {
        return GROUP_TITLE + (nRows - 1) * ROW + EDIT_CY + GROUP_BOTTOM;
    };

    int y = 7;
    // The group box and its controls are siblings, all children of the dialog. Creating the box
    // first keeps it beneath them, so it does not cover them or take their clicks.
    AddGroupBox(QStringLiteral("View type"), 7, y, 103, groupHeight(1));
    // The position in this list is the value stored in m_nViewType, from 0 for "Full color" to 6
    // for "Shading". Reordering the items changes what a stored number means.
    AddDropList(IDC_VIEW_TYPE,
                {QStringLiteral("Full color"), QStringLiteral("Yellow"), QStringLiteral("Green"),
                 QStringLiteral("Gray"), QStringLiteral("Solid"), QStringLiteral("Wireframe"),
                 QStringLiteral("Shading")},
                14, y + GROUP_TITLE, 88, EDIT_CY);
    y += groupHeight(1) + 5;

    AddGroupBox(QStringLiteral("Height  [m]"), 7, y, 103, groupHeight(2));
    addRow("Min", IDC_HEIGHT_MIN, y + GROUP_TITLE);
    addRow("Max", IDC_HEIGHT_MAX, y + GROUP_TITLE + ROW);
    y += groupHeight(2) + 5;

    AddGroupBox(QStringLiteral("Contour  [m]"), 7, y, 103, groupHeight(3));
    addRow("Min", IDC_CONTOUR_MIN, y + GROUP_TITLE);
    addRow("Max", IDC_CONTOUR_MAX, y + GROUP_TITLE + ROW);
    addRow("Step", IDC_CONTOUR_STEP, y + GROUP_TITLE + 2 * ROW);
    y += groupHeight(3) + 5;

    AddGroupBox(QStringLiteral("3D Angle  [degree]"), 7, y, 103, groupHeight(3));
    addRow("X", IDC_ANGLE_X, y + GROUP_TITLE);
    addRow("Y", IDC_ANGLE_Y, y + GROUP_TITLE + ROW);
    addRow("Z", IDC_ANGLE_Z, y + GROUP_TITLE + 2 * ROW);
    y += groupHeight(3) + 6;

    AddStatic(QStringLiteral("Scale"), 16, y + 2, 26, 8);
    AddEdit(IDC_SCALE, 44, y, 58, EDIT_CY);
    y += EDIT_CY + 6;
    AddCheckBox(IDC_BOUNDARY_BOX, QStringLiteral("Boundary Box"), 16, y, 86, CHECK_CY);

    AddOkCancel(OkLeft(174), 7, 24, OK_CX, OK_CY);
}

// A new setting needs a line here, in StoreTo and in DoDataExchange; left out of one of them, it
// is not shown or its change is lost.
void CGridSettingsDlg::LoadFrom(const ViewSettings& vs) {
    m_nViewType = vs.m_nViewType;
    m_dHeightMin = vs.m_dHeightMin;
    m_dHeightMax = vs.m_dHeightMax;
    m_dContourMin = vs.m_dContourMin;
    m_dContourMax = vs.m_dContourMax;
    m_dContourStep = vs.m_dContourStep;
    m_dAngleX = vs.m_dAngleX;
    m_dAngleY = vs.m_dAngleY;
    m_dAngleZ = vs.m_dAngleZ;
    m_dScale = vs.m_dScale;
    m_bBoundaryBox = vs.m_bBoundaryBox;
}

// Writes just the fields this dialog edits; the layer switches in vs keep their values.
void CGridSettingsDlg::StoreTo(ViewSettings& vs) const {
    vs.m_nViewType = m_nViewType;
    vs.m_dHeightMin = m_dHeightMin;
    vs.m_dHeightMax = m_dHeightMax;
    vs.m_dContourMin = m_dContourMin;
    vs.m_dContourMax = m_dContourMax;
    vs.m_dContourStep = m_dContourStep;
    vs.m_dAngleX = m_dAngleX;
    vs.m_dAngleY = m_dAngleY;
    vs.m_dAngleZ = m_dAngleZ;
    vs.m_dScale = m_dScale;
    vs.m_bBoundaryBox = m_bBoundaryBox;
}

void CGridSettingsDlg::DoDataExchange(CDataExchange* pDX) {
    // This order is the order in which OK checks the fields.
    DDX_Text(pDX, IDC_HEIGHT_MIN, m_dHeightMin);
    DDX_Text(pDX, IDC_HEIGHT_MAX, m_dHeightMax);
    DDX_Text(pDX, IDC_CONTOUR_MIN, m_dContourMin);
    DDX_Text(pDX, IDC_CONTOUR_MAX, m_dContourMax);
    DDX_Text(pDX, IDC_CONTOUR_STEP, m_dContourStep);
    // A step that gives more levels than one paint draws is refused where it
    // is entered, as `--contour` refuses it (ContourLimit.h).
    std::string strWhy;
    // Stands right after the step's DDX_Text so that Fail puts the focus on the step edit; after
    // DDX_CBIndex no edit would be remembered. The Failed() test prevents a second message, and a
    // check on old values, when a field above was refused. strWhy is filled for the call, but the
    // user sees the fixed message.
    if (!pDX->Failed() && pDX->m_bSaveAndValidate &&
        !CheckContourLevels(m_dContourMin, m_dContourMax, m_dContourStep, strWhy))
        pDX->Fail(QString::fromUtf8(MSG_CONTOUR_LEVELS).arg(MAX_CONTOUR_LEVELS));
    DDX_CBIndex(pDX, IDC_VIEW_TYPE, m_nViewType);
    DDX_Text(pDX, IDC_ANGLE_X, m_dAngleX);
    // Each range check directly follows the read of its own edit, because Fail selects the last
    // one prepared. Both 0 and 360 are accepted.
    DDV_MinMaxDouble(pDX, m_dAngleX, 0.0, 360.0);
    DDX_Text(pDX, IDC_ANGLE_Y, m_dAngleY);
    DDV_MinMaxDouble(pDX, m_dAngleY, 0.0, 360.0);
    DDX_Text(pDX, IDC_ANGLE_Z, m_dAngleZ);
    DDV_MinMaxDouble(pDX, m_dAngleZ, 0.0, 360.0);
    DDX_Text(pDX, IDC_SCALE, m_dScale);
    // The lower bound keeps the scale above zero: "0" parses as a number and is refused here.
    // FormatDouble shows the bounds in the message as 1e-06 and 1000000.
    DDV_MinMaxDouble(pDX, m_dScale, 1e-6, 1e6);
    DDX_Check(pDX, IDC_BOUNDARY_BOX, m_bBoundaryBox);
}

// ---------------------------------------------------------------------------
// 131 "Mby"

CBoundarySettingsDlg::CBoundarySettingsDlg(QWidget* pParent)
    : CTeskDialog(pParent, QStringLiteral("Mby"), SettingsFont(), 174, 169) {
    constexpr int ROW = 16;
    // Rows end in a check box of 10 units, so six rows take 12 + 80 + 10 + 6 = 108 and one takes
    // 28. The second group then starts at 121 and ends at 149, within the height of 169.
    const auto groupHeight = [](int nRows) {
        return GROUP_TITLE + (nRows - 1) * ROW + CHECK_CY + GROUP_BOTTOM;
    };

    int y = 7;
    AddGroupBox(QString::fromUtf8("区分"), 7, y, 103, groupHeight(6));
    for (int i = 0; i < 6; ++i)
        AddCheckBox(IDC_BOUNDARY_LAYER0 + i, QString::fromUtf8(BOUNDARY_LAYER_TABLE[i].pszName), 14,
                    y + GROUP_TITLE + i * ROW, 92, CHECK_CY);
    y += groupHeight(6) + 6;
    AddGroupBox(QString::fromUtf8("注記"), 7, y, 103, groupHeight(1));
    // The control number is the base plus the layer index, as in the loop above, because
    // DoDataExchange finds the boxes by that sum.
    AddCheckBox(IDC_BOUNDARY_LAYER0 + BOUNDARY_NAME_LAYER,
                QString::fromUtf8(BOUNDARY_LAYER_TABLE[BOUNDARY_NAME_LAYER].pszName), 14, y + GROUP_TITLE, 92,
                CHECK_CY);

    AddOkCancel(OkLeft(174), 7, 24, OK_CX, OK_CY);
}

void CBoundarySettingsDlg::LoadFrom(const ViewSettings& vs) {
    for (int i = 0; i < BOUNDARY_LAYERS; ++i)
        m_bBoundaryLayer[i] = vs.m_bBoundaryLayer[i];
}

void CBoundarySettingsDlg::StoreTo(ViewSettings& vs) const {
    for (int i = 0; i < BOUNDARY_LAYERS; ++i)
        vs.m_bBoundaryLayer[i] = m_bBoundaryLayer[i];
}

void CBoundarySettingsDlg::DoDataExchange(CDataExchange* pDX) {
    // Covers the whole array. A layer without a check box would be skipped by DDX_Check and keep
    // the value LoadFrom gave it.
    for (int i = 0; i < BOUNDARY_LAYERS; ++i)
        DDX_Check(pDX, IDC_BOUNDARY_LAYER0 + i, m_bBoundaryLayer[i]);
}

// ---------------------------------------------------------------------------
// 132 "Rst 10000・総合"

CSheetSettingsDlg::CSheetSettingsDlg(QWidget* pParent)
    : CTeskDialog(pParent, QString::fromUtf8("Rst 10000・総合"), SettingsFont(), 319, 205) {
    // Three columns: 行政界 over 道路, 鉄道 over 水部, then 注記, which
    // starts below OK and Cancel at the top right.
    struct SGroup {
        const char* pszTitle;
        // A run of consecutive entries in SHEET_LAYER_TABLE: the index of the first and the number
        // of rows.
        int nFirst, nCount;
        // Position and width in dialog units; the height follows from nCount.
        int x, y, cx;
    };
    constexpr int ROW = 15;
    const auto groupHeight = [](int nRows) {
        return GROUP_TITLE + (nRows - 1) * ROW + CHECK_CY + GROUP_BOTTOM;
    };
    // The upper groups have five and four rows, 88 and 73 units high, so the lower ones start at 7
    // + 88 + 6 = 101 and 7 + 73 + 6 = 86. A change to an upper group's row count has to be made
    // here too.
    const int yRoads = 7 + groupHeight(5) + 6;
    const int yWater = 7 + groupHeight(4) + 6;
    // The runs join without gap or overlap: 0 to 4, 5 to 8, 9 to 12, 13, and 14 to 22. The last
    // group starts at 44, below Cancel, which ends at 24 + 14 = 38, and its nine rows end at 192
    // of 205.
    const SGroup groups[] = {
        {"行政界", 0, 5, 7, 7, 99},       {"道路", 5, 4, 7, yRoads, 99}, {"鉄道", 9, 4, 110, 7, 80},
        {"水部", 13, 1, 110, yWater, 80}, {"注記", 14, 9, 194, 44, 118},
    };
    for (const SGroup& g : groups) {
        AddGroupBox(QString::fromUtf8(g.pszTitle), g.x, g.y, g.cx, groupHeight(g.nCount));
        for (int k = 0; k < g.nCount; ++k) {
            const int i = g.nFirst + k;
            // The number comes from s_nLayerControl rather than from a base plus the index, and
            // DoDataExchange uses the same table. The width of g.cx - 11 leaves 7 units on the
            // left and 4 on the right inside the group.
            AddCheckBox(s_nLayerControl[i], QString::fromUtf8(SHEET_LAYER_TABLE[i].pszName), g.x + 7,
                        g.y + GROUP_TITLE + k * ROW, g.cx - 11, CHECK_CY);
        }
    }

    AddOkCancel(OkLeft(319), 7, 24, OK_CX, OK_CY);
}

void CSheetSettingsDlg::LoadFrom(const ViewSettings& vs) {
    for (int i = 0; i < SHEET_LAYERS; ++i)
        m_bSheetLayer[i] = vs.m_bSheetLayer[i];
}

void CSheetSettingsDlg::StoreTo(ViewSettings& vs) const {
    for (int i = 0; i < SHEET_LAYERS; ++i)
        vs.m_bSheetLayer[i] = m_bSheetLayer[i];
}

void CSheetSettingsDlg::DoDataExchange(CDataExchange* pDX) {
    for (int i = 0; i < SHEET_LAYERS; ++i)
        DDX_Check(pDX, s_nLayerControl[i], m_bSheetLayer[i]);
}
