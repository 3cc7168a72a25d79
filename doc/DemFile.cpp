/*
 * Turns one mesh's GML into a checked place, a grid size and an array of heights. FindTupleList
 * first locates the bulk text by a raw byte search; expat then parses what remains, and its
 * handlers gather the header fields in an SHeader. Only after ReadGridOf has accepted the envelope
 * and size are the heights allocated and handed to ScanTupleList, which fills them straight from
 * the original buffer. The byte search knows nothing of XML, so its result counts only once
 * OnStart has matched it against expat's own position. ReadDemHead takes the same path but stops
 * at the tuple list's start tag.
 */
#include "DemFile.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// NaN never compares equal to itself, so cells without data have to be tested with std::isnan and
// not with ==.
constexpr double kNoData = std::numeric_limits<double>::quiet_NaN();

// The heights the files write for "no data", whatever the spelling
// (-9999, -9999., -9999.00).
constexpr double kNoDataValue = -9999.0;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Integers and reals of the header fields, blank-separated.
bool ParseNumbers(const std::string& str, double* pOut, int nCount) {
    // Each number must end at a blank or at the end, and nothing may follow the last one: for two
    // numbers "35.5 139.25" passes, while "35.5", "35.5 139.25 7" and "35.5m 139" fail. On failure
    // pOut may already be partly written.
    const char* p = str.data();
    const char* pEnd = p + str.size();
    for (int i = 0; i < nCount; ++i) {
        while (p < pEnd && IsBlank(*p))
            ++p;
        // std::from_chars takes no leading plus sign, so it is stepped over here.
        if (p < pEnd && *p == '+') ++p;
        const auto r = std::from_chars(p, pEnd, pOut[i]);
        if (r.ec != std::errc() || !std::isfinite(pOut[i])) return false;
        p = r.ptr;
        if (p < pEnd && !IsBlank(*p)) return false;
    }
    while (p < pEnd && IsBlank(*p))
        ++p;
    return p == pEnd;
}

// Same reading as ParseNumbers, but "5.0" fails because the number stops at the dot, which is not
// a blank.
bool ParseInts(const std::string& str, long long* pOut, int nCount) {
    const char* p = str.data();
    const char* pEnd = p + str.size();
    for (int i = 0; i < nCount; ++i) {
        while (p < pEnd && IsBlank(*p))
            ++p;
        if (p < pEnd && *p == '+') ++p;
        const auto r = std::from_chars(p, pEnd, pOut[i]);
        // The bound of a billion either way keeps later differences, such as high - low + 1, far
        // from overflowing a long long.
        if (r.ec != std::errc() || pOut[i] < -1000000000LL || pOut[i] > 1000000000LL) return false;
        p = r.ptr;
        if (p < pEnd && !IsBlank(*p)) return false;
    }
    while (p < pEnd && IsBlank(*p))
        ++p;
    return p == pEnd;
}

// An all-blank string comes out empty: a runs to the end and b cannot pass below it.
std::string Trimmed(const std::string& str) {
    size_t a = 0, b = str.size();
    while (a < b && IsBlank(str[a]))
        ++a;
    while (b > a && IsBlank(str[b - 1]))
        --b;
    return str.substr(a, b - a);
}

// ---------------------------------------------------------------------------
// Where the tuple list's text lies: after the first start tag named
// tupleList (any prefix), up to the next '<'. Expat is then given the file
// without that text and confirms that the tag it sees is the one found here.

