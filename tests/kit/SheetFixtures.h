// Sheet fixtures both vector sheet kinds' tests share, with no drawing in
// them: fixed-width lines, the records of boundary and 1:10000 sheets, and a
// buffer that ends right before an inaccessible page.
#pragma once

#include "MapFile.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace VectorSheetTest {

// One line of a sheet: nFields bytes of fields, blank unless put, then CR LF.
template <int nFields> class CFixedLine {
public:
    CFixedLine() : m_str(nFields, ' ') {}
    CFixedLine& Put(int nOffset, const std::string& s) {
        m_str.replace(static_cast<size_t>(nOffset), s.size(), s);
        return *this;
    }
    // Right-aligned in a field of nWidth.
    CFixedLine& Num(int nOffset, int nWidth, int n) {
        char sz[32];
        std::snprintf(sz, sizeof sz, "%*d", nWidth, n);
        return Put(nOffset, sz);
    }
    std::string Str() const { return m_str + "\r\n"; }

private:
    std::string m_str;
};

inline std::string Hex(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s)
        r += {kHex[c >> 4], kHex[c & 15]};
    return r;
}

// The bytes placed so that the last one is followed by an inaccessible
// page: any read past the data faults at once.
class CGuardedBuffer {
public:
    explicit CGuardedBuffer(const std::string& bytes) {
        const size_t nPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        m_nMapped = ((bytes.size() + nPage - 1) / nPage + 1) * nPage;
        void* p = ::mmap(nullptr, m_nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        m_pBase = static_cast<char*>(p);
        char* pGuard = m_pBase + m_nMapped - nPage;
        EXPECT_EQ(::mprotect(pGuard, nPage, PROT_NONE), 0);
        m_pData = pGuard - bytes.size();
        std::memcpy(m_pData, bytes.data(), bytes.size());
    }
    ~CGuardedBuffer() { ::munmap(m_pBase, m_nMapped); }
    CGuardedBuffer(const CGuardedBuffer&) = delete;
    CGuardedBuffer& operator=(const CGuardedBuffer&) = delete;
    const char* Data() const { return m_pData; }

private:
    char* m_pBase = nullptr;
    char* m_pData = nullptr;
    size_t m_nMapped = 0;
};

} // namespace VectorSheetTest

// ---------------------------------------------------------------------------
// Boundary sheets: fixed-width 74-byte lines

namespace BoundaryFixtures {

using CLine = VectorSheetTest::CFixedLine<72>;

inline std::string MRecord(const std::string& strCode6) {
    return CLine().Put(0, "M").Put(2, strCode6).Str();
}

// The file header: first-level mesh 5339, cell (0, 0).
inline std::string Header() {
    return MRecord("533900");
}

inline std::string LRecord(int nCategory, const std::vector<POINT>& pts, int nDeclared = -1) {
    const int n = nDeclared < 0 ? static_cast<int>(pts.size()) : nDeclared;
    std::string s = CLine().Put(0, "L").Num(2, 2, 1).Num(4, 2, nCategory).Num(49, 6, n).Str();
    for (size_t i = 0; i < pts.size(); i += 7) {
        CLine line;
        for (size_t k = 0; k < 7 && i + k < pts.size(); ++k) {
            line.Num(static_cast<int>(10 * k), 5, pts[i + k].x)
                .Num(static_cast<int>(10 * k + 5), 5, pts[i + k].y);
        }
        s += line.Str();
    }
    return s;
}

inline std::string ARecord(POINT pt, const std::string& f1, const std::string& f2, const std::string& f3,
                           const std::string& strSecond = "") {
    return CLine().Put(0, "A").Num(14, 5, pt.x).Num(19, 5, pt.y).Put(32, f1).Put(40, f2).Put(56, f3).Str() +
           CLine().Put(0, strSecond).Str();
}

inline std::string Raw(const std::string& s) {
    return CLine().Put(0, s).Str();
}

// Full-width blank and two ordinary double-byte names (Shift-JIS).
const std::string BLANK8 = "\x81\x40\x81\x40\x81\x40\x81\x40";
const std::string BLANK16 = BLANK8 + BLANK8;
const std::string NAME_A =
    "\x8d\x60\x8b\xe6\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"; // 港区 + blanks
const std::string NAME_B =
    "\x90\x56\x8f\x68\x8b\xe6\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"; // 新宿区 + blanks
const std::string SHORT8 = "\x95\x6c\x20\x20\x20\x20\x20\x20";

inline std::vector<POINT> Row(int n, int y) {
    std::vector<POINT> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back({10 * i, y});
    return pts;
}

const std::vector<POINT> TAIL = {{5, 500}, {7, 600}};

} // namespace BoundaryFixtures

