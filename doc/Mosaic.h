// Many adjacent sheets of one family opened as one document.
//
// Sheets are placed by their bounds on one common lattice: grid points for
// elevation grids, map units for the vector sheets. A grid sheet of N points
// a side spans its bounds with its N points, as the view reads it, so two
// neighbouring sheets share their edge points; the mosaic of grids is then
// one grid on the same lattice, and every view, the readout, `convert` and
// the GDAL driver read it as they read one sheet. Vector sheets stay as they
// are, each with its offset in the mosaic's map units, and are drawn one
// after the other.
//
// Where sheets overlap, the sheet later in name order wins wherever it has
// data; gaps between sheets are no data (grids) or empty (vector sheets).
#pragma once

#include "TeskDoc.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The lines of a vector sheet decoded once, with every point that falls in
// the same cell of a coarse lattice as the point kept before it left out (a
// line's last point always stays). Drawn when a cell is smaller than a device
// pixel, it looks as the whole lines do, at a fraction of the points.
//
// A segment that a later line of the same code draws again (the shared edges
// of the mesh cells of a sheet's frame, each drawn by both cells) is left
// out: the later one paints over every pixel it would leave, whatever was
// drawn in between. Drawn the other way round the later one leaves out the
// first pixel instead of the last, so that pixel stays, as a line of its own.
struct SLineLevel {
    int nCell = 1; // map units of a lattice cell
    struct SLine {
        int nCode;  // category or feature code
        int nFirst; // into points
        int nCount;
        // Two points along an axis of which only the first pixel is drawn.
        bool bFirstPixel = false;
    };
    std::vector<SLine> lines;
    std::vector<POINT> points;
    // The sheet's labels in file order, so that lines and labels are drawn
    // in the order of the sheet drawn whole.
    struct SLabel {
        int nCode;         // annotation code; 0 for a boundary sheet's names
        POINT pt;          // the anchor
        const char* pText; // nBytes of Shift-JIS, in the part's labelText
        int nBytes;
        int nBeforeLine; // drawn before that line (lines.size(): after all)
    };
    std::vector<SLabel> labels;
};

// One vector sheet of a mosaic.
struct SMosaicPart {
    std::string strName; // the file's name
    std::unique_ptr<CTeskDoc> pDoc;
    // Where the sheet's map unit (0, 0) lies in the mosaic's map units.
    int nOffsetX = 0;
    int nOffsetY = 0;
    int nExtentX = 0;
    int nExtentY = 0;
    // Its lines at coarser and coarser cells, finest first.
    std::vector<SLineLevel> lineLevels;
    // The texts of its labels one after another, in the order they are
    // drawn: a paint of many sheets reads them from a few lines of the
    // cache instead of from all over the sheets' bytes.
    std::vector<char> labelText;
};

// What the painters of a vector mosaic work out once for a scale (the
// labels that can take one another's room there, render/VectorDraw.h).
struct SLabelRoom;

// What a mosaic document holds besides what every document has.
class CMosaic {
public:
    // The sheets that joined, in name order, as "NAME at X Y" (their offsets
    // in the mosaic's map units).
    std::vector<std::string> m_sheets;
    // The files left out, as "NAME: why".
    std::vector<std::string> m_refused;
    // Pairs of sheets that overlap by more than a shared edge, as
    // "LATER over EARLIER".
    std::vector<std::string> m_overlaps;
    // Vector mosaics: the sheets themselves.
    std::vector<SMosaicPart> m_parts;
    // The label rooms of the last few scales painted, newest first: made by
    // the first paint at a scale and read by every later paint, pan and
    // band, on any thread, under the lock. A room never changes once made.
    mutable std::mutex m_labelRoomMutex;
    mutable std::vector<std::shared_ptr<const SLabelRoom>> m_labelRooms;
};

// Limits of a mosaic: far beyond any real region of these sheets, small
// enough that a hostile folder cannot take all memory.
inline constexpr long long MOSAIC_MAX_GRID_POINTS = 1LL << 27;
inline constexpr int MOSAIC_MAX_SHEETS = 10000;

// Leaves out of a level the segments that a later line of the same code
// draws again (see SLineLevel); the level then draws the same pixels.
void DropRedrawnSegments(SLineLevel& level);

// Makes the coarser copies of a large grid (CTeskDoc::m_gridLevels) that
// zoomed-out paints draw from: grid mosaics and large national DEMs.
void BuildGridLevels(CTeskDoc& doc);

// The regular files of a folder in name order (hidden files left out); false
// with the reason when the folder cannot be read.
bool ListFolderFiles(const std::string& strFolder, std::vector<std::string>& files, std::string& strWhy);

// Opens the files as one mosaic document named strName. Files that cannot
// join (not a sheet, another family than most of the sheets, a spacing that
// does not fit the lattice) are left out and reported by name in one
// message, a line each. A single sheet that joins is opened as itself. Returns false when no
// sheet joined; the document then stays empty.
bool OpenMosaic(const std::vector<std::string>& files, const std::string& strName, CTeskDoc& doc,
                CLoadReporter& reporter);
