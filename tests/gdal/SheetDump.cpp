// The oracle of the vector tests: what the record walkers yield for a sheet,
// one tab-separated line per record, in file order, in the sheet's own map
// units (the tests place them in degrees from `tesk info`'s bounds):
//
//   line  CODE  LAYER  N  x1 y1 x2 y2 ...     every line record, short ones too
//   label CODE  LAYER  x y  TEXT  [FIELD1  FIELD2  FIELD3]
//
// CODE is the category of a boundary line or the feature code; boundary names
// have code 0. LAYER is the catalogue's name for the code ("" for none), TEXT
// the label as UTF-8.
#include "BoundarySheet.h"
#include "Cp932.h"
#include "Layers.h"
#include "Sheet10000.h"
#include "TeskDoc.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

class CStderrReporter : public CLoadReporter {
public:
    void ReportMessage(const char* pszText) override { std::fprintf(stderr, "message: %s\n", pszText); }
};

const char* OrEmpty(const char* psz) {
    return psz ? psz : "";
}

template <class TLine> void PrintLine(int nCode, const char* pszLayer, const TLine& line) {
    std::printf("line\t%d\t%s\t%d\t", nCode, OrEmpty(pszLayer), line.GetPointCount());
    for (int k = 0; k < line.GetPointCount(); ++k) {
        const POINT pt = line.GetPoint(k);
        std::printf(k ? " %d %d" : "%d %d", pt.x, pt.y);
    }
    std::printf("\n");
}

struct SBoundaryPrinter : CBoundaryVisitor {
    void OnLine(const CBoundaryLine& line) {
        PrintLine(line.GetCategory(), LayerNameOf(BOUNDARY_LAYER_TABLE, ELayerKind::Line, line.GetCategory()),
                  line);
    }
    void OnName(const CBoundaryName& name) {
        const POINT pt = name.GetAnchor();
        const int nChosen = name.ChooseField();
        std::printf("label\t0\t%s\t%d %d\t%s", BOUNDARY_LAYER_TABLE[BOUNDARY_NAME_LAYER].pszName, pt.x, pt.y,
                    LabelText(name.GetField(nChosen), CBoundaryName::GetFieldWidth(nChosen)).c_str());
        for (int k = 1; k <= 3; ++k)
            std::printf("\t%s", LabelText(name.GetField(k), CBoundaryName::GetFieldWidth(k)).c_str());
        std::printf("\n");
    }
};

struct SSheetPrinter : CSheetVisitor {
    void OnLineFeature(const CSheetLineFeature& line) {
        PrintLine(line.GetCode(), LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Line, line.GetCode()), line);
    }
    void OnAnnotation(const CSheetAnnotation& annotation) {
        const POINT pt = annotation.GetPoint();
        std::printf("label\t%d\t%s\t%d %d\t%s\n", annotation.GetCode(),
                    OrEmpty(LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Label, annotation.GetCode())), pt.x,
                    pt.y, LabelText(annotation.GetText(), SHEET_TEXT_BYTES).c_str());
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tesk_sheet_dump SHEET\n");
        return 2;
    }
    auto pDoc = std::make_unique<CTeskDoc>();
    CStderrReporter reporter;
    if (!pDoc->OnOpenDocument(argv[1], reporter)) {
        std::fprintf(stderr, "tesk_sheet_dump: cannot open %s\n", argv[1]);
        return 2;
    }
    if (pDoc->m_nFileType == FT_BOUNDARY) {
        SBoundaryPrinter printer;
        WalkBoundarySheet(pDoc->m_pData, pDoc->m_nFileSize, printer);
    } else if (pDoc->m_nFileType == FT_SHEET10000) {
        SSheetPrinter printer;
        WalkSheet10000(pDoc->m_pData, pDoc->m_nFileSize, printer);
    } else {
        std::fprintf(stderr, "tesk_sheet_dump: %s is not a vector sheet\n", argv[1]);
        return 2;
    }
    return 0;
}
