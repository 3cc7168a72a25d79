// Boundary and 1:10000 sheets as vector datasets: the layers "lines" (one
// line string per line record) and "labels" (one point per name or
// annotation), with the fields, layer names and positions `tesk convert`
// writes.
//
// The records are walked once, when the dataset opens: each layer keeps the
// walker's record views (pointers into the document's buffer, nothing
// copied) with the envelope of each feature, so feature counts, extents and
// the spatial filter's first test need no second walk. Geometries and text
// are made only when a feature is read. Feature ids count the features of a
// layer from 1 in file order, as in the GeoPackage `tesk convert` writes.
#include "TeskSheet.h"

#include "BoundarySheet.h"
#include "Cp932.h"
#include "Layers.h"
#include "Mosaic.h"
#include "Sheet10000.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <vector>

namespace TeskGdal {

namespace {

void SetText(OGRFeature& feature, const char* pszField, const std::string& str) {
    if (!str.empty()) feature.SetField(pszField, str.c_str());
}

// The records of one sheet, found in one walk.
struct SSheetRecords {
    bool bBoundary = false;
    std::vector<CBoundaryLine> boundaryLines;
    std::vector<CBoundaryName> boundaryNames;
    std::vector<CSheetLineFeature> sheetLines;
    std::vector<CSheetAnnotation> sheetLabels;
    // The envelope of each line in map units, and of all lines and labels.
    struct SBox {
        int nMinX, nMinY, nMaxX, nMaxY;
    };
    std::vector<SBox> lineBoxes;
    // Where each record's sheet lies in the dataset's map units: all zero
    // for one sheet, the sheet's offset in a mosaic of several.
    POINT ptOffset{0, 0};
    std::vector<POINT> lineOffsets;
    std::vector<POINT> labelOffsets;
    VectorSheet::EWalkEnd nEnd = VectorSheet::EWalkEnd::EndOfData;
    int nShortLines = 0;

    template <class TLine> bool KeepLine(const TLine& line) {
        const int nPoints = line.GetPointCount();
        // A line of fewer than two points has no line geometry and draws
        // nothing; `tesk convert` leaves it out too.
        if (nPoints < 2) {
            ++nShortLines;
            return false;
        }
        SBox box{0, 0, 0, 0};
        for (int k = 0; k < nPoints; ++k) {
            POINT pt = line.GetPoint(k);
            pt.x += ptOffset.x, pt.y += ptOffset.y;
            if (k == 0 || pt.x < box.nMinX) box.nMinX = pt.x;
            if (k == 0 || pt.x > box.nMaxX) box.nMaxX = pt.x;
            if (k == 0 || pt.y < box.nMinY) box.nMinY = pt.y;
            if (k == 0 || pt.y > box.nMaxY) box.nMaxY = pt.y;
        }
        lineBoxes.push_back(box);
        lineOffsets.push_back(ptOffset);
        return true;
    }
};

struct SBoundaryCollector : CBoundaryVisitor {
    SSheetRecords& r;
    explicit SBoundaryCollector(SSheetRecords& records) : r(records) {}
    void OnLine(const CBoundaryLine& line) {
        if (r.KeepLine(line)) r.boundaryLines.push_back(line);
    }
    void OnName(const CBoundaryName& name) {
        r.boundaryNames.push_back(name);
        r.labelOffsets.push_back(r.ptOffset);
    }
};

struct SSheetCollector : CSheetVisitor {
    SSheetRecords& r;
    explicit SSheetCollector(SSheetRecords& records) : r(records) {}
    void OnLineFeature(const CSheetLineFeature& line) {
        if (r.KeepLine(line)) r.sheetLines.push_back(line);
    }
    void OnAnnotation(const CSheetAnnotation& annotation) {
        r.sheetLabels.push_back(annotation);
        r.labelOffsets.push_back(r.ptOffset);
    }
};

class CTeskVectorDataset;

class CTeskLayer : public OGRLayer {
public:
    CTeskLayer(CTeskVectorDataset& ds, bool bLines);
    ~CTeskLayer() override { m_pDefn->Release(); }