struct STupleSpan {
    bool bFound = false;
    size_t nTagStart = 0;     // the '<' of the start tag
    size_t nContentStart = 0; // just after the start tag
    size_t nContentEnd = 0;   // the next '<', or the end
};

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// For "<gml:tupleList>" the name is found at 5, the walk back over the prefix stops at b = 1, and
// the '<' at 0 becomes nTagStart. The '>' lies at 14, so the content starts at 15. An end tag
// fails the '<' test because a '/' stands before its name.
STupleSpan FindTupleList(const char* p, size_t n) {
    STupleSpan span;
    static const char kName[] = "tupleList";
    const size_t nName = sizeof kName - 1;
    size_t nFrom = 0;
    while (nFrom + nName <= n) {
        // The buffer is searched by length, so it needs no terminating zero.
        const void* pHit = memmem(p + nFrom, n - nFrom, kName, nName);
        if (!pHit) break;
        const size_t i = static_cast<size_t>(static_cast<const char*>(pHit) - p);
        // Moved on before any of the tests below, so that each continue resumes after this hit and
        // the loop ends.
        nFrom = i + 1;
        // "<tupleList" or "<prefix:tupleList", then a blank, '>' or '/'.
        size_t b = i;
        if (b > 0 && p[b - 1] == ':') {
            --b;
            while (b > 0 && IsNameChar(p[b - 1]))
                --b;
            if (b + 1 == i) continue; // ":tupleList" with no prefix
        }
        if (b == 0 || p[b - 1] != '<') continue;
        // The name ends the buffer, so whether it is a complete tag cannot be told; the list
        // counts as not found.
        if (i + nName >= n) break;
        const char c = p[i + nName];
        // Rejects longer names that merely begin with tupleList.
        if (c != '>' && c != '/' && !IsBlank(c)) continue;
        // This takes the first '>' even if it stands inside a quoted attribute value. The content
        // start would then differ from the tag end expat reports, and OnStart refuses the file.
        const void* pGt = std::memchr(p + i + nName, '>', n - i - nName);
        if (!pGt) break;
        const size_t nGt = static_cast<size_t>(static_cast<const char*>(pGt) - p);
        span.bFound = true;
        span.nTagStart = b - 1;
        span.nContentStart = nGt + 1;
        if (p[nGt - 1] == '/') {
            span.nContentEnd = span.nContentStart; // <gml:tupleList/>
        } else {
            const void* pLt = std::memchr(p + span.nContentStart, '<', n - span.nContentStart);
            // With only the head of a file in hand there may be no further '<', and the content
            // then runs to the end of the buffer.
            span.nContentEnd = pLt ? static_cast<size_t>(static_cast<const char*>(pLt) - p) : n;
        }
        break;
    }
    return span;
}

// ---------------------------------------------------------------------------
// The header, through expat.

enum EField { F_NONE, F_LOWER, F_UPPER, F_LOW, F_HIGH, F_RULE, F_START, F_MESH, F_TYPE, F_COUNT };

// Bounds the text kept for one field, summed over all the pieces expat delivers.
constexpr size_t MAX_FIELD_TEXT = 4096;
constexpr int MAX_DEPTH = 256;

// The state the expat handlers share, passed to them as user data. It has to outlive the parser,
// which holds a plain pointer to it.
struct SHeader {
    XML_Parser parser = nullptr;
    // Offset in the whole file, comparable with expat's byte index because nothing before it is
    // cut out.
    size_t nContentStart = 0;
    bool bCut = false;
    std::vector<std::string> path; // local names of the open elements
    // The field OnText appends to at the moment; F_NONE drops the text.
    EField nCollect = F_NONE;
    std::string strText[F_COUNT];
    // Set when the field's element closes, so true means its text is complete.
    bool bHave[F_COUNT] = {};
    std::string strSrsName;
    bool bEnvelope = false;
    std::string strOrder;
    // True once a sequenceRule was seen, even one without an order attribute; strOrder is then
    // empty and ParseDemXml refuses the file.
    bool bOrder = false;
    int nTupleLists = 0;
    // True between the list's start and end tags as expat sees them, where no more than blanks may
    // turn up since the text was taken out.
    bool bInTupleList = false;
    std::string strError;

    void Fail(const std::string& str) {
        // The first message wins, as later ones would only be consequences of it.
        if (strError.empty()) strError = str;
        // XML_FALSE makes the stop final, so XML_Parse returns an error. Expat may still deliver a
        // few callbacks after this, which is why the handlers begin by testing strError.
        XML_StopParser(parser, XML_FALSE);
    }
    const std::string& Parent() const {
        static const std::string kNone;
        // The current element is already on the path when this is called, so its parent is the
        // last but one. The root element gets the empty string.
        return path.size() >= 2 ? path[path.size() - 2] : kNone;
    }
};

// The parser joins namespace and local name with the byte 1, as in "uri\x01low", so the part after
// the last such byte is the name without its namespace. Names without a namespace come back whole.
const char* LocalName(const XML_Char* pszName) {
    const char* p = std::strrchr(pszName, '\x01');
    return p ? p + 1 : pszName;
}

