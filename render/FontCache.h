// Glyphs for the raster surface: the Japanese faces the sheets ask for mapped
// to the IPA fonts, loaded once per process through FreeType, and a cache of
// rendered glyphs per (face, size, character). Safe to use from several
// threads: every FreeType call happens under one lock, and a glyph, once
// made, is an immutable shared object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SGlyph {
    int nLeft = 0; // bitmap's left edge relative to the pen position
    int nTop = 0;  // bitmap's top row above the baseline
    int nWidth = 0;
    int nHeight = 0;
    int nAdvance = 0;                   // whole pixels
    std::vector<std::uint8_t> coverage; // nWidth * nHeight, 0 to 255, row by row
};

struct SGlyphRun {
    int nAscent = 0; // baseline below the top of the text cell
    int nCellHeight = 0;
    int nAdvance = 0;                                  // sum of the glyph advances
    std::vector<std::shared_ptr<const SGlyph>> glyphs; // one per character, never null
};

// The four faces behind the Japanese face names.
enum class EFontFamily { Mincho, PMincho, Gothic, PGothic };

// "ＭＳ 明朝" -> Mincho, "ＭＳ Ｐ明朝" -> PMincho, "ＭＳ ゴシック" -> Gothic,
// "ＭＳ Ｐゴシック" -> PGothic; Latin names with Gothic/Mincho and P work too.
// Anything else (the stock "System" face) is Mincho.
EFontFamily FontFamilyOfFace(const std::string& strFace);

// Fills run with the glyphs of the text in the face asked for at the given
// height (GDI's convention: positive is the cell height, ascent plus
// descent; negative is the em height; 0 is a default of 16). Returns false,
// leaving run empty, when no font file could be loaded.
bool GetGlyphRun(const std::string& strFace, int nHeight, const std::u32string& text, SGlyphRun& run);

// A text as it is drawn again and again (a label every paint): its glyph run
// and the box of its ink, made once. Where no pixel is covered by two of its
// glyphs, their coverage is also put together into one mask over the ink
// box: blending the mask gives each pixel exactly what blending the glyphs
// one by one gives it, since a pixel no glyph covers is left as it is.
struct STextImage {
    SGlyphRun run;
    // Every pixel a glyph bitmap holds lies in [nInkLeft, nInkRight) x
    // [nInkTop, nInkBottom), relative to the top-left corner of the text
    // cell; an empty box (nInkLeft == nInkRight) when no glyph has a bitmap.
    int nInkLeft = 0, nInkTop = 0, nInkRight = 0, nInkBottom = 0;
    bool bMask = false;             // mask holds the coverage of every glyph
    std::vector<std::uint8_t> mask; // (nInkRight - nInkLeft) * (nInkBottom - nInkTop), row by row
    // With a mask, for an image made for one text colour (STextBlend): each
    // pixel of the mask's box as the text leaves a pixel of the background
    // colour, so a pixel still of that colour takes it without a blend.
    std::vector<std::uint32_t> overBack;
};

// The blend a surface draws text with, for images made for it: fBlend(dst,
// src, coverage) of the text pixel pxText over the background pixel pxBack.
struct STextBlend {
    std::uint32_t pxText;
    std::uint32_t pxBack;
    std::uint32_t (*fBlend)(std::uint32_t dst, std::uint32_t src, unsigned a);
};

// The image of the nBytes of CP932 text at pText in the face and height (as
// GetGlyphRun), kept for the process and shared by every thread; null when
// the bytes decode to no character or no font file loads. With pBlend the
// image also holds overBack for that blend (one image per blend kept). The
// image lives at least until the calling thread asks for another: the
// hundreds of labels of a paint look theirs up without touching a shared
// counter.
const STextImage* GetTextImage(const std::string& strFace, int nHeight, const char* pText, int nBytes,
                               const STextBlend* pBlend = nullptr);

// Path of the font file used for a family, empty when none was found.
std::string FontFileOfFamily(EFontFamily family);
