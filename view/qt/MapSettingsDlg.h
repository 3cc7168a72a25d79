// The three map settings dialogs: 130 for elevation grids, 131 for boundary
// sheets, 132 for 1:10000 comprehensive sheets. Each holds copies of the
// view's fields it exchanges; the caller copies them in before DoModal and
// back after IDOK.
#pragma once

#include "DataExchange.h"
#include "ViewSettings.h"

// OK with a contour step that gives more than MAX_CONTOUR_LEVELS levels.
inline constexpr const char* MSG_CONTOUR_LEVELS =
    "等高線が多すぎます。1 回の描画で引ける等高線は %1 本までです。間隔を大きくするか範囲を狭めてください。";

class CGridSettingsDlg : public CTeskDialog {
public:
    enum : int { IDD = 130 };
    enum : int {
        IDC_HEIGHT_MIN = 1000,
        IDC_HEIGHT_MAX = 1001,
        IDC_CONTOUR_MIN = 1002,
        IDC_CONTOUR_MAX = 1003,
        IDC_CONTOUR_STEP = 1004,
        IDC_ANGLE_X = 1005,
        IDC_ANGLE_Y = 1006,
        IDC_ANGLE_Z = 1007,
        IDC_SCALE = 1008,
        IDC_BOUNDARY_BOX = 1010,
        IDC_VIEW_TYPE = 1030,
    };

    explicit CGridSettingsDlg(QWidget* pParent = nullptr);

    void LoadFrom(const ViewSettings& vs);
    void StoreTo(ViewSettings& vs) const;

    int m_nViewType = 0;
    double m_dHeightMin = 0.0;
    double m_dHeightMax = 0.0;
    double m_dContourMin = 0.0;
    double m_dContourMax = 0.0;
    double m_dContourStep = 0.0;
    double m_dAngleX = 0.0;
    double m_dAngleY = 0.0;
    double m_dAngleZ = 0.0;
    double m_dScale = 0.0;
    int m_bBoundaryBox = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CBoundarySettingsDlg : public CTeskDialog {
public:
    enum : int { IDD = 131 };
    // Check box of m_bBoundaryLayer[i]: IDC_BOUNDARY_LAYER0 + i.
    enum : int { IDC_BOUNDARY_LAYER0 = 1003 };

    explicit CBoundarySettingsDlg(QWidget* pParent = nullptr);

    void LoadFrom(const ViewSettings& vs);
    void StoreTo(ViewSettings& vs) const;

    int m_bBoundaryLayer[BOUNDARY_LAYERS] = {};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

class CSheetSettingsDlg : public CTeskDialog {
public:
    enum : int { IDD = 132 };
    // Check box of each m_bSheetLayer index; the indices follow the groups
    // of the dialog, not the control numbers.
    static constexpr int s_nLayerControl[SHEET_LAYERS] = {1017, 1018, 1019, 1020, 1021, 1022, 1023, 1010,
                                                          1011, 1012, 1024, 1014, 1015, 1016, 1025, 1026,
                                                          1027, 1028, 1029, 1030, 1031, 1032, 1033};

    explicit CSheetSettingsDlg(QWidget* pParent = nullptr);

    void LoadFrom(const ViewSettings& vs);
    void StoreTo(ViewSettings& vs) const;

    int m_bSheetLayer[SHEET_LAYERS] = {};

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