void XMLCALL OnStart(void* pUser, const XML_Char* pszName, const XML_Char** ppAttrs) {
    SHeader& h = *static_cast<SHeader*>(pUser);
    if (!h.strError.empty()) return;
    if (static_cast<int>(h.path.size()) >= MAX_DEPTH) return h.Fail("the XML nests deeper than a DEM does");
    // The cut ends at the next '<'. If that opens another element instead of closing the list,
    // tuples could follow that the scanner never saw.
    if (h.bInTupleList) return h.Fail("the tuple list holds markup");
    // Pushed before the tests below, which rely on Parent() looking one step above this element.
    h.path.emplace_back(LocalName(pszName));
    const std::string& strName = h.path.back();
    const std::string& strParent = h.Parent();
    auto attr = [&](const char* pszAttr) -> const char* {
        for (const XML_Char** pp = ppAttrs; *pp; pp += 2)
            if (std::strcmp(LocalName(pp[0]), pszAttr) == 0) return pp[1];
        return nullptr;
    };
    // A child element ends the collecting for its parent too, so a field with markup inside is
    // never marked in bHave.
    h.nCollect = F_NONE;
    if (strName == "Envelope" && !h.bEnvelope) {
        h.bEnvelope = true;
        const char* psz = attr("srsName");
        h.strSrsName = psz ? psz : "";
    } else if (strName == "lowerCorner" && strParent == "Envelope") {
        h.nCollect = F_LOWER;
    } else if (strName == "upperCorner" && strParent == "Envelope") {
        h.nCollect = F_UPPER;
    } else if (strName == "low" && strParent == "GridEnvelope") {
        h.nCollect = F_LOW;
    } else if (strName == "high" && strParent == "GridEnvelope") {
        h.nCollect = F_HIGH;
    } else if (strName == "sequenceRule") {
        h.nCollect = F_RULE;
        const char* psz = attr("order");
        // Only the first sequenceRule gives the order, in step with the text fields, where the
        // first one counts.
        if (!h.bOrder) h.strOrder = psz ? psz : "";
        h.bOrder = true;
    } else if (strName == "startPoint") {
        h.nCollect = F_START;
    } else if (strName == "mesh" && strParent == "DEM") {
        h.nCollect = F_MESH;
    } else if (strName == "type" && strParent == "DEM") {
        h.nCollect = F_TYPE;
    } else if (strName == "tupleList") {
        if (++h.nTupleLists > 1) return h.Fail("the file holds more than one tuple list");
        // The text was cut out right after this tag; the tag expat reports
        // must be the one the cut was made at.
        const XML_Index nAt = XML_GetCurrentByteIndex(h.parser);
        const int nCount = XML_GetCurrentByteCount(h.parser);
        if (!h.bCut || nAt < 0 || static_cast<size_t>(nAt) + static_cast<size_t>(nCount) != h.nContentStart)
            return h.Fail("the tuple list is not where its tag says");
        h.bInTupleList = true;
    }
    // Only the first of each field counts.
    if (h.nCollect != F_NONE && h.bHave[h.nCollect]) h.nCollect = F_NONE;
    // An earlier element of this name may have left text without being marked as had, when a child
    // interrupted it.
    if (h.nCollect != F_NONE) h.strText[h.nCollect].clear();
}

void XMLCALL OnEnd(void* pUser, const XML_Char*) {
    SHeader& h = *static_cast<SHeader*>(pUser);
    if (!h.strError.empty()) return;
    if (h.nCollect != F_NONE) h.bHave[h.nCollect] = true;
    h.nCollect = F_NONE;
    // Has to be tested before the pop, while the closing element is still the last of the path.
    if (!h.path.empty() && h.path.back() == "tupleList") h.bInTupleList = false;
    if (!h.path.empty()) h.path.pop_back();
}

// Expat may split one run of text over several calls, so the pieces are appended and the limit
// applies to their sum.
void XMLCALL OnText(void* pUser, const XML_Char* p, int n) {
    SHeader& h = *static_cast<SHeader*>(pUser);
    if (!h.strError.empty()) return;
    if (h.bInTupleList) {
        // Text can still arrive here after a comment or from a CDATA section, both of which begin
        // with the '<' that ended the cut. Blanks do no harm, but anything else would be tuples
        // that were not scanned.
        for (int i = 0; i < n; ++i)
            if (!IsBlank(p[i])) return h.Fail("the tuple list holds markup");
        return;
    }
    if (h.nCollect == F_NONE) return;
    std::string& str = h.strText[h.nCollect];
    if (str.size() + static_cast<size_t>(n) > MAX_FIELD_TEXT) return h.Fail("a header field is far too long");
    str.append(p, static_cast<size_t>(n));
}

