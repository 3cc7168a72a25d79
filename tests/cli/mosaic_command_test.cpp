// Mosaics on the command line: a folder, or --mosaic FILE..., is one
// document for info, render and convert.
#include "CliTestKit.h"

#include <string>

namespace {

using namespace clitest;

class MosaicCommand : public CFolderTest {
protected:
    // Two boundary sheets side by side (the sample under the mesh east of
    // it), an 80-point grid that cannot join them, and notes.
    void SetUp() override {
        CFolderTest::SetUp();
        Copy("tokyo-bay-5339.mby", "sheets/5339.mby");
        std::string s = ReadFile(Sample("tokyo-bay-5339.mby"));
        s.replace(2, 4, "5340");
        std::ofstream(Path("sheets/5340.mby"), std::ios::binary) << s;
        Copy("hokkaido-6342.tem", "sheets/other.tem");
        std::ofstream(Path("sheets/notes.txt")) << "not a sheet\n";
    }
};

TEST_F(MosaicCommand, InfoOfAFolderListsItsSheetsAndWhatWasLeftOut) {
    const SRun r = Tesk("info sheets");
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(r.strOut,
              "kind: FT_BOUNDARY\n"
              "size: 124024\n"
              "extent: 160000 80000\n"
              "bounds: 35.33333333333333 139 35.99999999999999 141\n"
              "sheet: 5339.mby at 0 0\n"
              "sheet: 5340.mby at 80000 0\n"
              "message: notes.txt: not a sheet file\n"
              "message: other.tem: a sheet of another family (elevation grids of 80 points, the mosaic is "
              "of boundary sheets)\n");
    // The same sheets named one by one.
    const SRun r2 = Tesk("info --mosaic sheets/5340.mby sheets/5339.mby");
    ASSERT_EQ(r2.nStatus, 0) << r2.strErr;
    EXPECT_NE(r2.strOut.find("extent: 160000 80000\nbounds: 35.33333333333333 139 35.99999999999999 141\n"),
              std::string::npos)
        << r2.strOut;
    // Without --mosaic several files are a mistake, said as such.
    const SRun r3 = Tesk("info sheets/5339.mby sheets/5340.mby");
    EXPECT_EQ(r3.nStatus, 2);
    EXPECT_NE(r3.strErr.find("--mosaic"), std::string::npos) << r3.strErr;
}

TEST_F(MosaicCommand, RenderAndConvertWriteOneFileForTheWholeMosaic) {
    const SRun r = Tesk("render --mosaic sheets/5339.mby sheets/5340.mby --size 400x200 -o both.png");
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_GT(fs::file_size(Path("both.png")), 1000u);
    // A folder draws the same picture.
    const SRun r2 = Tesk("render sheets --size 400x200 -o folder.png");
    ASSERT_EQ(r2.nStatus, 0) << r2.strErr;
    EXPECT_EQ(ReadFile(Path("both.png")), ReadFile(Path("folder.png")));
    // --mosaic makes one picture, not a batch.
    EXPECT_EQ(Tesk("render --mosaic sheets/5339.mby sheets/5340.mby --outdir out").nStatus, 2);

    const SRun c = Tesk("convert --mosaic sheets/5339.mby sheets/5340.mby both.geojson");
    ASSERT_EQ(c.nStatus, 0) << c.strErr;
    const std::string strJson = ReadFile(Path("both.geojson"));
    // Lines of the east sheet lie east of 140 degrees.
    EXPECT_NE(strJson.find("[ 140.9"), std::string::npos);
    EXPECT_NE(strJson.find("[ 139.2"), std::string::npos);

    // Of sheets that do not join, the one that is left is converted as
    // itself, the other said to be left out.
    const SRun one = Tesk("convert --mosaic sheets/5339.mby sheets/other.tem one.geojson");
    ASSERT_EQ(one.nStatus, 0) << one.strErr;
    EXPECT_NE(one.strErr.find("other.tem: a sheet of another family"), std::string::npos) << one.strErr;
    const std::string strOne = ReadFile(Path("one.geojson"));
    EXPECT_NE(strOne.find("[ 139.2"), std::string::npos);
    EXPECT_EQ(strOne.find("[ 140.9"), std::string::npos);
}

} // namespace
