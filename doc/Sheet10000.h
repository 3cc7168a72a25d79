// 1:10000 comprehensive sheets (.rst): the walk over their 86-byte lines.
//
// From line 3 on the file is a sequence of groups, each a header line with an
// item count followed by its items; an item is a header line plus the lines
// that belong to it. The walk yields line features and annotations to a
// visitor as views into the document's buffer; points are decoded only when
// the visitor asks, so nothing is allocated.
//
// Points are given in map coordinates like everywhere else in the program:
// x east and y north. The file stores them the other way round, the north
// coordinate X first and the east coordinate Y second, so POINT.x is the
// file's Y and POINT.y its X.
#pragma once

#include "BoundarySheet.h"

inline constexpr int SHEET_LINE_BYTES = 86;
inline constexpr int SHEET_POINTS_PER_LINE = 6;
inline constexpr int SHEET_TEXT_OFFSET = 20;
inline constexpr int SHEET_TEXT_BYTES = 62;

// An item of kind "2": one polyline of a feature code.
class CSheetLineFeature {
public:
    CSheetLineFeature(const char* pCoords, int nCode, int nDeclared, int nLines, int nPoints, bool bCutOff)
        : m_pCoords(pCoords), m_nCode(nCode), m_nDeclared(nDeclared), m_nLines(nLines), m_nPoints(nPoints),
          m_bCutOff(bCutOff) {}

    int GetCode() const { return m_nCode; }
    // The point count n and coordinate line count m of the header.
    int GetDeclaredCount() const { return m_nDeclared; }
    int GetLineCount() const { return m_nLines; }
    // The points that are read: n, but no more than the m lines hold (6 a
    // line) and, when the item is cut off by the end of the data, only those
    // whose fields lie wholly inside it.
    int GetPointCount() const { return m_nPoints; }
    bool IsCutOff() const { return m_bCutOff; }

    // Point k (0 <= k < GetPointCount()), x east and y north.
    POINT GetPoint(int k) const {
        const char* p =
            m_pCoords + (k / SHEET_POINTS_PER_LINE) * SHEET_LINE_BYTES + (k % SHEET_POINTS_PER_LINE) * 14;
        return {VectorSheet::FieldValue(p + 7, 7), VectorSheet::FieldValue(p, 7)};
    }

    // Decodes up to nMax points from point nFirst on into pOut; returns how
    // many were written (0 once nFirst reaches the point count).
    int DecodePoints(int nFirst, POINT* pOut, int nMax) const {
        int nCount = m_nPoints - nFirst;
        if (nCount > nMax) nCount = nMax;
        if (nCount <= 0) return 0;
        const char* pLine = m_pCoords + (nFirst / SHEET_POINTS_PER_LINE) * SHEET_LINE_BYTES;
        int nSlot = nFirst % SHEET_POINTS_PER_LINE;
        for (int i = 0; i < nCount; ++i) {
            const char* p = pLine + nSlot * 14;
            pOut[i] = {VectorSheet::FieldValue(p + 7, 7), VectorSheet::FieldValue(p, 7)};
            if (++nSlot == SHEET_POINTS_PER_LINE) {
                nSlot = 0;
                pLine += SHEET_LINE_BYTES;
            }
        }
        return nCount;
    }

private:
    const char* m_pCoords;
    int m_nCode;
    int m_nDeclared;
    int m_nLines;
    int m_nPoints;
    bool m_bCutOff;
};

// An item of kind "7": 62 bytes of Shift-JIS text at a point.
class CSheetAnnotation {
public:
    CSheetAnnotation(const char* pText, int nCode, POINT pt) : m_pText(pText), m_nCode(nCode), m_pt(pt) {}

    int GetCode() const { return m_nCode; }
    // The point, x east and y north.
    POINT GetPoint() const { return m_pt; }
    // SHEET_TEXT_BYTES raw bytes, untrimmed.
    const char* GetText() const { return m_pText; }

private:
    const char* m_pText;
    int m_nCode;
    POINT m_pt;
};