    OGRFeatureDefn* GetLayerDefn() override { return m_pDefn; }
    void ResetReading() override { m_nNext = 0; }
    OGRFeature* GetNextFeature() override;
    OGRFeature* GetFeature(GIntBig nFID) override;
    GIntBig GetFeatureCount(int bForce) override;
    OGRErr SetNextByIndex(GIntBig nIndex) override;
    OGRErr GetExtent(OGREnvelope* pExtent, int bForce) override;
    OGRErr GetExtent(int iGeomField, OGREnvelope* pExtent, int bForce) override {
        if (iGeomField != 0) return OGRERR_FAILURE;
        return GetExtent(pExtent, bForce);
    }
    int TestCapability(const char* pszCap) override;

private:
    GIntBig Count() const;
    // The envelope of feature i in degrees.
    OGREnvelope EnvelopeOf(GIntBig i) const;
    OGRFeature* MakeFeature(GIntBig i) const;
    bool HasFilter() const { return m_poFilterGeom != nullptr || m_poAttrQuery != nullptr; }

    CTeskVectorDataset& m_ds;
    bool m_bLines;
    OGRFeatureDefn* m_pDefn;
    GIntBig m_nNext = 0;
    OGREnvelope m_extent;
};

class CTeskVectorDataset : public GDALDataset {
public:
    CTeskVectorDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map)
        : m_pDoc(std::move(pDoc)), m_map(map) {
        const CTeskDoc& doc = *m_pDoc;
        eAccess = GA_ReadOnly;
        // Reference counted: the layers' definitions and every geometry hold
        // it, and a geometry may outlive the dataset.
        m_pSrs = new OGRSpatialReference();
        if (!MakeTokyoDatum(*m_pSrs)) {
            m_pSrs->Release();
            m_pSrs = nullptr;
        }
        m_records.bBoundary = doc.m_nFileType == FT_BOUNDARY;
        // A mosaic's sheets one after the other, in name order, each moved
        // by its offset; one sheet is walked as it is.
        const auto walk = [this](const CTeskDoc& sheet, POINT ptOffset) {
            m_records.ptOffset = ptOffset;
            VectorSheet::EWalkEnd nEnd;
            if (m_records.bBoundary) {
                SBoundaryCollector collector(m_records);
                nEnd = WalkBoundarySheet(sheet.m_pData, sheet.m_nFileSize, collector);
            } else {
                SSheetCollector collector(m_records);
                nEnd = WalkSheet10000(sheet.m_pData, sheet.m_nFileSize, collector);
            }
            if (nEnd == VectorSheet::EWalkEnd::CutOff || nEnd == VectorSheet::EWalkEnd::BadCount)
                m_records.nEnd = nEnd;
        };
        const CMosaic* pMosaic = doc.GetMosaic();
        if (pMosaic && !pMosaic->m_parts.empty()) {
            for (const SMosaicPart& part : pMosaic->m_parts)
                walk(*part.pDoc, {part.nOffsetX, part.nOffsetY});
        } else {
            walk(doc, {0, 0});
        }
        if (m_records.nEnd == VectorSheet::EWalkEnd::CutOff ||
            m_records.nEnd == VectorSheet::EWalkEnd::BadCount)
            CPLError(CE_Warning, CPLE_AppDefined,
                     "TESK: the sheet ends inside a record; read what comes before");
        if (m_records.nShortLines)
            CPLDebug("TESK", "left out %d lines of fewer than two points", m_records.nShortLines);
        const std::string strMesh = MeshCodeOf(doc);
        if (!strMesh.empty()) GDALDataset::SetMetadataItem("MESH_CODE", strMesh.c_str());
        GDALDataset::SetMetadataItem("SHEET_KIND", MapFileTypeName(doc.m_nFileType));
        m_pLines = std::make_unique<CTeskLayer>(*this, true);
        m_pLabels = std::make_unique<CTeskLayer>(*this, false);
    }

    int GetLayerCount() override { return 2; }
    OGRLayer* GetLayer(int i) override {
        return i == 0 ? m_pLines.get() : i == 1 ? m_pLabels.get() : nullptr;
    }
    int TestCapability(const char*) override { return FALSE; }

    const SSheetRecords& Records() const { return m_records; }
    const SGeoMapping& Mapping() const { return m_map; }
    ~CTeskVectorDataset() override {
        m_pLines.reset();
        m_pLabels.reset();
        if (m_pSrs) m_pSrs->Release();
    }

