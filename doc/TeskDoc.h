// The document of one open sheet file: the whole file in one buffer, its kind,
// its extent in map units, the decoded elevation grid and the sheet's bounds.
#pragma once

#include "DemFile.h"
#include "MapFile.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Where the loader's messages go: a warning box in the window, stderr on the
// command line, a list in the tests.
class CLoadReporter {
public:
    virtual ~CLoadReporter() = default;
    virtual void ReportMessage(const char* pszText) = 0;
};

// The source the loader reads from, standing in for the framework's archive.
class CArchiveSource {
public:
    virtual ~CArchiveSource() = default;
    // Length of the file in bytes.
    virtual unsigned long long GetLength() = 0;
    // Reads up to nCount bytes; returns how many were read.
    virtual size_t Read(void* pBuffer, size_t nCount) = 0;
};

class CMemorySource : public CArchiveSource {
public:
    CMemorySource(const void* pData, size_t nSize)
        : m_pData(static_cast<const char*>(pData)), m_nSize(nSize) {}
    unsigned long long GetLength() override { return m_nSize; }
    size_t Read(void* pBuffer, size_t nCount) override;

private:
    const char* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

// Messages of the loader, shown exactly as they stand.
extern const char* const MSG_FILE_SIZE;
extern const char* const MSG_MEMORY_ALLOC;
extern const char* const MSG_FILE_READ;
extern const char* const MSG_UNKNOWN_FORMAT;
extern const char* const MSG_FILE_TOO_LARGE;
// The framework's text for a file that cannot be opened at all.
extern const char* const MSG_OPEN_FAILED;

class CMosaic;
struct SColorSteps;
struct SContourBands;

class CTeskDoc {
public:
    CTeskDoc();
    // A document made only to be loaded: every load sizes the grid, or
    // clears it for a kind that has none, and nothing reads the grid of a
    // file that loads as no kind, so the 320 x 320 zeros of a fresh document
    // (800 KB to clear) are not made.
    explicit CTeskDoc(SUnsizedGrid);
    ~CTeskDoc();
    CTeskDoc(const CTeskDoc&) = delete;
    CTeskDoc& operator=(const CTeskDoc&) = delete;

    // The loader: reads the whole source, tells the kind, decodes the grid and
    // computes the bounds. Reports its failures once and always returns.
    void Serialize(CArchiveSource& ar, CLoadReporter& reporter);

    // Opens a file and runs the loader on it. Returns false, reporting
    // nothing, when the file cannot be opened as a regular file at all; the
    // caller then shows MSG_OPEN_FAILED and opens no window.
    bool OnOpenDocument(const std::string& strPath, CLoadReporter& reporter);

    // What the loader tells from the first bytes of an old sheet (not a
    // DEM): its kind, FT_UNKNOWN for none, and for a known kind its extents
    // and bounds (left alone otherwise). A sheet's header alone tells all
    // three.
    static void ReadSheetHeader(const char* pData, int nSize, MapFileType& nType, int& nExtentX,
                                int& nExtentY, GeoBounds& bounds);

    // The loader never changes the document after loading and nothing is ever
    // written back, so closing never asks to save.
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool bModified) { m_bModified = bModified; }

    const std::string& GetPathName() const { return m_strPathName; }

    // A document made of many sheets (Mosaic.h): what it holds besides the
    // grid or extent every document has. Null for one sheet.
    const CMosaic* GetMosaic() const { return m_pMosaic.get(); }
    void SetMosaic(std::unique_ptr<CMosaic> pMosaic, const std::string& strName);

    // Large grids (mosaics, national DEMs): coarser copies for zoomed-out
    // paints; level k (from 1) holds one point for each block of 2^k x 2^k
    // points, the one the plain paint of the block shows on top.
    std::vector<std::unique_ptr<CTeskDoc>> m_gridLevels;
    // Whether loading makes those levels; a conversion, which never paints,
    // goes without.
    bool m_bGridLevels = true;
    // Of a coarser level, made with it: the colour map's ramp steps of the
    // level for the height range it last painted with, kept between paints
    // (render/ColorMap.cpp). Paints on several threads share them; the
    // first that needs them makes them, under the lock.
    struct SColorStepsSlot {
        std::mutex lock;
        std::shared_ptr<SColorSteps> pSteps;
    };
    std::unique_ptr<SColorStepsSlot> m_pColorSteps;
    // Of a coarser level, made with it: the band of contour levels of every
    // point for the levels it last drew its lines with pixel by pixel
    // (render/ContourRaster.cpp), shared and made in the same way.
    struct SContourBandsSlot {
        std::mutex lock;
        std::shared_ptr<SContourBands> pBands;
    };
    std::unique_ptr<SContourBandsSlot> m_pContourBands;

    char* m_pData = nullptr;
    ElevationGrid m_grid;
    int m_nFileSize = 0;
    MapFileType m_nFileType = FT_UNKNOWN;
    int m_nExtentX = 0;
    int m_nExtentY = 0;
    GeoBounds m_bounds;
    // A DEM's datum, product and meshes; empty for the other kinds.
    SDemInfo m_dem;
    // What a DEM file may ask for before it is refused.
    SDemLimits m_demLimits;

private:
    void DecodeGrid();
    void LoadDem(CLoadReporter& reporter);
    static void ComputeBounds(const char* pData, int nSize, MapFileType nType, GeoBounds& bounds);

    std::string m_strPathName;
    bool m_bModified = false;
    std::unique_ptr<CMosaic> m_pMosaic;
};
