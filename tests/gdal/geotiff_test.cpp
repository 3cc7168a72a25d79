// The GeoTIFF `tesk convert` writes for a grid without GDAL (cli/ConvertTiff)
// is, byte for byte, the file GDAL writes for the driver's raster through the
// converter module's own grid writer (cli/ConvertGrid): for the bundled
// grids and DEMs, for a DEM in each datum, and for rasters of the shapes
// where the layout or the LZW encoder takes another turn.
#include "ConvertGrid.h"
#include "ConvertTiff.h"
#include "LoadReporter.h"
#include "TeskSheet.h"

#include "../doc/DemTestKit.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Two independently written TIFF encoders are run on the same heights and their output compared as
// whole strings. A test first turns a document or a synthetic grid into an SGridRaster and lets
// CGridTiff encode it in memory. The same heights then go into a GDAL dataset, which GdalFile
// writes through WriteGrid and reads back as bytes. Sample files and DEM text go through Load or
// LoadText into ExpectSameFile, while the strip layout test builds both sides itself.
// SetUpTestSuite must have registered the drivers before a dataset is made or written.
class CQuiet : public CLoadReporter {
public:
    void ReportMessage(const char*) override {}
};

class GeoTiff : public testing::Test {
protected:
    // GDAL's own drivers only: the datasets here are made directly.
    static void SetUpTestSuite() {
        // Set before GDALAllRegister, which is where GDAL looks for plugins; set afterwards, it
        // would come too late to keep them out.
        CPLSetConfigOption("GDAL_DRIVER_PATH", "disable");
        GDALAllRegister();
    }

    // What the module writes for the dataset: GDAL's GTiff through WriteGrid.
    static std::string GdalFile(GDALDataset& source) {
        SOutputFormat fmt;
        std::string strWhy;
        // EXPECT rather than ASSERT, since gtest's fatal checks return without a value and this
        // function returns a string.
        EXPECT_TRUE(ResolveFormat("tif", fmt, strWhy)) << strWhy;
        CGdalMessages messages;
        CGdalOutput out("/nowhere/out.tif");
        EXPECT_TRUE(WriteGrid(source, fmt, out.GetPath(), messages, strWhy)) << strWhy;
        vsi_l_offset nSize = 0;
        // This lookup finds files of GDAL's in-memory file system only. FALSE leaves the buffer
        // with that file, so the bytes are copied into the string before returning; a missing file
        // gives an empty string, which the callers' checks turn into a failure.
        const GByte* p = VSIGetMemFileBuffer(out.GetPath().c_str(), &nSize, FALSE);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(nSize)) : std::string();
    }

    static std::unique_ptr<CTeskDoc> Load(const std::string& strPath) {
        auto pDoc = std::make_unique<CTeskDoc>();
        CQuiet reporter;
        EXPECT_TRUE(pDoc->OnOpenDocument(strPath, reporter)) << strPath;
        return pDoc;
    }

    static std::unique_ptr<CTeskDoc> LoadText(const std::string& strText) {
        auto pDoc = std::make_unique<CTeskDoc>();
        CQuiet reporter;
        CMemorySource source(strText.data(), strText.size());
        pDoc->Serialize(source, reporter);
        EXPECT_EQ(pDoc->m_nFileType, FT_DEM);
        return pDoc;
    }

    // Both writers on the document: the same bytes.
    static void ExpectSameFile(std::unique_ptr<CTeskDoc> pDoc) {
        const SGeoMapping map = GeoMappingOf(*pDoc);
        const TeskGdal::SGridRaster raster = TeskGdal::GridRasterOf(*pDoc, map);
        ASSERT_TRUE(CanEncodeGridTiff(raster));
        // Our bytes are made first, because NewGridDataset below takes the document over and pDoc
        // is empty from then on.
        const std::string strOurs = CGridTiff(pDoc->m_grid, raster, 3).GetBytes();
        DatasetPtr pDS(TeskGdal::NewGridDataset(std::move(pDoc), map));
        const std::string strGdal = GdalFile(*pDS);
        ASSERT_FALSE(strGdal.empty());
        // Equal sizes are required before the comparison below: this form of std::mismatch takes
        // no end for its second range and would run past a shorter GDAL file.
        ASSERT_EQ(strOurs.size(), strGdal.size());
        EXPECT_TRUE(strOurs == strGdal)
            << "first difference at byte "
            << std::mismatch(strOurs.begin(), strOurs.end(), strGdal.begin()).first - strOurs.begin();
    }
};

