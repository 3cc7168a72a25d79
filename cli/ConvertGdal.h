// GDAL support of `tesk convert`: the output drivers, GDAL's messages, the
// Tokyo datum, and how a driver's file reaches the disk.
#pragma once

#include "MapFile.h"

#include <memory>
#include <string>

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

// ---------------------------------------------------------------- drivers

enum class EOutput { Raster, GeoPackage, GeoJson };

struct SOutputFormat {
    EOutput nKind = EOutput::Raster;
    GDALDriver* pDriver = nullptr;
    std::string strExt; // lower case, no dot
};

// The driver for an extension, as GDAL itself advertises its drivers
// (DMD_EXTENSIONS, or DMD_EXTENSION). False with the reason when none
// writes it. Looked up on the main thread only, before any worker starts.
bool ResolveFormat(const std::string& strExt, SOutputFormat& fmt, std::string& strWhy);

// Why a format does not suit a kind of sheet; empty when it does.
std::string Mismatch(MapFileType nType, const SOutputFormat& fmt);

// ---------------------------------------------------------------- messages

// GDAL's messages during one conversion: the first failure, and the warnings
// as log lines. The handler stack is per thread, so each worker of a batch
// collects its own.
class CGdalMessages {
public:
    CGdalMessages();
    ~CGdalMessages();
    CGdalMessages(const CGdalMessages&) = delete;
    CGdalMessages& operator=(const CGdalMessages&) = delete;

    bool HasFailure() const { return !m_strFailure.empty(); }
    const std::string& GetFailure() const { return m_strFailure; }
    const std::string& GetWarnings() const { return m_strWarnings; }

private:
    static void CPL_STDCALL Handler(CPLErr eClass, CPLErrorNum, const char* pszMsg);

    std::string m_strFailure;
    std::string m_strWarnings;
};

// A GDAL setting for this thread only, restored when the scope ends; a null
// value leaves the setting alone.
class CScopedThreadConfig {
public:
    CScopedThreadConfig(const char* pszKey, const char* pszValue);
    ~CScopedThreadConfig();
    CScopedThreadConfig(const CScopedThreadConfig&) = delete;
    CScopedThreadConfig& operator=(const CScopedThreadConfig&) = delete;

private:
    const char* m_pszKey;
    bool m_bSet;
    bool m_bHadOld = false;
    std::string m_strOld;
};

struct SDatasetCloser {
    void operator()(GDALDataset* p) const { GDALClose(GDALDataset::ToHandle(p)); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, SDatasetCloser>;

// ---------------------------------------------------------------- datum

// The sheets' own datum, Tokyo (EPSG:4301), longitude first.
bool MakeTokyoDatum(OGRSpatialReference& srs, std::string& strWhy);

// ---------------------------------------------------------------- output

// A file that a GDAL driver writes. The driver writes into GDAL's memory
// file system (/vsimem), under the target's own file name, so that side
// files and names inside the file come out as they would beside the target.
// Commit then hands every file the driver made to the output writer, side
// files first and the file itself last: each is checked on its way to the
// disk and appears complete or not at all, also where a driver would not
// notice a failed write (GeoJSON) or a full disk under SQLite (GeoPackage).
class CGdalOutput {
public:
    explicit CGdalOutput(const std::string& strTarget);
    ~CGdalOutput();
    CGdalOutput(const CGdalOutput&) = delete;
    CGdalOutput& operator=(const CGdalOutput&) = delete;

    // The path to give the driver.
    const std::string& GetPath() const { return m_strPath; }
    // Call once the dataset is closed. False with the reason.
    bool Commit(std::string& strWhy);

private:
    std::string m_strTarget;
    std::string m_strDir;  // the /vsimem folder of this conversion
    std::string m_strPath; // m_strDir + the target's name
};
