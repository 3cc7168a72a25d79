#include "ConvertVector.h"

#include "BoundarySheet.h"
#include "Cp932.h"
#include "Layers.h"
#include "Sheet10000.h"

#include <cpl_string.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

namespace {

// Where the features go: two layers of a GeoPackage, or the one layer of a
// GeoJSON file twice.
struct SVectorTarget {
    OGRLayer* pLines = nullptr;
    OGRLayer* pLabels = nullptr;
    std::string strFailure;
    int nLines = 0;
    int nLabels = 0;
    int nShortLines = 0;
};

bool AddField(OGRLayer* pLayer, const char* pszName, OGRFieldType eType) {
    if (pLayer->GetLayerDefn()->GetFieldIndex(pszName) >= 0) return true;
    OGRFieldDefn field(pszName, eType);
    return pLayer->CreateField(&field) == OGRERR_NONE;
}

void SetText(OGRFeature& feature, const char* pszField, const std::string& str) {
    if (!str.empty()) feature.SetField(pszField, str.c_str());
}

// Lines with their points in degrees, one feature per record. A line of
// fewer than two points has no line geometry and draws nothing; it is left
// out and counted.
template <class TLine>
bool AddLine(SVectorTarget& target, const SGeoMapping& map, const TLine& line, const char* pszCodeField,
             int nCode, const char* pszLayer) {
    const int nPoints = line.GetPointCount();
    if (nPoints < 2) {
        ++target.nShortLines;
        return true;
    }
    OGRFeature feature(target.pLines->GetLayerDefn());
    feature.SetField(pszCodeField, nCode);
    if (pszLayer) feature.SetField("layer", pszLayer);
    auto* pGeometry = new OGRLineString();
    pGeometry->setNumPoints(nPoints, FALSE);
    for (int k = 0; k < nPoints; ++k) {
        const POINT pt = line.GetPoint(k);
        pGeometry->setPoint(k, map.Lon(pt.x), map.Lat(pt.y));
    }
    feature.SetGeometryDirectly(pGeometry);
    if (target.pLines->CreateFeature(&feature) != OGRERR_NONE) return false;
    ++target.nLines;
    return true;
}

bool AddLabel(SVectorTarget& target, const SGeoMapping& map, POINT pt, OGRFeature& feature) {
    feature.SetGeometryDirectly(new OGRPoint(map.Lon(pt.x), map.Lat(pt.y)));
    if (target.pLabels->CreateFeature(&feature) != OGRERR_NONE) return false;
    ++target.nLabels;
    return true;
}

class CBoundaryWriter : public CBoundaryVisitor {
public:
    CBoundaryWriter(SVectorTarget& target, const SGeoMapping& map) : m_target(target), m_map(map) {}

    void OnLine(const CBoundaryLine& line) {
        if (m_bFailed) return;
        const int nCategory = line.GetCategory();
        if (!AddLine(m_target, m_map, line, "category", nCategory,
                     LayerNameOf(BOUNDARY_LAYER_TABLE, ELayerKind::Line, nCategory)))
            m_bFailed = true;
    }

    // The label is the field the viewer draws; all three fields are kept.
    void OnName(const CBoundaryName& name) {
        if (m_bFailed) return;
        OGRFeature feature(m_target.pLabels->GetLayerDefn());
        feature.SetField("layer", BOUNDARY_LAYER_TABLE[BOUNDARY_NAME_LAYER].pszName);
        const int nChosen = name.ChooseField();
        SetText(feature, "text", LabelText(name.GetField(nChosen), CBoundaryName::GetFieldWidth(nChosen)));
        static const char* const s_apszFields[3] = {"field1", "field2", "field3"};
        for (int k = 1; k <= 3; ++k)
            SetText(feature, s_apszFields[k - 1],
                    LabelText(name.GetField(k), CBoundaryName::GetFieldWidth(k)));
        if (!AddLabel(m_target, m_map, name.GetAnchor(), feature)) m_bFailed = true;
    }

    bool m_bFailed = false;

private:
    SVectorTarget& m_target;
    const SGeoMapping& m_map;
};

class CSheetWriter : public CSheetVisitor {
public:
    CSheetWriter(SVectorTarget& target, const SGeoMapping& map) : m_target(target), m_map(map) {}

    void OnLineFeature(const CSheetLineFeature& feature) {
        if (m_bFailed) return;
        const int nCode = feature.GetCode();
        if (!AddLine(m_target, m_map, feature, "code", nCode,
                     LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Line, nCode)))
            m_bFailed = true;
    }

