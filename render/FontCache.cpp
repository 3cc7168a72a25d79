#include "FontCache.h"

#include "Cp932.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <unordered_map>

namespace {

struct SFamilyFile {
    const char* pszFamily; // fontconfig family name
    const char* pszPath;   // where Debian's fonts-ipafont packages put it
};

constexpr SFamilyFile kFamilyFiles[4] = {
    {"IPAMincho", "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf"},
    {"IPAPMincho", "/usr/share/fonts/opentype/ipafont-mincho/ipamp.ttf"},
    {"IPAGothic", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"},
    {"IPAPGothic", "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf"},
};

// When a family is missing, its sibling of the other pitch stands in first,
// then the two faces of the other style.
constexpr int kFallbackOrder[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};

// Keeps the glyph cache from growing without bound on odd input (huge
// heights, many distinct characters); the glyphs in use stay alive through
// their shared pointers.
constexpr std::size_t kMaxCacheBytes = 64u << 20;

struct SFace {
    FT_Face face = nullptr;
    FT_F26Dot6 nSize = 0; // the char size currently set on the face
};

class CFontStore {
public:
    std::mutex m_mutex;

    // Face index for the family, -1 when no font file loads.
    int Face(EFontFamily family) {
        const int nFamily = static_cast<int>(family);
        if (!m_bResolved[nFamily]) {
            m_bResolved[nFamily] = true;
            m_nFamilyFace[nFamily] = Resolve(nFamily);
        }
        return m_nFamilyFace[nFamily];
    }

    const std::string& FileOfFace(int nFace) const { return m_faceFiles[nFace]; }
    FT_Face FtFace(int nFace) const { return m_faces[nFace].face; }

    std::shared_ptr<const SGlyph> Glyph(int nFace, FT_F26Dot6 nSize, char32_t c) {
        const std::uint64_t nKey = static_cast<std::uint64_t>(nFace) << 48 |
                                   (static_cast<std::uint64_t>(nSize) & 0x7FFFFFF) << 21 |
                                   (static_cast<std::uint64_t>(c) & 0x1FFFFF);
        auto it = m_glyphs.find(nKey);
        if (it != m_glyphs.end()) return it->second;
        auto pGlyph = Render(nFace, nSize, c);
        m_nCacheBytes += pGlyph->coverage.size() + sizeof(SGlyph);
        if (m_nCacheBytes > kMaxCacheBytes) {
            m_glyphs.clear();
            m_nCacheBytes = pGlyph->coverage.size() + sizeof(SGlyph);
        }
        m_glyphs.emplace(nKey, pGlyph);
        return pGlyph;
    }

private:
    bool Init() {
        if (!m_bInitTried) {
            m_bInitTried = true;
            m_bInit = FT_Init_FreeType(&m_library) == 0;
        }
        return m_bInit;
    }

    // Loads (once) the face in the file; -1 on failure.
    int LoadFile(const std::string& strPath, int nIndex) {
        for (std::size_t i = 0; i < m_faceFiles.size(); ++i)
            if (m_faceFiles[i] == strPath && m_faceIndices[i] == nIndex) return static_cast<int>(i);
        if (strPath.empty() || access(strPath.c_str(), R_OK) != 0) return -1;
        FT_Face face = nullptr;
        if (FT_New_Face(m_library, strPath.c_str(), nIndex, &face) != 0) return -1;
        if (!FT_IS_SCALABLE(face)) {
            FT_Done_Face(face);
            return -1;
        }
        m_faces.push_back({face, 0});
        m_faceFiles.push_back(strPath);
        m_faceIndices.push_back(nIndex);
        return static_cast<int>(m_faces.size()) - 1;
    }

    // The file fontconfig gives for the pattern; when pszFamily is set the
    // match counts only if it really is that family, since fontconfig always
    // answers with some face.
    static bool Match(FcPattern* pPattern, const char* pszFamily, std::string& strPath, int& nIndex) {
        FcConfigSubstitute(nullptr, pPattern, FcMatchPattern);
        FcDefaultSubstitute(pPattern);
        FcResult result = FcResultNoMatch;
        FcPattern* pMatch = FcFontMatch(nullptr, pPattern, &result);
        bool bFound = false;
        if (pMatch) {
            bool bFamily = pszFamily == nullptr;
            FcChar8* pszName = nullptr;
            for (int i = 0; !bFamily && FcPatternGetString(pMatch, FC_FAMILY, i, &pszName) == FcResultMatch;
                 ++i)
                bFamily = FcStrCmpIgnoreCase(pszName, reinterpret_cast<const FcChar8*>(pszFamily)) == 0;
            FcChar8* pszFile = nullptr;
            if (bFamily && FcPatternGetString(pMatch, FC_FILE, 0, &pszFile) == FcResultMatch) {
                strPath = reinterpret_cast<const char*>(pszFile);
                if (FcPatternGetInteger(pMatch, FC_INDEX, 0, &nIndex) != FcResultMatch) nIndex = 0;
                bFound = true;
            }
            FcPatternDestroy(pMatch);
        }
        return bFound;
    }

    int Resolve(int nFamily) {
        if (!Init()) return -1;
        const bool bFontconfig = FcInit() == FcTrue;
        for (int nCandidate : kFallbackOrder[nFamily]) {
            const SFamilyFile& file = kFamilyFiles[nCandidate];
            std::string strPath;
            int nIndex = 0;
            if (bFontconfig) {
                FcPattern* pPattern = FcPatternCreate();
                FcPatternAddString(pPattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(file.pszFamily));
                const bool bFound = Match(pPattern, file.pszFamily, strPath, nIndex);
                FcPatternDestroy(pPattern);
                if (bFound) {
                    const int nFace = LoadFile(strPath, nIndex);
                    if (nFace >= 0) return nFace;
                }
            }
            const int nFace = LoadFile(file.pszPath, 0);
            if (nFace >= 0) return nFace;
        }
        // No IPA face at all: any face fontconfig has for Japanese.
        if (bFontconfig) {
            FcPattern* pPattern = FcPatternCreate();
            FcPatternAddString(pPattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
            std::string strPath;
            int nIndex = 0;
            const bool bFound = Match(pPattern, nullptr, strPath, nIndex);
            FcPatternDestroy(pPattern);
            if (bFound) return LoadFile(strPath, nIndex);
        }
        return -1;
    }

    std::shared_ptr<const SGlyph> Render(int nFace, FT_F26Dot6 nSize, char32_t c) {
        auto pGlyph = std::make_shared<SGlyph>();
        SFace& face = m_faces[nFace];
        if (face.nSize != nSize) {
            if (FT_Set_Char_Size(face.face, 0, nSize, 72, 72) != 0) return pGlyph;
            face.nSize = nSize;
        }
        const FT_UInt nGlyph = FT_Get_Char_Index(face.face, static_cast<FT_ULong>(c));
        if (FT_Load_Glyph(face.face, nGlyph, FT_LOAD_DEFAULT) != 0) {
            pGlyph->nAdvance = static_cast<int>((nSize / 2 + 32) >> 6);
            return pGlyph;
        }
        FT_GlyphSlot slot = face.face->glyph;
        pGlyph->nAdvance = static_cast<int>((slot->advance.x + 32) >> 6);
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return pGlyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return pGlyph;
        const int nWidth = static_cast<int>(bitmap.width), nHeight = static_cast<int>(bitmap.rows);
        if (nWidth <= 0 || nHeight <= 0 || !bitmap.buffer) return pGlyph;
        pGlyph->nLeft = slot->bitmap_left;
        pGlyph->nTop = slot->bitmap_top;
        pGlyph->nWidth = nWidth;
        pGlyph->nHeight = nHeight;
        pGlyph->coverage.resize(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight));
        const int nLevels =
            bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ? std::max(2, static_cast<int>(bitmap.num_grays)) : 2;
        for (int y = 0; y < nHeight; ++y) {
            const unsigned char* pRow = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
            std::uint8_t* pOut =
                pGlyph->coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(nWidth);
            for (int x = 0; x < nWidth; ++x) {
                if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                    pOut[x] = (pRow[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
                } else {
                    pOut[x] = static_cast<std::uint8_t>(std::min(255, pRow[x] * 255 / (nLevels - 1)));
                }
            }
        }
        return pGlyph;
    }

    FT_Library m_library = nullptr;
    bool m_bInitTried = false, m_bInit = false;
    bool m_bResolved[4] = {};
    int m_nFamilyFace[4] = {-1, -1, -1, -1};
    std::vector<SFace> m_faces;
    std::vector<std::string> m_faceFiles;
    std::vector<int> m_faceIndices;
    std::unordered_map<std::uint64_t, std::shared_ptr<const SGlyph>> m_glyphs;
    std::size_t m_nCacheBytes = 0;
};

// One store for the process, created at first use and kept to the end: the
// faces are shared by every surface and thread, and tearing FreeType down
// during static destruction would race threads still drawing.
CFontStore& Store() {
    static CFontStore* pStore = new CFontStore;
    return *pStore;
}

bool Contains(std::string_view str, std::string_view part) {
    return str.find(part) != std::string_view::npos;
}

std::string Lower(std::string_view str) {
    std::string out(str);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

EFontFamily FontFamilyOfFace(const std::string& strFace) {
    const std::string strLower = Lower(strFace);
    const bool bGothic = Contains(strFace, "ゴシック") || Contains(strLower, "gothic");
    // The proportional faces carry a P before the style: full-width "Ｐ" in
    // the Japanese names, Latin in "MS PGothic" or "IPAPMincho".
    const bool bProportional = Contains(strFace, "Ｐ") || Contains(strFace, "P明朝") ||
                               Contains(strFace, "Pゴシック") || Contains(strLower, "pgothic") ||
                               Contains(strLower, "pmincho") || Contains(strLower, "p gothic") ||
                               Contains(strLower, "p mincho");
    if (bGothic) return bProportional ? EFontFamily::PGothic : EFontFamily::Gothic;
    return bProportional ? EFontFamily::PMincho : EFontFamily::Mincho;
}

std::string FontFileOfFamily(EFontFamily family) {
    CFontStore& store = Store();
    std::lock_guard<std::mutex> lock(store.m_mutex);
    const int nFace = store.Face(family);
    return nFace < 0 ? std::string() : store.FileOfFace(nFace);
}

namespace {

// Labels ask for one face hundreds of times a paint: its family is worked out
// once per thread for as long as the face stays the same.
EFontFamily FamilyOfFace(const std::string& strFace) {
    thread_local std::string s_strFace;
    thread_local EFontFamily s_family = FontFamilyOfFace(std::string());
    if (strFace != s_strFace) {
        s_family = FontFamilyOfFace(strFace);
        s_strFace = strFace;
    }
    return s_family;
}

// The images of the texts drawn so far, by family, height and bytes. Like
// the glyph cache it starts afresh past a size; images in use stay alive.
//
// Each thread looks in a copy of its own first: a paint in bands draws
// every label in every band, and one lock for all of them would make the
// bands wait on one another. An image never changes once made and any two
// made for one key are the same, so a copy is only ever behind, never
// wrong; it is emptied when the shared images start afresh.
//
// The copy is a trail: the texts in the order the thread first met them.
// Labels come back in the same order every paint and in every band, and a
// view that leaves some of them out draws the others in that order still,
// so the text looked up next is most often one of the few after the last
// one found. FindNext compares those in place, without a key put together
// or hashed; Find looks the full key up and goes on from there.
class CTextImages {
public:
    // What the full key holds, the bytes aside.
    struct SKey {
        int nFamily;
        int nHeight;
        bool bBlend;
        std::uint32_t pxText, pxBack; // 0 without a blend
        std::uint32_t (*fBlend)(std::uint32_t, std::uint32_t, unsigned);
        int nBytes;
        bool operator==(const SKey&) const = default;
    };
    // Texts of at most this many bytes are compared in place.
    static constexpr int MAX_TRAIL_BYTES = 64;

    // The image of one of the few texts after the one this thread found
    // last, when it is the text asked for; null otherwise.
    const STextImage* FindNext(const SKey& key, const char* pText) {
        SLocal& local = Local();
        const std::size_t nEnd = std::min(local.trail.size(), local.nNext + kLookAhead);
        for (std::size_t i = local.nNext; i < nEnd; ++i) {
            const SEntry& e = local.trail[i];
            if (e.key == key && std::memcmp(e.bytes, pText, static_cast<std::size_t>(key.nBytes)) == 0) {
                local.nNext = i + 1;
                return e.pImage.get();
            }
        }
        return nullptr;
    }
    // The image for the full key, or null; it lives at least until this
    // thread looks for an image again.
    const STextImage* Find(const std::string& strKey, const SKey& key, const char* pText) {
        SLocal& local = Local();
        if (auto it = local.index.find(strKey); it != local.index.end()) {
            local.nNext = it->second + 1;
            return local.trail[it->second].pImage.get();
        }
        std::shared_ptr<const STextImage> pImage;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_images.find(strKey);
            if (it == m_images.end()) return nullptr;
            pImage = it->second;
        }
        return Remember(local, strKey, key, pText, std::move(pImage));
    }
    // Keeps a new image for every thread and returns it, as Find would.
    const STextImage* Add(const std::string& strKey, const SKey& key, const char* pText,
                          std::shared_ptr<const STextImage> pImage) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const std::size_t nBytes =
                strKey.size() + pImage->mask.size() + pImage->overBack.size() * sizeof(std::uint32_t) +
                pImage->run.glyphs.size() * sizeof(pImage->run.glyphs[0]) + sizeof(STextImage);
            if (m_nBytes + nBytes > kMaxImageBytes) {
                m_images.clear();
                m_nBytes = 0;
                m_nGeneration.fetch_add(1, std::memory_order_release);
            }
            if (m_images.emplace(strKey, pImage).second) m_nBytes += nBytes;
        }
        SLocal& local = Local();
        if (auto it = local.index.find(strKey); it != local.index.end()) {
            local.nNext = it->second + 1;
            return local.trail[it->second].pImage.get();
        }
        return Remember(local, strKey, key, pText, std::move(pImage));
    }

private:
    struct SEntry {
        SKey key;
        char bytes[MAX_TRAIL_BYTES];
        std::shared_ptr<const STextImage> pImage;
    };
    // This thread's copy, emptied first when the shared images have started
    // afresh since it was last looked at: the trail, the full keys of its
    // texts, and where the next lookup starts.
    struct SLocal {
        std::uint64_t nGeneration = ~std::uint64_t{0};
        std::vector<SEntry> trail;
        std::unordered_map<std::string, std::size_t> index;
        std::size_t nNext = 0;
    };
    SLocal& Local() {
        thread_local SLocal s_local;
        const std::uint64_t nGeneration = m_nGeneration.load(std::memory_order_acquire);
        if (s_local.nGeneration != nGeneration) {
            s_local.trail.clear();
            s_local.index.clear();
            s_local.nNext = 0;
            s_local.nGeneration = nGeneration;
        }
        return s_local;
    }
    // Adds the text at the end of the trail; a text too long to compare in
    // place is kept there too, but only Find finds it.
    static const STextImage* Remember(SLocal& local, const std::string& strKey, const SKey& key,
                                      const char* pText, std::shared_ptr<const STextImage> pImage) {
        SEntry& e = local.trail.emplace_back();
        e.key = key;
        if (key.nBytes <= MAX_TRAIL_BYTES)
            std::memcpy(e.bytes, pText, static_cast<std::size_t>(key.nBytes));
        else
            e.key.nBytes = -1;
        e.pImage = std::move(pImage);
        local.index.emplace(strKey, local.trail.size() - 1);
        local.nNext = local.trail.size();
        return e.pImage.get();
    }

    // The texts compared in place after the last one found: a view that
    // leaves labels out skips a few between the ones it draws.
    static constexpr std::size_t kLookAhead = 8;
    static constexpr std::size_t kMaxImageBytes = 16u << 20;
    std::atomic<std::uint64_t> m_nGeneration{0};
    std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<const STextImage>> m_images;
    std::size_t m_nBytes = 0;
};

CTextImages& TextImages() {
    static CTextImages* pImages = new CTextImages;
    return *pImages;
}

// A mask of at most this many pixels; a larger text is drawn glyph by glyph.
constexpr long long kMaxMaskPixels = 1 << 20;

std::shared_ptr<const STextImage> MakeTextImage(const std::string& strFace, int nHeight, const char* pText,
                                                int nBytes, const STextBlend* pBlend) {
    std::u32string str;
    DecodeCp932(pText, nBytes, str);
    if (str.empty()) return nullptr;
    auto pImage = std::make_shared<STextImage>();
    if (!GetGlyphRun(strFace, nHeight, str, pImage->run)) return nullptr;
    const SGlyphRun& run = pImage->run;
    // The glyphs' boxes, placed as the text is drawn: pen from 0, the
    // baseline nAscent below the top.
    long long l = 0, t = 0, r = 0, b = 0, nPen = 0;
    bool bAny = false;
    for (const auto& pGlyph : run.glyphs) {
        const SGlyph& g = *pGlyph;
        if (g.nWidth > 0 && g.nHeight > 0) {
            const long long gx = nPen + g.nLeft, gy = static_cast<long long>(run.nAscent) - g.nTop;
            if (!bAny) l = gx, t = gy, r = gx + g.nWidth, b = gy + g.nHeight;
            l = std::min(l, gx), t = std::min(t, gy);
            r = std::max(r, gx + g.nWidth), b = std::max(b, gy + g.nHeight);
            bAny = true;
        }
        nPen += g.nAdvance;
    }
    if (!bAny) return pImage;
    pImage->nInkLeft = static_cast<int>(l), pImage->nInkTop = static_cast<int>(t);
    pImage->nInkRight = static_cast<int>(r), pImage->nInkBottom = static_cast<int>(b);
    const long long w = r - l;
    if (w * (b - t) > kMaxMaskPixels) return pImage;
    pImage->mask.assign(static_cast<std::size_t>(w * (b - t)), 0);
    nPen = 0;
    for (const auto& pGlyph : run.glyphs) {
        const SGlyph& g = *pGlyph;
        const long long gx = nPen + g.nLeft - l, gy = static_cast<long long>(run.nAscent) - g.nTop - t;
        nPen += g.nAdvance;
        for (int y = 0; y < g.nHeight; ++y)
            for (int x = 0; x < g.nWidth; ++x) {
                const std::uint8_t c = g.coverage[static_cast<std::size_t>(y) * g.nWidth + x];
                if (!c) continue;
                std::uint8_t& m = pImage->mask[static_cast<std::size_t>((gy + y) * w + gx + x)];
                // Two glyphs on one pixel blend twice: no mask then.
                if (m) {
                    pImage->mask.clear();
                    return pImage;
                }
                m = c;
            }
    }
    pImage->bMask = true;
    if (pBlend) {
        pImage->overBack.resize(pImage->mask.size());
        for (std::size_t i = 0; i < pImage->mask.size(); ++i)
            pImage->overBack[i] = pBlend->fBlend(pBlend->pxBack, pBlend->pxText, pImage->mask[i]);
    }
    return pImage;
}

} // namespace

const STextImage* GetTextImage(const std::string& strFace, int nHeight, const char* pText, int nBytes,
                               const STextBlend* pBlend) {
    if (!pText || nBytes <= 0) return nullptr;
    const CTextImages::SKey key{static_cast<int>(FamilyOfFace(strFace)),
                                nHeight,
                                pBlend != nullptr,
                                pBlend ? pBlend->pxText : 0,
                                pBlend ? pBlend->pxBack : 0,
                                pBlend ? pBlend->fBlend : nullptr,
                                nBytes};
    CTextImages& images = TextImages();
    if (nBytes <= CTextImages::MAX_TRAIL_BYTES)
        if (const STextImage* pImage = images.FindNext(key, pText)) return pImage;
    // The key is put together in a buffer each thread keeps: no allocation
    // for the hundreds of labels of a paint.
    thread_local std::string s_strKey;
    std::string& strKey = s_strKey;
    strKey.clear();
    strKey += static_cast<char>(key.nFamily);
    strKey.append(reinterpret_cast<const char*>(&nHeight), sizeof nHeight);
    strKey += static_cast<char>(pBlend != nullptr);
    if (pBlend) {
        strKey.append(reinterpret_cast<const char*>(&pBlend->pxText), sizeof pBlend->pxText);
        strKey.append(reinterpret_cast<const char*>(&pBlend->pxBack), sizeof pBlend->pxBack);
        strKey.append(reinterpret_cast<const char*>(&pBlend->fBlend), sizeof pBlend->fBlend);
    }
    strKey.append(pText, static_cast<std::size_t>(nBytes));
    if (const STextImage* pImage = images.Find(strKey, key, pText)) return pImage;
    auto pImage = MakeTextImage(strFace, nHeight, pText, nBytes, pBlend);
    // Nothing to draw is not kept: such bytes are rare and cheap to decode again.
    return pImage ? images.Add(strKey, key, pText, std::move(pImage)) : nullptr;
}

bool GetGlyphRun(const std::string& strFace, int nHeight, const std::u32string& text, SGlyphRun& run) {
    run = SGlyphRun();
    CFontStore& store = Store();
    const EFontFamily family = FamilyOfFace(strFace);
    std::lock_guard<std::mutex> lock(store.m_mutex);
    const int nFace = store.Face(family);
    if (nFace < 0) return false;
    const FT_Face face = store.FtFace(nFace);

    // GDI sizes a font by its cell (ascender plus descender) for a positive
    // height and by its em for a negative one. The size is kept sane so a
    // wild height cannot make the glyph bitmaps explode.
    const bool bCell = nHeight >= 0;
    const long long nMagnitude =
        nHeight == 0 ? 16 : (nHeight < 0 ? -static_cast<long long>(nHeight) : nHeight);
    const int nAsked = static_cast<int>(std::clamp(nMagnitude, 1LL, 1000LL));
    const double dUnitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1000.0;
    double dCellUnits = static_cast<double>(face->ascender) - static_cast<double>(face->descender);
    if (dCellUnits <= 0) dCellUnits = dUnitsPerEm;
    const double dAscentShare = std::clamp(face->ascender / dCellUnits, 0.0, 1.0);
    const double dEm = bCell ? nAsked * dUnitsPerEm / dCellUnits : nAsked;
    const int nCell = bCell ? nAsked : static_cast<int>(std::lround(nAsked * dCellUnits / dUnitsPerEm));
    const FT_F26Dot6 nSize = std::max<FT_F26Dot6>(64, static_cast<FT_F26Dot6>(std::lround(dEm * 64.0)));

    run.nCellHeight = nCell;
    run.nAscent = static_cast<int>(std::lround(nCell * dAscentShare));
    run.glyphs.reserve(text.size());
    for (char32_t c : text) {
        auto pGlyph = store.Glyph(nFace, nSize, c);
        run.nAdvance += pGlyph->nAdvance;
        run.glyphs.push_back(std::move(pGlyph));
    }
    return true;
}