    OGRSpatialReference* Srs() const { return m_pSrs; }

private:
    std::unique_ptr<CTeskDoc> m_pDoc;
    SGeoMapping m_map;
    OGRSpatialReference* m_pSrs = nullptr;
    SSheetRecords m_records;
    std::unique_ptr<CTeskLayer> m_pLines;
    std::unique_ptr<CTeskLayer> m_pLabels;
};

void AddField(OGRFeatureDefn* pDefn, const char* pszName, OGRFieldType eType) {
    OGRFieldDefn field(pszName, eType);
    pDefn->AddFieldDefn(&field);
}

CTeskLayer::CTeskLayer(CTeskVectorDataset& ds, bool bLines)
    : m_ds(ds), m_bLines(bLines), m_pDefn(new OGRFeatureDefn(bLines ? "lines" : "labels")) {
    SetDescription(m_pDefn->GetName());
    m_pDefn->Reference();
    m_pDefn->SetGeomType(bLines ? wkbLineString : wkbPoint);
    if (OGRGeomFieldDefn* pGeomField = m_pDefn->GetGeomFieldDefn(0)) pGeomField->SetSpatialRef(ds.Srs());
    const bool bBoundary = ds.Records().bBoundary;
    if (bLines) {
        AddField(m_pDefn, bBoundary ? "category" : "code", OFTInteger);
        AddField(m_pDefn, "layer", OFTString);
    } else {
        if (!bBoundary) AddField(m_pDefn, "code", OFTInteger);
        AddField(m_pDefn, "layer", OFTString);
        AddField(m_pDefn, "text", OFTString);
        if (bBoundary) {
            AddField(m_pDefn, "field1", OFTString);
            AddField(m_pDefn, "field2", OFTString);
            AddField(m_pDefn, "field3", OFTString);
        }
    }
    // The layer's extent, from the envelopes the walk found.
    for (GIntBig i = 0, n = Count(); i < n; ++i)
        m_extent.Merge(EnvelopeOf(i));
}

GIntBig CTeskLayer::Count() const {
    const SSheetRecords& r = m_ds.Records();
    if (m_bLines) return static_cast<GIntBig>(r.bBoundary ? r.boundaryLines.size() : r.sheetLines.size());
    return static_cast<GIntBig>(r.bBoundary ? r.boundaryNames.size() : r.sheetLabels.size());
}

OGREnvelope CTeskLayer::EnvelopeOf(GIntBig i) const {
    const SSheetRecords& r = m_ds.Records();
    const SGeoMapping& map = m_ds.Mapping();
    OGREnvelope env;
    if (m_bLines) {
        const SSheetRecords::SBox& box = r.lineBoxes[static_cast<size_t>(i)];
        // Longitude and latitude grow with x and y, so the corners map onto
        // the corners of the envelope of the mapped points.
        env.MinX = map.Lon(box.nMinX);
        env.MaxX = map.Lon(box.nMaxX);
        env.MinY = map.Lat(box.nMinY);
        env.MaxY = map.Lat(box.nMaxY);
    } else {
        const POINT pt = r.bBoundary ? r.boundaryNames[static_cast<size_t>(i)].GetAnchor()
                                     : r.sheetLabels[static_cast<size_t>(i)].GetPoint();
        const POINT off = r.labelOffsets[static_cast<size_t>(i)];
        env.MinX = env.MaxX = map.Lon(pt.x + off.x);
        env.MinY = env.MaxY = map.Lat(pt.y + off.y);
    }
    return env;
}

template <class TLine> OGRLineString* LineGeometry(const TLine& line, const SGeoMapping& map, POINT off) {
    const int nPoints = line.GetPointCount();
    auto* pLine = new OGRLineString();
    pLine->setNumPoints(nPoints, FALSE);
    for (int k = 0; k < nPoints; ++k) {
        const POINT pt = line.GetPoint(k);
        pLine->setPoint(k, map.Lon(pt.x + off.x), map.Lat(pt.y + off.y));
    }
    return pLine;
}

OGRFeature* CTeskLayer::MakeFeature(GIntBig i) const {
    const SSheetRecords& r = m_ds.Records();
    const SGeoMapping& map = m_ds.Mapping();
    const size_t n = static_cast<size_t>(i);
    auto* pFeature = new OGRFeature(m_pDefn);
    pFeature->SetFID(i + 1);
    OGRGeometry* pGeometry = nullptr;
    if (m_bLines && r.bBoundary) {
        const CBoundaryLine& line = r.boundaryLines[n];
        const int nCategory = line.GetCategory();
        pFeature->SetField("category", nCategory);
        if (const char* pszLayer = LayerNameOf(BOUNDARY_LAYER_TABLE, ELayerKind::Line, nCategory))
            pFeature->SetField("layer", pszLayer);
        pGeometry = LineGeometry(line, map, r.lineOffsets[n]);
    } else if (m_bLines) {
        const CSheetLineFeature& line = r.sheetLines[n];
        const int nCode = line.GetCode();
        pFeature->SetField("code", nCode);
        if (const char* pszLayer = LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Line, nCode))
            pFeature->SetField("layer", pszLayer);
        pGeometry = LineGeometry(line, map, r.lineOffsets[n]);
    } else if (r.bBoundary) {
        // The label is the field the viewer draws; all three fields are kept.
        const CBoundaryName& name = r.boundaryNames[n];
        pFeature->SetField("layer", BOUNDARY_LAYER_TABLE[BOUNDARY_NAME_LAYER].pszName);
        const int nChosen = name.ChooseField();
        SetText(*pFeature, "text", LabelText(name.GetField(nChosen), CBoundaryName::GetFieldWidth(nChosen)));
        static const char* const s_apszFields[3] = {"field1", "field2", "field3"};
        for (int k = 1; k <= 3; ++k)
            SetText(*pFeature, s_apszFields[k - 1],
                    LabelText(name.GetField(k), CBoundaryName::GetFieldWidth(k)));
        const POINT pt = name.GetAnchor();
        pGeometry = new OGRPoint(map.Lon(pt.x + r.labelOffsets[n].x), map.Lat(pt.y + r.labelOffsets[n].y));
    } else {
        const CSheetAnnotation& annotation = r.sheetLabels[n];
        const int nCode = annotation.GetCode();
        pFeature->SetField("code", nCode);
        if (const char* pszLayer = LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Label, nCode))
            pFeature->SetField("layer", pszLayer);
        SetText(*pFeature, "text", LabelText(annotation.GetText(), SHEET_TEXT_BYTES));
        const POINT pt = annotation.GetPoint();
        pGeometry = new OGRPoint(map.Lon(pt.x + r.labelOffsets[n].x), map.Lat(pt.y + r.labelOffsets[n].y));
    }
    pGeometry->assignSpatialReference(m_ds.Srs());
    pFeature->SetGeometryDirectly(pGeometry);
    return pFeature;
}

