#include "PngWriter.h"

#include "OutputWriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

// Chosen with bench/png_bench on the samples' pictures: level 4 takes about
// the time of levels 1 and 2 and gives 5-10% smaller files; level 6 takes a
// quarter longer again for a few percent more.
constexpr int PALETTE_LEVEL = 4;
constexpr int RGB_ZLIB_LEVEL = 1;
// IDAT chunks of at most this many bytes, as most encoders write them.
constexpr size_t IDAT_BYTES = 1 << 20;
// Buffers of up to this many bytes stay with their thread for the next
// picture (2000x2000 pixels: the window, which saves pictures too, keeps
// no more than that); larger ones go back after theirs.
constexpr size_t KEPT_BYTES = 4 << 20;

using FSink = std::function<bool(const void*, size_t)>;

void PutBE32(unsigned char* p, std::uint32_t n) {
    p[0] = static_cast<unsigned char>(n >> 24);
    p[1] = static_cast<unsigned char>(n >> 16);
    p[2] = static_cast<unsigned char>(n >> 8);
    p[3] = static_cast<unsigned char>(n);
}

bool WriteChunk(const FSink& sink, const char* pszType, const unsigned char* pData, size_t nBytes) {
    unsigned char head[8];
    PutBE32(head, static_cast<std::uint32_t>(nBytes));
    std::memcpy(head + 4, pszType, 4);
    std::uint32_t nCrc = libdeflate_crc32(0, head + 4, 4);
    if (nBytes) nCrc = libdeflate_crc32(nCrc, pData, nBytes);
    unsigned char tail[4];
    PutBE32(tail, nCrc);
    return sink(head, 8) && (nBytes == 0 || sink(pData, nBytes)) && sink(tail, 4);
}

bool WriteHeader(const FSink& sink, int nWidth, int nHeight, int nColorType) {
    static const unsigned char s_signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char ihdr[13];
    PutBE32(ihdr, static_cast<std::uint32_t>(nWidth));
    PutBE32(ihdr + 4, static_cast<std::uint32_t>(nHeight));
    ihdr[8] = 8; // bits per sample
    ihdr[9] = static_cast<unsigned char>(nColorType);
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering (all rows "none"), no interlace
    return sink(s_signature, 8) && WriteChunk(sink, "IHDR", ihdr, 13);
}

bool WriteData(const FSink& sink, const unsigned char* p, size_t nBytes) {
    while (nBytes > 0) {
        const size_t n = nBytes < IDAT_BYTES ? nBytes : IDAT_BYTES;
        if (!WriteChunk(sink, "IDAT", p, n)) return false;
        p += n;
        nBytes -= n;
    }
    return true;
}

// Bytes that are written before they are read: not zero-filled first.
class CByteBuffer {
public:
    unsigned char* Get(size_t nBytes) {
        if (nBytes > m_nBytes) {
            Release();
            m_p.reset(new unsigned char[nBytes]);
            m_nBytes = nBytes;
        }
        return m_p.get();
    }
    void Trim() {
        if (m_nBytes > KEPT_BYTES) Release();
    }

private:
    void Release() {
        m_p.reset();
        m_nBytes = 0;
    }

    std::unique_ptr<unsigned char[]> m_p;
    size_t m_nBytes = 0;
};

// What the palette encoder keeps on its thread from one picture to the
// next: a batch worker writes picture after picture, mostly of one size.
// Made anew for each, the two buffers were zero-filled (a megabyte at
// 800x600) only to be overwritten, and libdeflate's compressor, some
// hundreds of kilobytes of tables, allocated again. A compression does not
// depend on the ones before it, so the bytes are the same.
struct SPaletteEncoder {
    CByteBuffer rows; // palette indices, each row led by its filter byte
    CByteBuffer z;    // the deflated rows
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> pCompressor{
        nullptr, libdeflate_free_compressor};

    static SPaletteEncoder& OfThisThread() {
        thread_local SPaletteEncoder s_encoder;
        return s_encoder;
    }
};

// The image as palette indices into pRows, each row led by its filter byte
// (0, none), and the palette; false when it has more than 256 colours.
// Neighbouring pixels are mostly equal, so the last colour is remembered;
// the others are found in a small open-addressed table.
bool Palettize(const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride, unsigned char* pRows,
               std::vector<std::uint32_t>& palette) {
    constexpr std::uint32_t TABLE = 1024; // four times the most colours: short probes
    std::uint32_t keys[TABLE];
    short values[TABLE];
    std::fill(values, values + TABLE, static_cast<short>(-1));
    palette.clear();
    const size_t nRow = static_cast<size_t>(nWidth) + 1;
    for (int y = 0; y < nHeight; ++y) {
        const std::uint32_t* pSrc = pPixels + static_cast<size_t>(y) * nStride;
        unsigned char* pDst = pRows + static_cast<size_t>(y) * nRow;
        *pDst++ = 0;
        std::uint32_t nLast = 0xFFFFFFFFu;
        unsigned char nIndex = 0;
        for (int x = 0; x < nWidth; ++x) {
            const std::uint32_t nColor = pSrc[x] & 0xFFFFFFu;
            if (nColor != nLast) {
                nLast = nColor;
                std::uint32_t h = (nColor * 2654435761u) >> 22;
                for (;;) {
                    if (values[h] < 0) {
                        if (palette.size() == 256) return false;
                        values[h] = static_cast<short>(palette.size());
                        keys[h] = nColor;
                        palette.push_back(nColor);
                        break;
                    }
                    if (keys[h] == nColor) break;
                    h = (h + 1) & (TABLE - 1);
                }
                nIndex = static_cast<unsigned char>(values[h]);
            }
            pDst[x] = nIndex;
        }
    }
    return true;
}