    void OnAnnotation(const CSheetAnnotation& annotation) {
        if (m_bFailed) return;
        OGRFeature feature(m_target.pLabels->GetLayerDefn());
        const int nCode = annotation.GetCode();
        feature.SetField("code", nCode);
        if (const char* pszLayer = LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Label, nCode))
            feature.SetField("layer", pszLayer);
        SetText(feature, "text", LabelText(annotation.GetText(), SHEET_TEXT_BYTES));
        if (!AddLabel(m_target, m_map, annotation.GetPoint(), feature)) m_bFailed = true;
    }

    bool m_bFailed = false;

private:
    SVectorTarget& m_target;
    const SGeoMapping& m_map;
};

} // namespace

bool WriteVector(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt,
                 const std::string& strPath, const std::string& strSheetName, CGdalMessages& messages,
                 std::string& strWhy, std::string& strLog) {
    const std::string strDriver = fmt.pDriver->GetDescription();
    auto fail = [&](const std::string& str) {
        strWhy =
            "GDAL " + strDriver + ": " + str + (messages.HasFailure() ? ": " + messages.GetFailure() : "");
        return false;
    };
    OGRSpatialReference srs;
    if (!MakeTokyoDatum(srs, strWhy)) return false;
    DatasetPtr pDS(fmt.pDriver->Create(strPath.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!pDS) return fail("cannot create the file");

    const bool bBoundary = doc.m_nFileType == FT_BOUNDARY;
    const char* pszCodeField = bBoundary ? "category" : "code";
    SVectorTarget target;
    if (fmt.nKind == EOutput::GeoPackage) {
        target.pLines = pDS->CreateLayer("lines", &srs, wkbLineString, nullptr);
        target.pLabels = pDS->CreateLayer("labels", &srs, wkbPoint, nullptr);
    } else {
        // One FeatureCollection of lines and points. The coordinates stay in
        // the Tokyo datum, which the file names in its "crs" member; RFC 7946
        // would ask for WGS 84, and moving the points by a datum shift is not
        // a converter's business.
        CPLStringList options;
        options.SetNameValue("RFC7946", "NO");
        target.pLines = target.pLabels =
            pDS->CreateLayer(strSheetName.c_str(), &srs, wkbUnknown, options.List());
    }
    if (!target.pLines || !target.pLabels) return fail("cannot create the layers");
    bool bFields =
        AddField(target.pLines, pszCodeField, OFTInteger) && AddField(target.pLines, "layer", OFTString);
    if (!bBoundary) bFields = bFields && AddField(target.pLabels, "code", OFTInteger);
    bFields = bFields && AddField(target.pLabels, "layer", OFTString) &&
              AddField(target.pLabels, "text", OFTString);
    if (bBoundary) {
        bFields = bFields && AddField(target.pLabels, "field1", OFTString) &&
                  AddField(target.pLabels, "field2", OFTString) &&
                  AddField(target.pLabels, "field3", OFTString);
    }
    if (!bFields) return fail("cannot create the fields");

    // One transaction where the format has them (GeoPackage): far faster
    // than one per feature.
    const bool bTransaction = pDS->StartTransaction(FALSE) == OGRERR_NONE;
    VectorSheet::EWalkEnd nEnd;
    bool bFailed;
    if (bBoundary) {
        CBoundaryWriter writer(target, map);
        nEnd = WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, writer);
        bFailed = writer.m_bFailed;
    } else {
        CSheetWriter writer(target, map);
        nEnd = WalkSheet10000(doc.m_pData, doc.m_nFileSize, writer);
        bFailed = writer.m_bFailed;
    }
    if (bFailed) return fail("cannot write a feature");
    if (bTransaction && pDS->CommitTransaction() != OGRERR_NONE) return fail("cannot commit the features");
    pDS.reset();
    if (messages.HasFailure()) return fail("cannot finish the file");

    if (nEnd == VectorSheet::EWalkEnd::CutOff || nEnd == VectorSheet::EWalkEnd::BadCount)
        strLog += "the sheet ends inside a record; converted what comes before\n";
    if (target.nShortLines) {
        strLog += "left out " + std::to_string(target.nShortLines) + " line" +
                  (target.nShortLines == 1 ? "" : "s") + " of fewer than two points\n";
    }
    return true;
}
