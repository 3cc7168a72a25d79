// What the boundary sheet and 1:10000 sheet tests share: fixed-width line
// fixtures, expected trace lines, a probing trace surface, one paint of a
// sheet's bytes, and a buffer that ends right before an inaccessible page.
#pragma once

#include "LoadReporter.h"
#include "Renderers.h"
#include "TeskDoc.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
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
    for (unsigned char c : s) r += {kHex[c >> 4], kHex[c & 15]};
    return r;
}

// Expected trace lines: one "line" per LineTo through the device points.
inline std::string LineTraces(const std::vector<POINT>& dev, const char* pszColor) {
    std::string s;
    for (size_t i = 1; i < dev.size(); ++i) {
        s += "line " + std::to_string(dev[i - 1].x) + " " + std::to_string(dev[i - 1].y) + " " +
             std::to_string(dev[i].x) + " " + std::to_string(dev[i].y) + " " + pszColor + "/0\n";
    }
    return s;
}

// Counts pen selections and records the face of the font text is drawn in.
class CProbeSurface : public CTraceSurface {
public:
    void TextOut(int x, int y, const char* pText, int nCount) override {
        m_strFace = CurrentFont().strFace;
        CTraceSurface::TextOut(x, y, pText, nCount);
    }
    int m_nPenSelections = 0;
    std::string m_strFace;

protected:
    void OnObjectSelected(int nKind) override {
        if (nKind == OBJ_PEN) ++m_nPenSelections;
    }
};

struct SResult {
    std::string strTrace;
    int nPenSelections = 0;
    std::string strFace;
};

// Loads the bytes as a sheet of the expected kind and runs its renderer on
// a probing trace surface, as the frame would leave it; the renderer must
// give back every object and leave the frame's text colour alone.
template <typename FRender>
SResult PaintSheet(const std::string& bytes, MapFileType nExpectedType, FRender fRender, const ViewSettings& settings,
                   const ShownExtent& extent, const MapViewport& viewport, bool bPrinting) {
    CTeskDoc doc;
    CMemorySource src(bytes.data(), bytes.size());
    CListReporter reporter;
    doc.Serialize(src, reporter);
    EXPECT_EQ(doc.m_nFileType, nExpectedType);
    CProbeSurface dc;
    if (bPrinting) dc.SetDeviceCaps(true, 200, 280, 600, 600);
    dc.SetTextColor(RGB(0, 0, 255));
    dc.ClearTrace();
    fRender(dc, CDrawContext{doc, settings, extent, viewport});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 255)) << "the text colour belongs to the frame";
    return {dc.GetTrace(), dc.m_nPenSelections, dc.m_strFace};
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
