// Boundary sheets (.mby): the walk over their 74-byte lines and the pieces
// both vector sheet kinds share (fixed-width fields read in place, how a
// walk ends).
//
// The walk yields each record to a visitor as the walk reaches it. Records
// are views into the document's buffer: nothing is copied or allocated, and
// the points of a boundary line are decoded only when the visitor asks for
// them, so walking a sheet without drawing it costs next to nothing.
#pragma once

#include "Fields.h"
#include "MapFile.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Shared by both vector sheet kinds

namespace VectorSheet {

// A fixed-width numeric field converted like atoi on a copy of its bytes:
// leading white space, an optional sign, then digits up to the first byte
// that is not one (a zero byte stops it as it would stop the copy). The caller
// guarantees that all nWidth bytes lie inside the data; the widths are at most
// 7, so the value cannot overflow.
inline int FieldValue(const char* p, int nWidth) {
    return WholeFieldAtoi(p, nWidth);
}

// Why a walk stopped.
enum class EWalkEnd {
    EndMark,   // a record beginning with a zero byte (boundary sheets)
    EndOfData, // the data ended where a record or group would begin
    CutOff,    // a record, group or item ran past the end of the data
    BadCount,  // a negative count
};

} // namespace VectorSheet

// ---------------------------------------------------------------------------
// Boundary sheet records

inline constexpr int BOUNDARY_LINE_BYTES = 74;
inline constexpr int BOUNDARY_POINTS_PER_LINE = 7;
inline constexpr int BOUNDARY_CELL_UNITS = 10000;

// An "L" record: one polyline of a category. Its points are read from the
// coordinate lines on demand, already moved into the cell of the record.
class CBoundaryLine {
public:
    CBoundaryLine(const char* pCoords, int nCategory, int nDeclared, int nPoints, bool bCutOff, int nOffsetX,
                  int nOffsetY)
        : m_pCoords(pCoords), m_nCategory(nCategory), m_nDeclared(nDeclared), m_nPoints(nPoints),
          m_bCutOff(bCutOff), m_nOffsetX(nOffsetX), m_nOffsetY(nOffsetY) {}

    int GetCategory() const { return m_nCategory; }
    // The point count n the header gives.
    int GetDeclaredCount() const { return m_nDeclared; }
    // The points that can be read: n, or fewer when the record is cut off by
    // the end of the data (only points whose fields lie wholly inside count).
    int GetPointCount() const { return m_nPoints; }
    bool IsCutOff() const { return m_bCutOff; }

    // Point k (0 <= k < GetPointCount()) in map coordinates of the sheet.
    POINT GetPoint(int k) const {
        const char* p = m_pCoords + (k / BOUNDARY_POINTS_PER_LINE) * BOUNDARY_LINE_BYTES +
                        (k % BOUNDARY_POINTS_PER_LINE) * 10;
        return {m_nOffsetX + VectorSheet::FieldValue(p, 5), m_nOffsetY + VectorSheet::FieldValue(p + 5, 5)};
    }

    // Decodes up to nMax points from point nFirst on into pOut; returns how
    // many were written (0 once nFirst reaches the point count).
    int DecodePoints(int nFirst, POINT* pOut, int nMax) const {
        int nCount = m_nPoints - nFirst;
        if (nCount > nMax) nCount = nMax;
        if (nCount <= 0) return 0;
        const char* pLine = m_pCoords + (nFirst / BOUNDARY_POINTS_PER_LINE) * BOUNDARY_LINE_BYTES;
        int nSlot = nFirst % BOUNDARY_POINTS_PER_LINE;
        for (int i = 0; i < nCount; ++i) {
            const char* p = pLine + nSlot * 10;
            pOut[i] = {m_nOffsetX + VectorSheet::FieldValue(p, 5),
                       m_nOffsetY + VectorSheet::FieldValue(p + 5, 5)};
            if (++nSlot == BOUNDARY_POINTS_PER_LINE) {
                nSlot = 0;
                pLine += BOUNDARY_LINE_BYTES;
            }
        }
        return nCount;
    }

private:
    const char* m_pCoords;
    int m_nCategory;
    int m_nDeclared;
    int m_nPoints;
    bool m_bCutOff;
    int m_nOffsetX;
    int m_nOffsetY;
};

// An "A" record: a municipality name at an anchor point.
class CBoundaryName {
public:
    CBoundaryName(const char* pLine, POINT ptAnchor) : m_pLine(pLine), m_ptAnchor(ptAnchor) {}

    // The anchor in map coordinates of the sheet.
    POINT GetAnchor() const { return m_ptAnchor; }