void XMLCALL OnDoctype(void* pUser, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // No DEM has a document type; refusing it keeps entity tricks out.
    static_cast<SHeader*>(pUser)->Fail("the XML declares a document type, which no DEM does");
}

std::string ExpatError(XML_Parser parser) {
    return std::string("not well-formed XML (line ") + std::to_string(XML_GetCurrentLineNumber(parser)) +
           "): " + XML_ErrorString(XML_GetErrorCode(parser));
}

// ---------------------------------------------------------------------------
// The tuple list.

// Cell types, as UTF-8 bytes.
struct SCellType {
    const char* psz;
    size_t n;
    bool bNoData; // always no data, whatever the value
};
// Takes the length in bytes from the literal, without its terminating zero; this source therefore
// has to be compiled with UTF-8 literals.
#define TESK_CELL_TYPE(s, b)                                                                                 \
    { s, sizeof(s) - 1, b }
// The lookups below need names of exactly 9 or 15 bytes whose first 8 bytes differ from one
// another. A new name that breaks either rule would not be found reliably.
const SCellType kCellTypes[] = {
    TESK_CELL_TYPE("地表面", false), TESK_CELL_TYPE("表層面", false),    TESK_CELL_TYPE("海水面", false),
    TESK_CELL_TYPE("内水面", false), TESK_CELL_TYPE("データなし", true), TESK_CELL_TYPE("その他", false),
};
#undef TESK_CELL_TYPE

// memcpy reads from any alignment. The words are only tested for equality, so the machine's byte
// order does not matter.
inline std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The type of nType bytes at p, or nullptr. Every known name is 9 or 15
// bytes of UTF-8: compared as two words, not through a call per line.
inline const SCellType* CellTypeOf(const char* p, size_t nType) {
    if (nType == 9) {
        const std::uint64_t a = Load8(p);
        for (const SCellType& t : kCellTypes)
            if (t.n == 9 && Load8(t.psz) == a && t.psz[8] == p[8]) return &t;
    } else if (nType == 15) {
        // The words cover bytes 0 to 7 and 7 to 14. They overlap in one byte, so 15 bytes are
        // compared without reading past them.
        const std::uint64_t a = Load8(p), b = Load8(p + 7);
        for (const SCellType& t : kCellTypes)
            if (t.n == 15 && Load8(t.psz) == a && Load8(t.psz + 7) == b) return &t;
    }
    return nullptr;
}

// The known type that begins at p and is followed by its comma, when at
// least 16 bytes are left; nullptr otherwise. The first word tells the types
// apart, so this is one comparison for almost every line.
inline const SCellType* CellTypeAt(const char* p, const char* pEnd) {
    // Sixteen is the longest name plus its comma. A last line such as a 9-byte type with ",1.5" is
    // only 13 bytes long and goes through CellTypeOf instead.
    if (pEnd - p < 16) return nullptr;
    const std::uint64_t a = Load8(p);
    for (const SCellType& t : kCellTypes) {
        if (Load8(t.psz) != a) continue;
        const bool bRest = t.n == 9 ? t.psz[8] == p[8] : Load8(t.psz + 7) == Load8(p + 7);
        // The first words are distinct, so once one matches no other entry can, and a mismatch in
        // the rest settles it.
        return bRest && p[t.n] == ',' ? &t : nullptr;
    }
    return nullptr;
}