bool EncodePalette(const FSink& sink, int nWidth, int nHeight, const unsigned char* pRows, size_t nRowBytes,
                   const std::vector<std::uint32_t>& palette, SPaletteEncoder& encoder) {
    if (!WriteHeader(sink, nWidth, nHeight, 3)) return false;
    std::vector<unsigned char> plte;
    plte.reserve(palette.size() * 3);
    for (std::uint32_t n : palette) {
        plte.push_back(static_cast<unsigned char>(n >> 16));
        plte.push_back(static_cast<unsigned char>(n >> 8));
        plte.push_back(static_cast<unsigned char>(n));
    }
    if (!WriteChunk(sink, "PLTE", plte.data(), plte.size())) return false;

    if (!encoder.pCompressor) {
        encoder.pCompressor.reset(libdeflate_alloc_compressor(PALETTE_LEVEL));
        if (!encoder.pCompressor) throw std::bad_alloc();
    }
    libdeflate_compressor* pCompressor = encoder.pCompressor.get();
    const size_t nBound = libdeflate_zlib_compress_bound(pCompressor, nRowBytes);
    unsigned char* pZ = encoder.z.Get(nBound);
    const size_t nZ = libdeflate_zlib_compress(pCompressor, pRows, nRowBytes, pZ, nBound);
    if (nZ == 0) return false; // cannot happen: the buffer is the bound
    return WriteData(sink, pZ, nZ) && WriteChunk(sink, "IEND", nullptr, 0);
}

bool EncodeRgb(const FSink& sink, const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride) {
    if (!WriteHeader(sink, nWidth, nHeight, 2)) return false;
    z_stream zs{};
    if (deflateInit(&zs, RGB_ZLIB_LEVEL) != Z_OK) throw std::bad_alloc();
    std::unique_ptr<z_stream, int (*)(z_stream*)> pEnd(&zs, deflateEnd);
    std::vector<unsigned char> row(static_cast<size_t>(nWidth) * 3 + 1);
    std::vector<unsigned char> out(IDAT_BYTES);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    for (int y = 0; y <= nHeight; ++y) {
        const bool bLast = y == nHeight;
        if (!bLast) {
            const std::uint32_t* pSrc = pPixels + static_cast<size_t>(y) * nStride;
            unsigned char* p = row.data();
            *p++ = 0;
            for (int x = 0; x < nWidth; ++x, p += 3) {
                p[0] = static_cast<unsigned char>(pSrc[x] >> 16);
                p[1] = static_cast<unsigned char>(pSrc[x] >> 8);
                p[2] = static_cast<unsigned char>(pSrc[x]);
            }
            zs.next_in = row.data();
            zs.avail_in = static_cast<uInt>(row.size());
        }
        for (;;) {
            const int nResult = deflate(&zs, bLast ? Z_FINISH : Z_NO_FLUSH);
            if (nResult == Z_STREAM_ERROR) return false;
            if (zs.avail_out == 0 || (bLast && nResult == Z_STREAM_END)) {
                if (!WriteData(sink, out.data(), out.size() - zs.avail_out)) return false;
                zs.next_out = out.data();
                zs.avail_out = static_cast<uInt>(out.size());
            }
            if (bLast ? nResult == Z_STREAM_END : zs.avail_in == 0) break;
        }
    }
    return WriteChunk(sink, "IEND", nullptr, 0);
}

bool Encode(const FSink& sink, const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride) {
    if (nWidth < 1 || nHeight < 1) return false;
    SPaletteEncoder& encoder = SPaletteEncoder::OfThisThread();
    // Whatever happens, buffers beyond the kept size go back.
    struct STrim {
        SPaletteEncoder& encoder;
        ~STrim() {
            encoder.rows.Trim();
            encoder.z.Trim();
        }
    } const trim{encoder};
    const size_t nRowBytes = (static_cast<size_t>(nWidth) + 1) * static_cast<size_t>(nHeight);
    unsigned char* pRows = encoder.rows.Get(nRowBytes);
    std::vector<std::uint32_t> palette;
    if (Palettize(pPixels, nWidth, nHeight, nStride, pRows, palette))
        return EncodePalette(sink, nWidth, nHeight, pRows, nRowBytes, palette, encoder);
    encoder.rows.Trim();
    return EncodeRgb(sink, pPixels, nWidth, nHeight, nStride);
}

} // namespace

bool WritePng(COutputFile& out, const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride) {
    const bool bOk = Encode([&out](const void* p, size_t n) { return out.Write(p, n); }, pPixels, nWidth,
                            nHeight, nStride);
    if (!bOk && !out.IsFailed()) out.Fail("the PNG encoder failed");
    return bOk;
}

bool EncodePng(std::string& strPng, const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride) {
    strPng.clear();
    return Encode(
        [&strPng](const void* p, size_t n) {
            strPng.append(static_cast<const char*>(p), n);
            return true;
        },
        pPixels, nWidth, nHeight, nStride);
}