    // Name field k (1 to 3) as raw Shift-JIS bytes, untrimmed; its width is
    // 8 for field 1 and 16 for fields 2 and 3.
    const char* GetField(int k) const { return m_pLine + (k == 1 ? 32 : k == 2 ? 40 : 56); }
    static int GetFieldWidth(int k) { return k == 1 ? 8 : 16; }
    // A field whose first byte is 0x81 (the lead byte of the full-width
    // blank) counts as empty.
    bool IsFieldEmpty(int k) const { return static_cast<unsigned char>(*GetField(k)) == 0x81; }
    // The field a label shows: 3, else 2, else 1.
    int ChooseField() const { return !IsFieldEmpty(3) ? 3 : !IsFieldEmpty(2) ? 2 : 1; }

private:
    const char* m_pLine;
    POINT m_ptAnchor;
};

// The callbacks of the walk; a visitor derives from this and hides the ones
// it needs (the walk is a template, so there is no virtual call).
struct CBoundaryVisitor {
    // An "M" record moved the current cell.
    void OnCell(int /*nRow*/, int /*nCol*/) {}
    void OnLine(const CBoundaryLine& /*line*/) {}
    void OnName(const CBoundaryName& /*name*/) {}
};

// Walks the records of a boundary sheet in file order: nSize bytes of data
// at pData (the buffer's zero after the data is not needed). "M" records are
// one line, "L" records 1 + (n + 6) / 7 lines, "A" records two lines, any
// other byte one line; a zero byte ends the records. No byte at or past
// pData + nSize is read. A record cut off by the end of the data is still
// yielded with what lies inside the data (a line with the points whose fields
// are whole, a name whose first line holds all its fields) and ends the walk;
// so does a negative point count, before anything of its record is yielded.
template <class TVisitor>
VectorSheet::EWalkEnd WalkBoundarySheet(const char* pData, int nSize, TVisitor& visitor) {
    using VectorSheet::EWalkEnd;
    using VectorSheet::FieldValue;
    if (!pData || nSize <= 0) return EWalkEnd::EndOfData;
    const long long nData = nSize;
    long long nPos = 0;
    int nOffsetX = 0, nOffsetY = 0;
    for (;;) {
        if (nPos >= nData) return EWalkEnd::EndOfData;
        const char* p = pData + nPos;
        const long long nAvail = nData - nPos;
        long long nLines = 1;
        switch (p[0]) {
        case 0:
            return EWalkEnd::EndMark;
        case 'M':
            if (nAvail >= 8) {
                const int c = FieldValue(p + 2, 6);
                const int nCol = c % 10, nRow = c % 100 / 10;
                nOffsetX = nCol * BOUNDARY_CELL_UNITS;
                nOffsetY = nRow * BOUNDARY_CELL_UNITS;
                visitor.OnCell(nRow, nCol);
            }
            break;
        case 'L': {
            if (nAvail < 55) return EWalkEnd::CutOff; // the count itself is cut off
            const int n = FieldValue(p + 49, 6);
            if (n < 0) return EWalkEnd::BadCount;
            nLines = 1 + (n + 6) / BOUNDARY_POINTS_PER_LINE;
            int nPoints = n;
            const bool bCutOff = nLines * BOUNDARY_LINE_BYTES > nAvail;
            if (bCutOff) {
                const long long nCoordBytes = nAvail > BOUNDARY_LINE_BYTES ? nAvail - BOUNDARY_LINE_BYTES : 0;
                const long long nWhole = nCoordBytes / BOUNDARY_LINE_BYTES;
                long long nPart = (nCoordBytes % BOUNDARY_LINE_BYTES) / 10;
                if (nPart > BOUNDARY_POINTS_PER_LINE) nPart = BOUNDARY_POINTS_PER_LINE;
                const long long nInside = nWhole * BOUNDARY_POINTS_PER_LINE + nPart;
                if (nInside < nPoints) nPoints = static_cast<int>(nInside);
            }
            visitor.OnLine(CBoundaryLine(p + BOUNDARY_LINE_BYTES, FieldValue(p + 4, 2), n, nPoints, bCutOff,
                                         nOffsetX, nOffsetY));
            break;
        }
        case 'A':
            nLines = 2;
            if (nAvail >= 72) {
                visitor.OnName(
                    CBoundaryName(p, {nOffsetX + FieldValue(p + 14, 5), nOffsetY + FieldValue(p + 19, 5)}));
            }
            break;
        default:
            break;
        }
        if (nLines * BOUNDARY_LINE_BYTES > nAvail) return EWalkEnd::CutOff;
        nPos += nLines * BOUNDARY_LINE_BYTES;
    }
}
