// The layers of both vector sheet kinds, one row each: the index the view's
// flags and the settings dialogs use, the category (boundary sheets) or
// feature code (1:10000 sheets) it shows, its colour, its Japanese name and
// whether a new view shows it. The painters, the dialogs, the converter and
// the defaults of the view settings all read these rows, so a layer is one
// line here.
#pragma once

#include "MapFile.h"

enum class ELayerKind {
    Line,  // polylines in the row's colour
    Label, // text in the surface's text colour
};

struct SLayerInfo {
    int nCode; // category or feature code; 0 for the names of boundary sheets
    ELayerKind nKind;
    COLORREF cr;
    const char* pszName; // UTF-8
    bool bDefaultOn;
};

inline constexpr SLayerInfo BOUNDARY_LAYER_TABLE[] = {
    {1, ELayerKind::Line, RGB(255, 0, 0), "都府県界", true},
    {2, ELayerKind::Line, RGB(0, 0, 255), "都市および特別区界", true},
    {3, ELayerKind::Line, RGB(0, 255, 255), "町村および特別区界", true},
    {4, ELayerKind::Line, RGB(0, 255, 0), "湖沼の水涯線", true},
    {5, ELayerKind::Line, RGB(0, 0, 255), "海岸線", true},
    {9, ELayerKind::Line, RGB(192, 192, 192), "図郭線", true},
    {0, ELayerKind::Label, 0, "市町村名", false},
};

inline constexpr SLayerInfo SHEET_LAYER_TABLE[] = {
    {1101, ELayerKind::Line, RGB(255, 128, 0), "都道府県", true},
    {1103, ELayerKind::Line, RGB(255, 0, 0), "群市・特別区", true},
    {1104, ELayerKind::Line, RGB(255, 0, 0), "指定都市の区・町村", true},
    {1106, ELayerKind::Line, RGB(255, 0, 0), "町（丁）・大字", true},
    {1107, ELayerKind::Line, RGB(255, 0, 0), "丁目・字", true},
    {2101, ELayerKind::Line, RGB(0, 0, 255), "一般道路（地上）", true},
    {2107, ELayerKind::Line, RGB(255, 255, 0), "一般道路（地下）", true},
    {2111, ELayerKind::Line, RGB(0, 0, 255), "有料道路（地上）", true},
    {2117, ELayerKind::Line, RGB(255, 255, 0), "有料道路（地下）", true},
    {2301, ELayerKind::Line, RGB(0, 255, 0), "本線（地上）", true},
    {2307, ELayerKind::Line, RGB(0, 255, 64), "本線（地下）", true},
    {2311, ELayerKind::Line, RGB(0, 255, 0), "駅（地上）", true},
    {2317, ELayerKind::Line, RGB(0, 255, 64), "駅（地下）", true},
    {5100, ELayerKind::Line, RGB(0, 255, 255), "水涯線", true},
    {8110, ELayerKind::Label, 0, "市・特別区", false},
    {8111, ELayerKind::Label, 0, "区・町・村", false},
    {8101, ELayerKind::Label, 0, "居住地名", false},
    {8151, ELayerKind::Label, 0, "水部名", false},
    {8121, ELayerKind::Label, 0, "道路名・通り名", false},
    {8123, ELayerKind::Label, 0, "鉄道名", false},
    {8124, ELayerKind::Label, 0, "駅名", false},
    {8102, ELayerKind::Label, 0, "指示点又は副記号あり", false},
    {8103, ELayerKind::Label, 0, "指示点，副記号共になし", false},
};

inline constexpr int BOUNDARY_LAYERS =
    static_cast<int>(sizeof BOUNDARY_LAYER_TABLE / sizeof BOUNDARY_LAYER_TABLE[0]);
inline constexpr int SHEET_LAYERS = static_cast<int>(sizeof SHEET_LAYER_TABLE / sizeof SHEET_LAYER_TABLE[0]);
// The names of boundary sheets are the one label layer of that kind.
inline constexpr int BOUNDARY_NAME_LAYER = BOUNDARY_LAYERS - 1;

// The index of the layer of a kind that shows a code, -1 for none.
template <int N> constexpr int LayerOfCode(const SLayerInfo (&table)[N], ELayerKind nKind, int nCode) {
    for (int k = 0; k < N; ++k)
        if (table[k].nKind == nKind && table[k].nCode == nCode) return k;
    return -1;
}
inline constexpr int BoundaryLineLayerOf(int nCategory) {
    return LayerOfCode(BOUNDARY_LAYER_TABLE, ELayerKind::Line, nCategory);
}
inline constexpr int SheetLineLayerOf(int nCode) {
    return LayerOfCode(SHEET_LAYER_TABLE, ELayerKind::Line, nCode);
}
inline constexpr int SheetLabelLayerOf(int nCode) {
    return LayerOfCode(SHEET_LAYER_TABLE, ELayerKind::Label, nCode);
}

// The layer flags a new view starts with, 1 or 0 per index.
template <int N> constexpr void DefaultLayerFlags(const SLayerInfo (&table)[N], int (&flags)[N]) {
    for (int k = 0; k < N; ++k)
        flags[k] = table[k].bDefaultOn ? 1 : 0;
}

// The Japanese name of the layer of a kind that shows a code, nullptr for none.
template <int N>
constexpr const char* LayerNameOf(const SLayerInfo (&table)[N], ELayerKind nKind, int nCode) {
    const int k = LayerOfCode(table, nKind, nCode);
    return k < 0 ? nullptr : table[k].pszName;
}

// Whether any label layer of a kind is on in a view's flags.
template <int N> constexpr bool AnyLabelLayerOn(const SLayerInfo (&table)[N], const int (&flags)[N]) {
    for (int k = 0; k < N; ++k)
        if (table[k].nKind == ELayerKind::Label && flags[k]) return true;
    return false;
}