// 1e22 is the largest power of ten a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A plain short decimal at p (all the files hold): an integer over a power
// of ten, both exact, so the one division rounds correctly. Returns the end
// of the number when it is one and a blank or the end follows; nullptr for
// anything else, which ParseHeight then reads.
inline const char* ParseShortDecimal(const char* p, const char* pEnd, double& v) {
    // "-12.50" gives m = 1250 and nFrac = 2, hence 1250 / 100 = 12.5 and then -12.5.
    const char* q = p;
    bool bNeg = false;
    if (q < pEnd && (*q == '-' || *q == '+')) bNeg = *q++ == '-';
    std::uint64_t m = 0;
    int nDigits = 0, nFrac = 0;
    while (q < pEnd && static_cast<unsigned>(*q - '0') < 10) {
        m = m * 10 + static_cast<unsigned>(*q++ - '0');
        ++nDigits;
    }
    if (q < pEnd && *q == '.') {
        ++q;
        while (q < pEnd && static_cast<unsigned>(*q - '0') < 10) {
            m = m * 10 + static_cast<unsigned>(*q++ - '0');
            ++nDigits;
            ++nFrac;
        }
    }
    // Up to 15 digits stay below 2^53, so m converts exactly, and nFrac cannot pass the end of
    // kPow10. With more digits m may wrap around, which is harmless for an unsigned value that is
    // then discarded.
    if (nDigits == 0 || nDigits > 15 || (q < pEnd && !IsBlank(*q))) return nullptr;
    const double d = static_cast<double>(m) / kPow10[nFrac];
    v = bNeg ? -d : d;
    return q;
}

// The decimal in [p, pEnd), the whole of it, as the double nearest the text.
inline bool ParseHeight(const char* p, const char* pEnd, double& v) {
    // Longer decimals and forms with an exponent fall through to std::from_chars, which also
    // rounds to nearest. The finiteness test rejects "inf" and "nan", which it would accept.
    if (ParseShortDecimal(p, pEnd, v) == pEnd) return true;
    const char* pNum = p < pEnd && *p == '+' ? p + 1 : p;
    const auto r = std::from_chars(pNum, pEnd, v);
    return r.ec == std::errc() && r.ptr == pEnd && std::isfinite(v);
}

// Control characters become spaces, so a quoted piece that spans line ends leaves the message on
// one line.
std::string Excerpt(const char* p, const char* pEnd) {
    std::string str(p, static_cast<size_t>(std::min<std::ptrdiff_t>(pEnd - p, 40)));
    for (char& c : str)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return str;
}

// The envelope and the grid's size, checked: what places a mesh.
bool ReadGridOf(const SHeader& h, const SDemLimits& limits, SDemMesh& mesh, long long (&anLow)[2],
                long long& nW, long long& nH, SDemResult& res) {
    if (!h.bEnvelope || !h.bHave[F_LOWER] || !h.bHave[F_UPPER]) {
        res.strError = "the DEM has no gml:Envelope with its lowerCorner and upperCorner";
        return false;
    }
    double adLower[2], adUpper[2];
    if (!ParseNumbers(h.strText[F_LOWER], adLower, 2) || !ParseNumbers(h.strText[F_UPPER], adUpper, 2)) {
        res.strError = "the envelope's corners are not two numbers each: '" + Trimmed(h.strText[F_LOWER]) +
                       "', '" + Trimmed(h.strText[F_UPPER]) + "'";
        return false;
    }
    // Latitude first.
    mesh.dSouth = adLower[0];
    mesh.dWest = adLower[1];
    mesh.dNorth = adUpper[0];
    mesh.dEast = adUpper[1];
    if (!(mesh.dSouth >= -90 && mesh.dNorth <= 90 && mesh.dSouth < mesh.dNorth && mesh.dWest >= -180 &&
          mesh.dEast <= 360 && mesh.dWest < mesh.dEast)) {
        res.strError = "the envelope is not a piece of the earth (lowerCorner '" +
                       Trimmed(h.strText[F_LOWER]) + "', upperCorner '" + Trimmed(h.strText[F_UPPER]) +
                       "', latitude first)";
        return false;
    }
    long long anHigh[2];
    // A missing low corner means the grid counts from 0.
    anLow[0] = anLow[1] = 0;
    if ((h.bHave[F_LOW] && !ParseInts(h.strText[F_LOW], anLow, 2)) ||
        !ParseInts(h.strText[F_HIGH], anHigh, 2)) {
        res.strError = "the grid envelope is not two integers each: '" + Trimmed(h.strText[F_LOW]) + "', '" +
                       Trimmed(h.strText[F_HIGH]) + "'";
        return false;
    }
    // Both corners are inclusive: low 0 and high 1124 make 1125 columns.
    nW = anHigh[0] - anLow[0] + 1;
    nH = anHigh[1] - anLow[1] + 1;
    if (nW < 1 || nH < 1) {
        res.strError = "the grid envelope holds no cells";
        return false;
    }
    // Each side is tested first, so the product is only formed from two numbers within the limit.
    if (nW > limits.nMaxMeshCells || nH > limits.nMaxMeshCells || nW * nH > limits.nMaxMeshCells) {
        res.strError = "the grid of " + std::to_string(nW) + " x " + std::to_string(nH) +
                       " cells is larger than any DEM mesh (at most " + std::to_string(limits.nMaxMeshCells) +
                       " cells)";
        return false;
    }
    mesh.nWidth = static_cast<int>(nW);
    mesh.nHeight = static_cast<int>(nH);
    mesh.strSrsName = h.strSrsName;
    return true;
}

