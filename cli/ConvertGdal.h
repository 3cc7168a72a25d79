// GDAL support of `tesk convert`: where a driver's file is made and how it
// reaches the disk.
#pragma once

#include <string>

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