TEST_F(GeoTiff, TheBundledGridsAndDemsAreGdalsFilesByteForByte) {
    for (const char* pszSample : {"hokkaido-634255.mem", "hokkaido-6342.sem", "hokkaido-6342.tem",
                                  "hokkaido-634224-dem10b.zip", "hokkaido-634233-dem5a.zip"}) {
        SCOPED_TRACE(pszSample);
        ExpectSameFile(Load(std::string(TESK_SAMPLES_DIR) + "/" + pszSample));
    }
}

TEST_F(GeoTiff, ADemInEitherDatumIsGdalsFile) {
    for (const char* pszSrs : {"fguuid:jgd2000.bl", "fguuid:jgd2011.bl"}) {
        SCOPED_TRACE(pszSrs);
        DemTest::SMeshXml xml;
        xml.strSrsName = pszSrs;
        // The tuples pair a ground type with -9999 as well as the no-data type, and 1e39 lies
        // beyond the largest float (about 3.4e38), so both writers must also agree on a height
        // Float32 cannot hold.
        xml.strTuples =
            "地表面,1.00\n地表面,-9999.\nデータなし,-9999.\n地表面,4.25\n地表面,5.00\n地表面,1e39";
        ExpectSameFile(LoadText(xml.Text()));
    }
}

TEST_F(GeoTiff, ADatumItDoesNotKnowIsLeftToGdal) {
    DemTest::SMeshXml xml;
    xml.strSrsName = "fguuid:unknown.bl";
    const std::unique_ptr<CTeskDoc> pDoc = LoadText(xml.Text());
    // The text still loads as a DEM, which LoadText checks; it is the encoder alone that declines
    // the raster.
    EXPECT_FALSE(CanEncodeGridTiff(TeskGdal::GridRasterOf(*pDoc, GeoMappingOf(*pDoc))));
}