// Expat over the document without the tuple list's text: the part before it
// (not the last when bAll is false) and the part after it.
bool ParseHeader(XML_Parser parser, const char* p, size_t n, const STupleSpan& span, bool bAll) {
    // XML_Parse takes its length as an int, so larger buffers go in by pieces of 1 GiB.
    const int nMaxChunk = 1 << 30;
    auto feed = [&](const char* pPart, size_t nPart, bool bFinal) {
        while (nPart > static_cast<size_t>(nMaxChunk)) {
            if (XML_Parse(parser, pPart, nMaxChunk, XML_FALSE) != XML_STATUS_OK) return false;
            pPart += nMaxChunk;
            nPart -= static_cast<size_t>(nMaxChunk);
        }
        return XML_Parse(parser, pPart, static_cast<int>(nPart), bFinal ? XML_TRUE : XML_FALSE) ==
               XML_STATUS_OK;
    };
    // Without a list nothing is cut, and expat sees the whole text as one final document.
    if (!span.bFound) return feed(p, n, true);
    if (!feed(p, span.nContentStart, false)) return false;
    // Stopping early leaves the document unfinished without an error, since the first part was not
    // marked as final.
    return !bAll || feed(p + span.nContentEnd, n - span.nContentEnd, true);
}

XML_Parser MakeParser(SHeader& h, const STupleSpan& span) {
    XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
    if (!parser) return nullptr;
    // The handlers need the parser itself, to stop it and to ask for the byte position. The caller
    // frees it.
    h.parser = parser;
    h.bCut = span.bFound;
    h.nContentStart = span.nContentStart;
    XML_SetUserData(parser, &h);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    XML_SetStartDoctypeDeclHandler(parser, OnDoctype);
    return parser;
}

} // namespace