// ---------------------------------------------------------------------------
// 1:10000 sheets: fixed-width 86-byte lines

namespace Sheet10000Fixtures {

using CLine = VectorSheetTest::CFixedLine<84>;

// Lines 0 to 2: mesh 5339-45-2, X1 Y1 X2 Y2 = 0 0 1000 1000.
inline std::string Header() {
    return CLine().Put(0, "M").Put(2, "5339452").Put(30, "10000").Str() +
           CLine().Num(0, 7, 0).Num(7, 7, 0).Num(14, 7, 1000).Num(21, 7, 1000).Str() + CLine().Str();
}

inline std::string Group(int nItems) {
    return CLine().Num(2, 4, 1).Num(18, 5, nItems).Str();
}

// A line feature. Points are map points, x east and y north; the file holds
// the north coordinate first. m defaults to the lines the points need; extra
// lines are filled with a point that would show if it were read.
inline constexpr int AUTO = std::numeric_limits<int>::min();
inline std::string Feature(int nCode, const std::vector<POINT>& pts, int n = AUTO, int m = AUTO,
                           char cKind = '2') {
    const int nPts = static_cast<int>(pts.size());
    if (n == AUTO) n = nPts;
    if (m == AUTO) m = (nPts + 5) / 6;
    std::string s = CLine().Put(1, std::string(1, cKind)).Num(2, 4, nCode).Num(27, 4, n).Num(31, 4, m).Str();
    for (int i = 0; i < m; ++i) {
        CLine line;
        for (int k = 0; k < 6; ++k) {
            const int j = 6 * i + k;
            const POINT pt = j < nPts ? pts[static_cast<size_t>(j)] : POINT{999, 999};
            line.Num(14 * k, 7, pt.y).Num(14 * k + 7, 7, pt.x);
        }
        s += line.Str();
    }
    return s;
}

inline std::string Text62(const std::string& s) {
    return (s + std::string(62, ' ')).substr(0, 62);
}

// strLead goes into the first 20 bytes of the text line, which are not read.
inline std::string Annotation(int nCode, POINT pt, const std::string& strText,
                              const std::string& strLead = "") {
    return CLine().Put(1, "7").Num(2, 4, nCode).Num(35, 7, pt.y).Num(42, 7, pt.x).Str() +
           CLine().Put(0, strLead).Put(20, Text62(strText)).Str();
}

inline std::string Item(char cKind, int nCode) {
    return CLine().Put(1, std::string(1, cKind)).Num(2, 4, nCode).Str();
}

inline std::vector<POINT> Zigzag(int n, int nY = 500) {
    std::vector<POINT> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back({10 * i + 1, nY + (i % 2)});
    return pts;
}

const std::vector<POINT> TAIL = {{5, 500}, {7, 600}};
const std::string TOWN = "\x8a\x4c\x8d\x60\x92\xac"; // 桜港町, Shift-JIS

struct SLineLayer {
    int nCode;
    const char* pszColor;
};
const SLineLayer LINE_LAYERS[14] = {
    {1101, "#FF8000"}, {1103, "#FF0000"}, {1104, "#FF0000"}, {1106, "#FF0000"}, {1107, "#FF0000"},
    {2101, "#0000FF"}, {2107, "#FFFF00"}, {2111, "#0000FF"}, {2117, "#FFFF00"}, {2301, "#00FF00"},
    {2307, "#00FF40"}, {2311, "#00FF00"}, {2317, "#00FF40"}, {5100, "#00FFFF"},
};
const int ANNOTATION_CODES[9] = {8110, 8111, 8101, 8151, 8121, 8123, 8124, 8102, 8103};

inline std::vector<POINT> Mark(int k) {
    return {{k, 0}, {k, 10}};
}

// Every code of both kinds, plus codes of no layer, each in the other kind too.
inline std::string EverySheetItem() {
    std::string strItems;
    int nItems = 0;
    for (int k = 0; k < 14; ++k, ++nItems)
        strItems += Feature(LINE_LAYERS[k].nCode, Mark(k));
    for (int k = 0; k < 9; ++k, ++nItems)
        strItems += Annotation(ANNOTATION_CODES[k], {k, k}, "A" + std::to_string(k));
    for (int nCode : {1102, 2102, 8100, 0}) {
        strItems += Feature(nCode, Mark(50)) + Annotation(nCode, {50, 50}, "none");
        nItems += 2;
    }
    strItems += Annotation(1101, {60, 60}, "kind 7") + Feature(8101, Mark(60));
    nItems += 2;
    return Header() + Group(nItems) + strItems;
}

} // namespace Sheet10000Fixtures
