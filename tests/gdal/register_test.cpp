// The driver registered by a program itself (the converter module, a fuzz
// target) after GDAL's own drivers: it must still come ahead of JDEM, which
// would otherwise read the grid sheets first.
#include "TeskDriver.h"

#include <cpl_conv.h>
#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <string>

namespace {

int IndexOf(const char* pszName) {
    GDALDriverManager* pManager = GetGDALDriverManager();
    for (int i = 0; i < pManager->GetDriverCount(); ++i)
        if (EQUAL(pManager->GetDriver(i)->GetDescription(), pszName)) return i;
    return -1;
}

TEST(TeskDriverRegistration, AfterGdalsOwnDriversItStillComesAheadOfJdem) {
    // No plugin from the build tree or the system: only what this program
    // registers.
    CPLSetConfigOption("GDAL_DRIVER_PATH", "disable");
    GDALAllRegister();
    ASSERT_EQ(IndexOf(TESK_DRIVER_NAME), -1);
    ASSERT_GE(IndexOf("JDEM"), 0);

    RegisterTeskDriver();
    const int nCount = GetGDALDriverManager()->GetDriverCount();
    EXPECT_GE(IndexOf(TESK_DRIVER_NAME), 0);
    EXPECT_LT(IndexOf(TESK_DRIVER_NAME), IndexOf("JDEM"));
    RegisterTeskDriver(); // a second registration changes nothing
    EXPECT_EQ(GetGDALDriverManager()->GetDriverCount(), nCount);

    const std::string strPath = std::string(TESK_SAMPLES_DIR) + "/hokkaido-634255.mem";
    GDALDataset* pDS = GDALDataset::Open(strPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    ASSERT_NE(pDS, nullptr);
    EXPECT_STREQ(pDS->GetDriver()->GetDescription(), TESK_DRIVER_NAME);
    GDALClose(GDALDataset::ToHandle(pDS));
    GDALDestroyDriverManager();
}

} // namespace
