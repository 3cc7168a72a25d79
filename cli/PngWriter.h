// PNG files of our pictures, written through the output writer.
//
// The encoder is chosen by measurement on our own pictures (bench/png_bench):
// they are drawn in a few flat colours, so a picture of at most 256 colours
// (every view type of every sample) is written with a palette, one byte per
// pixel, no row filter, and the whole image deflated at once by libdeflate.
// Against QImage::save (libpng trying every filter per row, zlib level 6)
// that takes a tenth of the time (7-10x faster at 1000x800 and 3840x2160),
// and the files are a quarter smaller in all; flat pictures with few colours
// (a colour map without contours, a boundary sheet) come out up to 1.4x
// larger, since no row filter runs. A picture of
// more colours falls back to 8-bit RGB, no filter, deflated by zlib at level
// 1 row by row, so it needs no second copy of the image.
//
// Each thread keeps the palette encoder's buffers and compressor for its
// next picture (up to 2000x2000 pixels): a batch worker writes one picture
// after another. Safe to call from any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class COutputFile;

// The pixels as the raster surface keeps them (0xXXRRGGBB, QImage's RGB32),
// nStride pixels from one row to the next. The decoded file gives back
// exactly these colours. False with the reason in out.GetError().
bool WritePng(COutputFile& out, const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride);

// The same, into memory: for the benchmark and the tests.
bool EncodePng(std::string& strPng, const std::uint32_t* pPixels, int nWidth, int nHeight, size_t nStride);
