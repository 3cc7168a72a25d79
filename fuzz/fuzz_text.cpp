// The text of labels: CP932 decoding, label text, the glyph runs of the
// font cache, and text drawn on a small guarded raster buffer. Checks that
// the three decodings agree and that a run has one glyph per character
// with the advances it claims.
#include "Cp932.h"
#include "FontCache.h"
#include "FuzzView.h"
#include "RasterSurface.h"

namespace {

CGuardedPixels& Pixels() {
    static CGuardedPixels* s_pPixels = new CGuardedPixels;
    return *s_pPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    static const char* const s_apFaces[] = {
        "ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "System", "MS PGothic", ""};
    CFuzzInput in(pData, nSize);
    const std::uint8_t nFace = in.TakeByte();
    const std::uint8_t nHeightByte = in.TakeByte();
    const int nHeight = nHeightByte >= 240 ? in.TakeInt() % 400 : static_cast<std::int8_t>(nHeightByte) / 3;
    const int nX = static_cast<std::int8_t>(in.TakeByte()), nY = static_cast<std::int8_t>(in.TakeByte());
    const std::uint8_t nFlags = in.TakeByte();
    int nW = 0, nH = 0;
    TakeClientSize(in, 64, nW, nH);
    std::string strBytes = in.TakeRest();
    // Labels are short fields; longer text only costs time.
    if (strBytes.size() > 64) strBytes.resize(64);
    const int n = static_cast<int>(strBytes.size());

    std::u32string text;
    DecodeCp932(strBytes.data(), n, text);
    if (text.size() > strBytes.size()) std::abort();
    std::string strUtf8;
    for (char32_t c : text)
        AppendUtf8(c, strUtf8);
    if (Cp932ToUtf8(strBytes.data(), n) != strUtf8) std::abort();
    // The label is the decoded text less the padding at its end.
    const std::string strLabel = LabelText(strBytes.data(), n);
    if (strUtf8.compare(0, strLabel.size(), strLabel) != 0) std::abort();

    const std::string strFace = s_apFaces[nFace % 7];
    SGlyphRun run;
    if (GetGlyphRun(strFace, nHeight, text, run)) {
        if (run.glyphs.size() != text.size()) std::abort();
        long long nAdvance = 0;
        for (const auto& pGlyph : run.glyphs) {
            if (!pGlyph || pGlyph->coverage.size() != static_cast<size_t>(pGlyph->nWidth) * pGlyph->nHeight)
                std::abort();
            nAdvance += pGlyph->nAdvance;
        }
        if (nAdvance != run.nAdvance) std::abort();
    }

    CGuardedPixels& pixels = Pixels();
    std::uint32_t* pBits = pixels.Prepare(nW, nH, 0xFFFFFFFFu);
    CRasterSurface dc(pBits, pixels.GetWidth(), pixels.GetHeight(), pixels.GetStrideBytes());
    if (nFlags & 1) dc.SetViewportOrg(nX, nY);
    if (nFlags & 2) dc.IntersectClipRect(nX / 2, nY / 2, nX + nW / 2, nY + nH / 2);
    dc.SetBkMode(nFlags & 4 ? OPAQUE : TRANSPARENT);
    const HGDIOBJ hFont = dc.CreateFont(nHeight, strFace.c_str());
    const HGDIOBJ hOld = dc.SelectObject(hFont);
    dc.TextOut(nX, nY, strBytes.data(), n);
    dc.SelectObject(hOld);
    dc.DeleteObject(hFont);
    pixels.Check();
    return 0;
}