// A raster of any shape against GDAL's file of the same heights in a MEM
// dataset that says what the driver's says.
TEST_F(GeoTiff, RastersOfEveryStripLayoutAreGdalsFiles) {
    enum class EData { Smooth, Noise, FlatThenSmooth };
    struct SCase {
        int nWidth, nHeight;
        EData nData;
        const char* pszWhat;
    };
    // Widths follow from 4 bytes a pixel and strips of at most 8192 bytes, but at least one row.
    // 683 pixels make 2732 bytes, so two rows fit and three (8196) do not: 7 rows give strips of
    // 2, 2, 2 and 1. 80 pixels make 320 bytes, hence 25 rows a strip.
    const SCase cases[] = {
        {1, 1, EData::Smooth, "one pixel"},
        {4, 3, EData::Smooth, "one strip of fewer rows than 8 KiB holds"},
        {1125, 1, EData::Smooth, "one strip of one row"},
        {1125, 2, EData::Smooth, "two SHORT byte counts inside the entry"},
        {1125, 3, EData::Noise, "SHORT byte counts"},
        {683, 7, EData::Smooth, "two rows a strip, the last strip short"},
        {80, 80, EData::Smooth, "LONG byte counts, 25 rows a strip"},
        {2048, 3, EData::Noise, "rows of exactly 8 KiB"},
        {2475, 4, EData::Noise, "the code table filling up"},
        {3000, 5, EData::Smooth, "strips past the ratio check"},
        {8000, 3, EData::FlatThenSmooth, "a table cleared when the ratio falls"},
    };
    // One generator serves all the cases, so adding or moving a Noise case changes the heights of
    // the Noise cases after it.
    std::mt19937 random(7);
    int nCase = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        TeskGdal::SGridRaster raster;
        raster.nWidth = c.nWidth;
        raster.nHeight = c.nHeight;
        // The pixel height differs from the width by 1e-12, so a writer that used one for both, or
        // rounded them, would show in the bytes.
        const double adfTransform[6] = {142.5, 1.0 / 9000, 0.0, 42.3333333333, 0.0, -1.0 / 9000 - 1e-12};
        std::copy(std::begin(adfTransform), std::end(adfTransform), raster.adfTransform);
        const int aEpsg[] = {4301, 4612, 6668};
        // Cycles of three and two run through all six pairs of datum and pixel meaning within the
        // first six cases; reordering the table changes which case gets which.
        raster.nEpsg = aEpsg[nCase % 3];
        raster.bArea = nCase % 2 == 0;
        raster.bNanNoData = raster.bArea;
        ++nCase;

        ElevationGrid grid;
        ASSERT_TRUE(grid.Resize(c.nWidth, c.nHeight));
        std::uniform_real_distribution<double> noise(-50.0, 3000.0);
        for (int y = 0; y < c.nHeight; ++y) {
            for (int x = 0; x < c.nWidth; ++x) {
                // Smooth heights are multiples of 0.25 between -25 and 25, which a float holds
                // exactly; Noise heights generally need rounding.
                double d = std::round(100.0 * std::sin(0.01 * x) * std::cos(0.02 * y)) / 4.0;
                if (c.nData == EData::Noise) d = noise(random);
                if (c.nData == EData::FlatThenSmooth && x < 3000) d = 12.5;
                // Comes last so that it overrides each pattern. It holds at (0, 0), so the
                // one-pixel raster is nothing but no-data; along row 0 the next is x = 97.
                if ((x * 7 + y * 3) % 97 == 0) d = raster.NoDataValue();
                grid.At(x, y) = d;
            }
        }
        ASSERT_TRUE(CanEncodeGridTiff(raster));
        const std::string strOurs = CGridTiff(grid, raster, 2).GetBytes();

        GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
        ASSERT_NE(pMem, nullptr);
        DatasetPtr pDS(pMem->Create("", c.nWidth, c.nHeight, 1, GDT_Float32, nullptr));
        pDS->SetGeoTransform(raster.adfTransform);
        OGRSpatialReference srs;
        ASSERT_EQ(srs.importFromEPSG(raster.nEpsg), OGRERR_NONE);
        // Keeps longitude first, as the geotransform has it; by default GDAL 3 follows the EPSG
        // order, latitude first, for these systems.
        srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        pDS->SetSpatialRef(&srs);
        pDS->SetMetadataItem(GDALMD_AREA_OR_POINT, raster.bArea ? GDALMD_AOP_AREA : GDALMD_AOP_POINT);
        GDALRasterBand* pBand = pDS->GetRasterBand(1);
        pBand->SetNoDataValue(raster.NoDataValue());
        pBand->SetDescription("height");
        pBand->SetUnitType("m");
        std::vector<float> row(static_cast<size_t>(c.nWidth));
        for (int r = 0; r < c.nHeight; ++r) {
            // Grid rows count from the south and dataset rows from the north: with 3 rows, r = 0
            // takes y = 2.
            for (int x = 0; x < c.nWidth; ++x)
                row[static_cast<size_t>(x)] = TeskGdal::ToFloat(grid.At(x, c.nHeight - 1 - r));
            ASSERT_EQ(pBand->RasterIO(GF_Write, 0, r, c.nWidth, 1, row.data(), c.nWidth, 1, GDT_Float32, 0, 0,
                                      nullptr),
                      CE_None);
        }
        const std::string strGdal = GdalFile(*pDS);
        ASSERT_EQ(strOurs.size(), strGdal.size());
        EXPECT_TRUE(strOurs == strGdal)
            << "first difference at byte "
            << std::mismatch(strOurs.begin(), strOurs.end(), strGdal.begin()).first - strOurs.begin();
    }
}

} // namespace