// The callbacks of the walk; a visitor derives from this and hides the ones
// it needs (the walk is a template, so there is no virtual call).
struct CSheetVisitor {
    void OnLineFeature(const CSheetLineFeature& /*feature*/) {}
    void OnAnnotation(const CSheetAnnotation& /*annotation*/) {}
};

// Walks the items of a comprehensive sheet in file order: nSize bytes of data
// at pData. Only whole lines count as lines (L = nSize / 86); groups start at
// line 3. No byte at or past pData + nSize is read. An item cut off by the end
// of the data is still yielded with what lies inside it (a line feature with
// the points whose fields are whole, an annotation whose text is whole) and
// ends the walk; a negative item, point or line count ends the walk before
// anything of its group or item is yielded.
template <class TVisitor>
VectorSheet::EWalkEnd WalkSheet10000(const char* pData, int nSize, TVisitor& visitor) {
    using VectorSheet::EWalkEnd;
    using VectorSheet::FieldValue;
    if (!pData || nSize <= 0) return EWalkEnd::EndOfData;
    const long long nData = nSize;
    const long long nLines = nData / SHEET_LINE_BYTES;
    auto line = [pData](long long i) { return pData + i * SHEET_LINE_BYTES; };
    long long i = 3;
    for (;;) {
        if (i >= nLines) return EWalkEnd::EndOfData;
        const int c = FieldValue(line(i) + 18, 5);
        if (c < 0) return EWalkEnd::BadCount;
        for (int k = 0; k < c; ++k) {
            ++i;
            if (i >= nLines) return EWalkEnd::CutOff;
            const char* h = line(i);
            if (h[1] == '2') {
                const int nCode = FieldValue(h + 2, 4);
                const int n = FieldValue(h + 27, 4);
                const int m = FieldValue(h + 31, 4);
                if (n < 0 || m < 0) return EWalkEnd::BadCount;
                // Points are read up to n or to the end of the m-th line.
                long long nPoints = static_cast<long long>(m) * SHEET_POINTS_PER_LINE;
                if (n < nPoints) nPoints = n;
                const bool bCutOff = i + m >= nLines;
                if (bCutOff) {
                    // Keep the points whose 14 bytes lie inside the data,
                    // a partial last line included.
                    const long long nCoordBytes = nData - (i + 1) * SHEET_LINE_BYTES;
                    const long long nWhole = nCoordBytes / SHEET_LINE_BYTES;
                    long long nPart = (nCoordBytes % SHEET_LINE_BYTES) / 14;
                    if (nPart > SHEET_POINTS_PER_LINE) nPart = SHEET_POINTS_PER_LINE;
                    const long long nInside = nWhole * SHEET_POINTS_PER_LINE + nPart;
                    if (nInside < nPoints) nPoints = nInside;
                }
                visitor.OnLineFeature(
                    CSheetLineFeature(h + SHEET_LINE_BYTES, nCode, n, m, static_cast<int>(nPoints), bCutOff));
                if (bCutOff) return EWalkEnd::CutOff;
                i += m;
            } else if (h[1] == '7') {
                const bool bCutOff = i + 1 >= nLines;
                const bool bTextInside =
                    (i + 1) * SHEET_LINE_BYTES + SHEET_TEXT_OFFSET + SHEET_TEXT_BYTES <= nData;
                if (bTextInside) {
                    visitor.OnAnnotation(CSheetAnnotation(h + SHEET_LINE_BYTES + SHEET_TEXT_OFFSET,
                                                          FieldValue(h + 2, 4),
                                                          {FieldValue(h + 42, 7), FieldValue(h + 35, 7)}));
                }
                if (bCutOff) return EWalkEnd::CutOff;
                i += 1;
            }
        }
        ++i;
    }
}
