// The GDAL part of `tesk convert`, in a module of its own
// (libtesk_convert.so) that the program opens only when a conversion runs:
// loading GDAL and what it pulls in costs more than the rest of a start-up,
// and the window, `tesk info` and `tesk render` never need it.
//
// The module holds the GDAL support (ConvertGdal), the grid writer
// (ConvertGrid) and the vector writer (ConvertVector); the command's options,
// its checks on inputs and outputs and its batches stay in the program
// (ConvertCommand.cpp) and reach the module through this interface only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CTeskDoc;

class IConverter {
public:
    virtual ~IConverter() = default;

    // The output formats in order of preference, by extension (lower case,
    // no dot). False with the reason when no GDAL driver writes one of them.
    virtual bool SetFormats(const std::vector<std::string>& exts, std::string& strWhy) = 0;
    // The extension of the first format that suits the document's kind;
    // empty, with the reason, when none does.
    virtual std::string ChooseFormat(const CTeskDoc& doc, std::string& strWhy) const = 0;
    // Writes the document into strOut in the format of strExt (one of those
    // set), through the output writer; the document is the converter's from
    // then on. strInput names the sheet (a GeoJSON layer is named after it).
    // Safe to call from several threads at once.
    virtual bool Convert(std::unique_ptr<CTeskDoc> pDoc, const std::string& strInput,
                         const std::string& strExt, const std::string& strOut, std::string& strWhy,
                         std::string& strLog) const = 0;
};

// Raised whenever the interface above changes, so that a stale module is
// refused rather than called wrongly.
constexpr int TESK_CONVERTER_VERSION = 2;
constexpr const char* TESK_CONVERTER_ENTRY = "TeskCreateConverter";
constexpr const char* TESK_CONVERTER_MODULE = "libtesk_convert.so";
// The module's one exported function: a new converter (GDAL registered), or
// null when nVersion is not the module's.
using FCreateConverter = IConverter* (*)(int nVersion);

// Opens the module, from the program's own folder (the build tree) or the
// installed library folder beside it, and makes a converter. Null with the
// reason when the module is missing or stale. The module itself stays
// loaded to the end of the run.
std::unique_ptr<IConverter> LoadConverter(std::string& strWhy);