// Tuples fill consecutive cells from nFirst on, and cells that get none keep what pHeights held
// before. A list that ends early is no error; nTuples tells how far it went. On an error the cells
// already written stay written.
STupleScan ScanTupleList(const char* p, const char* pEnd, long long nFirst, double* pHeights,
                         long long nCells) {
    STupleScan scan;
    long long nCell = nFirst;
    while (true) {
        while (p < pEnd && IsBlank(*p))
            ++p;
        if (p == pEnd) break;
        const char* pLine = p;
        // The type, up to the comma (a line end inside it is found below,
        // where an unknown type is looked at more closely).
        const SCellType* pType = CellTypeAt(p, pEnd);
        const char* pComma = pType ? p + pType->n : p;
        if (!pType) {
            // Reached for an unknown type or for the last short line. The comma found may belong
            // to a later line, which the line end test below detects.
            while (pComma < pEnd && *pComma != ',')
                ++pComma;
            if (pComma < pEnd) pType = CellTypeOf(p, static_cast<size_t>(pComma - p));
        }
        const size_t nType = static_cast<size_t>(pComma - p);
        if (!pType) {
            if (pComma == pEnd || std::memchr(p, '\n', nType)) {
                scan.strError = "tuple " + std::to_string(scan.nTuples + 1) + " has no comma: '" +
                                Excerpt(pLine, pEnd) + "'";
                return scan;
            }
            // A character reference or any other markup in the list: XML
            // would read it as something else than its bytes.
            if (std::memchr(p, '&', nType) || std::memchr(p, '<', nType)) {
                scan.strError = "the tuple list holds markup: tuple " + std::to_string(scan.nTuples + 1) +
                                ": '" + Excerpt(pLine, pEnd) + "'";
                return scan;
            }
            // An unknown type is counted but does not stop the scan, and its height is used like
            // any other. Only the first such name is kept, up to 40 bytes.
            if (scan.nUnknownTypes++ == 0) scan.strUnknownType.assign(p, std::min<size_t>(nType, 40));
        }
        // The height, up to a blank or the line's end.
        const char* pValue = pComma + 1;
        double v = 0;
        // p becomes null when the fast reader declines, so it must be set again from pValueEnd
        // before it is used.
        p = ParseShortDecimal(pValue, pEnd, v);
        if (!p) {
            const char* pValueEnd = pValue;
            while (pValueEnd < pEnd && !IsBlank(*pValueEnd))
                ++pValueEnd;
            if (!ParseHeight(pValue, pValueEnd, v)) {
                scan.strError = "tuple " + std::to_string(scan.nTuples + 1) + " has no height: '" +
                                Excerpt(pLine, pEnd) + "'";
                return scan;
            }
            p = pValueEnd;
        }
        // The usual line ends right after its number. Otherwise only blanks may follow up to the
        // line end, so "1.5 2.0" after the comma is refused.
        if (p < pEnd && *p == '\n') {
            ++p;
        } else {
            while (p < pEnd && (*p == ' ' || *p == '\t' || *p == '\r'))
                ++p;
            if (p < pEnd && *p != '\n') {
                scan.strError = "tuple " + std::to_string(scan.nTuples + 1) +
                                " has more than a type and a height: '" + Excerpt(pLine, pEnd) + "'";
                return scan;
            }
        }
        // Tested before the write, so a list that is too long never writes past pHeights.
        if (nCell >= nCells) {
            scan.strError = "the tuple list is longer than the grid's " + std::to_string(nCells) + " cells";
            return scan;
        }
        // An exact comparison is enough: "-9999.00" is read as 999900 / 100, which is exactly
        // 9999, and then negated.
        pHeights[nCell++] = v == kNoDataValue || (pType && pType->bNoData) ? kNoData : v;
        ++scan.nTuples;
    }
    return scan;
}

SDemDatum DemDatumOf(const std::string& strSrsName) {
    std::string s;
    // Lower-cased by hand, so the names compare without regard to case or locale.
    for (char c : strSrsName)
        s += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    struct SName {
        const char* psz;
        int nEpsg;
        const char* pszName;
    };
    static const SName kNames[] = {
        {"fguuid:jgd2000.bl", 4612, "JGD2000"},
        {"fguuid:jgd2011.bl", 6668, "JGD2011"},
    };
    for (const SName& n : kNames)
        if (s == n.psz) return {n.nEpsg, n.pszName};
    // An EPSG code written out: "EPSG:6668", "urn:ogc:def:crs:EPSG::6668",
    // "http://www.opengis.net/def/crs/EPSG/0/6668", for the two JGD datums
    // the files use.
    const size_t nEpsg = s.find("epsg");
    if (nEpsg != std::string::npos) {
        // The code is the run of digits at the very end: in "epsg:6668" the last other character
        // is the colon, which leaves "6668". A name that ends in anything but a digit stays
        // unknown.
        const size_t nDigits = s.find_last_not_of("0123456789");
        if (nDigits != std::string::npos && nDigits + 1 < s.size() && nDigits > nEpsg) {
            const std::string strCode = s.substr(nDigits + 1);
            if (strCode == "4612") return {4612, "JGD2000"};
            if (strCode == "6668") return {6668, "JGD2011"};
        }
    }
    return {};
}

bool LooksLikeXml(const char* p, size_t n) {
    size_t i = 0;
    if (n >= 3 && static_cast<unsigned char>(p[0]) == 0xEF && static_cast<unsigned char>(p[1]) == 0xBB &&
        static_cast<unsigned char>(p[2]) == 0xBF)
        i = 3;
    while (i < n && IsBlank(p[i]))
        ++i;
    return i < n && p[i] == '<';
}

bool LooksLikeZip(const char* p, size_t n) {
    return n >= 4 && std::memcmp(p, "PK\x03\x04", 4) == 0;
}