OGRFeature* CTeskLayer::GetNextFeature() {
    const GIntBig nCount = Count();
    while (m_nNext < nCount) {
        const GIntBig i = m_nNext++;
        // The envelope first: most features a small filter leaves out are
        // skipped without making their geometry.
        if (m_poFilterGeom && !m_sFilterEnvelope.Intersects(EnvelopeOf(i))) continue;
        OGRFeature* pFeature = MakeFeature(i);
        if ((!m_poFilterGeom || FilterGeometry(pFeature->GetGeometryRef())) &&
            (!m_poAttrQuery || m_poAttrQuery->Evaluate(pFeature)))
            return pFeature;
        delete pFeature;
    }
    return nullptr;
}

OGRFeature* CTeskLayer::GetFeature(GIntBig nFID) {
    if (nFID < 1 || nFID > Count()) return nullptr;
    return MakeFeature(nFID - 1);
}

GIntBig CTeskLayer::GetFeatureCount(int bForce) {
    if (HasFilter()) return OGRLayer::GetFeatureCount(bForce);
    return Count();
}

OGRErr CTeskLayer::SetNextByIndex(GIntBig nIndex) {
    if (HasFilter()) return OGRLayer::SetNextByIndex(nIndex);
    if (nIndex < 0 || nIndex > Count()) return OGRERR_FAILURE;
    m_nNext = nIndex;
    return OGRERR_NONE;
}

OGRErr CTeskLayer::GetExtent(OGREnvelope* pExtent, int bForce) {
    // Under a filter, the extent of what passes it.
    if (HasFilter()) return OGRLayer::GetExtent(pExtent, bForce);
    if (!m_extent.IsInit()) return OGRERR_FAILURE;
    *pExtent = m_extent;
    return OGRERR_NONE;
}

int CTeskLayer::TestCapability(const char* pszCap) {
    if (EQUAL(pszCap, OLCRandomRead) || EQUAL(pszCap, OLCFastGetExtent) || EQUAL(pszCap, OLCStringsAsUTF8))
        return TRUE;
    if (EQUAL(pszCap, OLCFastFeatureCount) || EQUAL(pszCap, OLCFastSetNextByIndex)) return !HasFilter();
    return FALSE;
}

} // namespace

GDALDataset* NewVectorDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map) {
    return new CTeskVectorDataset(std::move(pDoc), map);
}

} // namespace TeskGdal