SDemResult ParseDemXml(const char* p, size_t n, const SDemLimits& limits, SDemMesh& mesh) {
    SDemResult res;
    const STupleSpan span = FindTupleList(p, n);

    SHeader h;
    XML_Parser parser = MakeParser(h, span);
    if (!parser) {
        res.strError = "out of memory";
        return res;
    }
    if (!ParseHeader(parser, p, n, span, true)) {
        // After a Fail expat itself only reports an aborted parse, so the handler's message goes
        // first.
        res.strError = h.strError.empty() ? ExpatError(parser) : h.strError;
        XML_ParserFree(parser);
        return res;
    }
    XML_ParserFree(parser);

    // Reached only when the XML parsed to its end, which is what separates "not a DEM" from a
    // damaged file.
    if (h.nTupleLists == 0 || !h.bHave[F_HIGH]) {
        res.bNotDem = true;
        res.strError = "the XML holds no DEM grid (no gml:tupleList with its gml:GridEnvelope)";
        return res;
    }
    long long anLow[2], nW = 0, nH = 0;
    if (!ReadGridOf(h, limits, mesh, anLow, nW, nH, res)) return res;
    // A file without any sequence rule is taken to have this same order.
    if (h.bOrder || h.bHave[F_RULE]) {
        const std::string strRule = Trimmed(h.strText[F_RULE]);
        if (Trimmed(h.strOrder) != "+x-y" || (!strRule.empty() && strRule != "Linear")) {
            res.strError = "the sequence rule '" + strRule + "' order '" + h.strOrder +
                           "' is not the rows from the north, west to east (order \"+x-y\", Linear)";
            return res;
        }
    }
    // Without a start point the list begins at the grid's low corner, which is cell 0.
    long long anStart[2] = {anLow[0], anLow[1]};
    if (h.bHave[F_START] && !ParseInts(h.strText[F_START], anStart, 2)) {
        res.strError = "the start point is not two integers: '" + Trimmed(h.strText[F_START]) + "'";
        return res;
    }
    const long long sx = anStart[0] - anLow[0], sy = anStart[1] - anLow[1];
    if (sx < 0 || sy < 0 || sx >= nW || sy >= nH) {
        res.strError = "the start point " + Trimmed(h.strText[F_START]) + " lies outside the grid";
        return res;
    }

    // In a grid 225 cells wide, a start 3 columns and 2 rows from the low corner gives cell 2 *
    // 225 + 3 = 453.
    mesh.nStart = sy * nW + sx;
    mesh.strMesh = Trimmed(h.strText[F_MESH]);
    mesh.strType = Trimmed(h.strText[F_TYPE]);
    try {
        // Filled with no data first, because the list may start after cell 0 and may end before
        // the last cell.
        mesh.heights.assign(static_cast<size_t>(nW * nH), kNoData);
    } catch (const std::bad_alloc&) {
        res.strError = "out of memory for " + std::to_string(nW) + " x " + std::to_string(nH) + " cells";
        return res;
    }
    // An empty list is accepted and leaves the whole mesh as no data with zero tuples.
    const STupleScan scan = span.bFound && span.nContentEnd > span.nContentStart
                                ? ScanTupleList(p + span.nContentStart, p + span.nContentEnd, mesh.nStart,
                                                mesh.heights.data(), nW * nH)
                                : STupleScan{};
    if (!scan.strError.empty()) {
        res.strError = scan.strError;
        return res;
    }
    mesh.nTuples = scan.nTuples;
    mesh.nUnknownTypes = scan.nUnknownTypes;
    mesh.strUnknownType = scan.strUnknownType;
    res.bOk = true;
    return res;
}

bool ReadDemHead(const char* p, size_t n, const SDemLimits& limits, SDemMesh& mesh) {
    const STupleSpan span = FindTupleList(p, n);
    if (!span.bFound) return false;
    SHeader h;
    XML_Parser parser = MakeParser(h, span);
    if (!parser) return false;
    const bool bParsed = ParseHeader(parser, p, n, span, false);
    XML_ParserFree(parser);
    // bInTupleList proves that expat reached the tag where the byte search found it. A
    // self-closing list has already ended by then and gives false. Sequence rule and start point
    // are not checked here.
    if (!bParsed || !h.strError.empty() || !h.bInTupleList || !h.bHave[F_HIGH]) return false;
    long long anLow[2], nW = 0, nH = 0;
    // Only needed for the call; its message is dropped, as the caller learns no more than false.
    SDemResult res;
    return ReadGridOf(h, limits, mesh, anLow, nW, nH, res);
}
