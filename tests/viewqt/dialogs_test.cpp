// The settings dialogs without a human: the map settings of each kind of
// sheet, the exchange of numbers with its messages, the colour dialog and
// the colour chooser.
#include "ColorChooser.h"
#include "ColorDlg.h"
#include "DataExchange.h"
#include "MapSettingsDlg.h"
#include "MessageBox.h"
#include "QtModalDialog.h"
#include "QtTestEnvironment.h"
#include "SettingsDialogs.h"
#include "TeskViewCore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Decodes the literal as UTF-8, so that the Japanese captions, labels and messages below compare
// equal to the QString texts the widgets and the message hook deliver.
QString U(const char* psz) {
    return QString::fromUtf8(psz);
}

// The reference that FormatDouble is held to. Fifteen significant digits need at most about 22
// characters, as in -1.79769313486232e+308, so 64 bytes hold any finite double. snprintf takes its
// decimal point from LC_NUMERIC, so a test that changes that locale has to put it back before
// another one compares through here.
std::string PrintfG15(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", 15, d);
    return buf;
}

// A document of one kind and the settings store its views read.
struct SSheet {
    // NewView hands this one document and the one store below to each view it makes. The tests
    // declare the sheet before its views, so the views are destroyed first; keep that order when
    // adding a test.
    std::unique_ptr<CTeskDoc> pDoc = std::make_unique<CTeskDoc>();
    CMemorySettingsStore store;
    // Sets only the kind and opens no file. That is enough here, because the tests below show the
    // settings command choosing its dialog by the kind of the document.
    explicit SSheet(MapFileType nType) { pDoc->m_nFileType = nType; }
    std::unique_ptr<CTeskViewCore> NewView() { return std::make_unique<CTeskViewCore>(*pDoc, store); }
};

// A snapshot by value: std::tuple copies the scalars, and the two layer arrays are copied into
// vectors, because raw arrays would neither be copied nor compared as tuple members. A view can be
// passed where ViewSettings is expected. A setting that is not listed here escapes the
// before-and-after comparisons, so a new one has to be added.
auto Fields(const ViewSettings& v) {
    return std::tuple(v.m_nViewType, v.m_crBack, v.m_crFore, v.m_dHeightMin, v.m_dHeightMax, v.m_dContourMin,
                      v.m_dContourMax, v.m_dContourStep, v.m_dAngleX, v.m_dAngleY, v.m_dAngleZ, v.m_dScale,
                      v.m_dZoom3D, v.m_bBoundaryBox,
                      std::vector<int>(v.m_bBoundaryLayer, v.m_bBoundaryLayer + 7),
                      std::vector<int>(v.m_bSheetLayer, v.m_bSheetLayer + 23));
}

// Gives null when the dialog has no such control or when the control is not a line edit. Most
// callers use the result at once, so the id must name an edit of exactly the dialog passed in.
QLineEdit* Edit(CTeskDialog& dlg, int nID) {
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(nID));
}
QCheckBox* Check(CTeskDialog& dlg, int nID) {
    return qobject_cast<QCheckBox*>(dlg.GetDlgItem(nID));
}

// Records the exchange's messages instead of showing them.
class DialogTest : public ::testing::Test {
protected:
    // s_messages is static and outlives each test, so it is emptied before the hook goes in. The
    // hook's lambda captures nothing and reaches the list just because it is static. The hook that
    // was there before is kept for TearDown.
    void SetUp() override {
        s_messages.clear();
        m_oldHook =
            SetMessageBoxHook([](QWidget*, const QString& strText) { s_messages.push_back(strText); });
    }
    // Runs after a fatal assertion as well, so no hook leaks into the next test. The colour tests
    // install ChooseHook; left in place it would answer for the real chooser that
    // ChooserPresetsAndSharedCustomColours wants to run modally.
    void TearDown() override {
        SetMessageBoxHook(m_oldHook);
        CColorChooser::s_pfnTestHook = nullptr;
    }
    static inline std::vector<QString> s_messages;
    MessageBoxHook m_oldHook;
};

// The limits named in the text are themselves accepted: 360 passes in RangesAndNumbersOnOk and
// 360.5 is refused.
const QString kAngleRange = U("0 から 360 までの数字を入力してください。");
// The numbers are written as %.15g writes them: 1e-6 has an exponent below -4 and becomes 1e-06,
// while 1e6 stays in plain digits as 1000000. The comparison is exact, so another number format in
// the message would fail here.
const QString kScaleRange = U("1e-06 から 1000000 までの数字を入力してください。");
// The same text covers an empty field, letters, "nan" and the rejected "-0"; the tests expect no
// separate message for each cause.
const QString kNotANumber = U("数字を入力してください。");

} // namespace

// ---------------------------------------------------------------------------
// Numbers as text

TEST(DataExchangeText, ParsesCompleteDecimalNumbersOnly) {
    // Overflow counts as a number and yields infinity. It is then up to a range check to refuse
    // it: "1e400" typed as an angle brings the range message, not the one about numbers.
    const double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* pszText;
        bool bNumber;
        double dValue;
    } cases[] = {
        {"22.5", true, 22.5},
        {"  -1\t", true, -1},
        {"+5", true, 5},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"1e3", true, 1000},
        {"2E-2", true, 0.02},
        {"0", true, 0},
        {" 0.0 ", true, 0},
        {"00", true, 0},
        {"1e400", true, kInf},
        {"-1e400", true, -kInf},
        // Read as zero without starting with the digit 0.
        {"-0", false, 0},
        {"+0", false, 0},
        {".0", false, 0},
        {"1e-400", false, 0},
        // Not one complete decimal number.
        {"", false, 0},
        {"  ", false, 0},
        {"abc", false, 0},
        {"12abc", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1 2", false, 0},
        {"1,5", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"0x10", false, 0},
        {"- 5", false, 0},
        {"１２", false, 0},
        {"5\n", false, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case parses to. When a text is refused, finding it unchanged
        // proves that ParseDouble leaves its output alone on failure.
        double d = -12345.0;
        EXPECT_EQ(ParseDouble(c.pszText, d), c.bNumber) << '"' << c.pszText << '"';
        if (c.bNumber)
            EXPECT_EQ(d, c.dValue) << '"' << c.pszText << '"';
        else
            EXPECT_EQ(d, -12345.0) << '"' << c.pszText << '"';
    }
}

// The values cover both notations, rounding and the ends of the double range: 1.0 / 3 must give
// 0.333333333333333, and 123456789012345678.0 must give 1.23456789012346e+17. Fifteen digits do
// not reproduce every double, so a value shown and read back may differ in its last bits.
TEST(DataExchangeText, FormatsLikePrintfG15) {
    for (double d :
         {22.5, 0.02, 4000.0, 0.0, -1.0, 1e-6, 1e6, 1.0 / 3, 123456789012345678.0, DBL_MAX, 5e-324})
        EXPECT_EQ(FormatDouble(d), PrintfG15(d)) << d;
}

// ---------------------------------------------------------------------------
// The map settings command

TEST_F(DialogTest, ContourStepEnteredInOneViewChangesOnlyThatView) {
    SSheet sheet(FT_GRID200);
    auto pView1 = sheet.NewView();
    auto pView2 = sheet.NewView();
    const auto before = Fields(*pView1);

    // Filled inside the callback and checked after the dialog has closed, so they have to be
    // declared out here.
    QString strShownStep, strShownAngle, strShownScale;
    // The callback is armed before the dialog is run, because RunMapSettingsDialog returns only
    // when the modal dialog has closed; nothing after that call could operate the dialog any more.
    WhenModal([&](QDialog* pDlg) {
        auto* pGrid = dynamic_cast<CGridSettingsDlg*>(pDlg);
        ASSERT_NE(pGrid, nullptr);
        strShownStep = Edit(*pGrid, CGridSettingsDlg::IDC_CONTOUR_STEP)->text();
        strShownAngle = Edit(*pGrid, CGridSettingsDlg::IDC_ANGLE_X)->text();
        strShownScale = Edit(*pGrid, CGridSettingsDlg::IDC_SCALE)->text();
        Edit(*pGrid, CGridSettingsDlg::IDC_CONTOUR_STEP)->setText("50");
        EXPECT_TRUE(pGrid->OnOK());
    });
    EXPECT_TRUE(RunMapSettingsDialog(nullptr, *pView1));

    EXPECT_EQ(strShownStep, "0");
    EXPECT_EQ(strShownAngle, "22.5");
    EXPECT_EQ(strShownScale, "0.02");
    EXPECT_EQ(pView1->m_dContourStep, 50.0);
    // Puts the one intended change back to its default, so that a single comparison with the
    // snapshot covers all other fields.
    pView1->m_dContourStep = 0.0;
    EXPECT_EQ(Fields(*pView1), before); // nothing else moved
    // Both views share the document and the settings store, so this would notice a step written
    // through to something shared.
    EXPECT_EQ(Fields(*pView2), before);
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(DialogTest, EachKindOpensItsDialogWithTheDefaultTicks) {
    struct SBox {
        int nID;
        const char* pszLabel;
        bool bTicked;
    };
    // The position in this table is also the layer index as far as
    // CheckBoxesReachTheirLayerIndices checks it: clearing 1003 clears element 0, and ticking 1009
    // sets element 6.
    const std::vector<SBox> boundary = {
        {1003, "都府県界", true},
        {1004, "都市および特別区界", true},
        {1005, "町村および特別区界", true},
        {1006, "湖沼の水涯線", true},
        {1007, "海岸線", true},
        {1008, "図郭線", true},
        {1009, "市町村名", false},
    };
    // Fourteen boxes start ticked and nine unticked. The ids do not run in sequence, but the
    // position in the table agrees with the layer indices tested further down: 1010 stands at 7,
    // 1024 at 10 and 1033 at 22.
    const std::vector<SBox> sheet10000 = {
        {1017, "都道府県", true},
        {1018, "群市・特別区", true},
        {1019, "指定都市の区・町村", true},
        {1020, "町（丁）・大字", true},
        {1021, "丁目・字", true},
        {1022, "一般道路（地上）", true},
        {1023, "一般道路（地下）", true},
        {1010, "有料道路（地上）", true},
        {1011, "有料道路（地下）", true},
        {1012, "本線（地上）", true},
        {1024, "本線（地下）", true},
        {1014, "駅（地上）", true},
        {1015, "駅（地下）", true},
        {1016, "水涯線", true},
        {1025, "市・特別区", false},
        {1026, "区・町・村", false},
        {1027, "居住地名", false},
        {1028, "水部名", false},
        {1029, "道路名・通り名", false},
        {1030, "鉄道名", false},
        {1031, "駅名", false},
        {1032, "指示点又は副記号あり", false},
        {1033, "指示点，副記号共になし", false},
    };
    // Ids are unique within one dialog, not across them: 1010 is a tick box here and a road layer
    // in the 1:10000 dialog.
    const std::vector<SBox> grid = {{1010, "Boundary Box", true}};
    const struct {
        MapFileType nType;
        const char* pszCaption;
        const std::vector<SBox>* pBoxes;
    } kinds[] = {
        {FT_GRID200, "Mem & Sem & Tem", &grid},          {FT_GRID320, "Mem & Sem & Tem", &grid},
        {FT_GRID80, "Mem & Sem & Tem", &grid},           {FT_BOUNDARY, "Mby", &boundary},
        {FT_SHEET10000, "Rst 10000・総合", &sheet10000}, {FT_DEM, "Mem & Sem & Tem", &grid},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.pszCaption);
        SSheet sheet(k.nType);
        auto pView = sheet.NewView();
        const auto before = Fields(*pView);
        int nBoxes = 0;
        WhenModal([&](QDialog* pDlg) {
            auto* pTesk = dynamic_cast<CTeskDialog*>(pDlg);
            ASSERT_NE(pTesk, nullptr);
            EXPECT_EQ(pTesk->windowTitle(), U(k.pszCaption));
            for (const SBox& b : *k.pBoxes) {
                QCheckBox* pBox = Check(*pTesk, b.nID);
                ASSERT_NE(pBox, nullptr) << b.nID;
                EXPECT_EQ(pBox->text(), U(b.pszLabel)) << b.nID;
                EXPECT_EQ(pBox->isChecked(), b.bTicked) << b.nID;
            }
            // The table is checked entry by entry above; counting all tick boxes of the dialog as
            // well catches one that the table does not know.
            nBoxes = static_cast<int>(pTesk->findChildren<QCheckBox*>().size());
            // Of the three settings dialogs the grid one has the view type list, so the cast also
            // decides whether these checks apply to the current kind.
            if (auto* pGrid = dynamic_cast<CGridSettingsDlg*>(pTesk)) {
                auto* pList = qobject_cast<QComboBox*>(pGrid->GetDlgItem(CGridSettingsDlg::IDC_VIEW_TYPE));
                ASSERT_NE(pList, nullptr);
                EXPECT_EQ(pList->currentIndex(), 0);
                ASSERT_EQ(pList->count(), 7);
                EXPECT_EQ(pList->itemText(0), "Full color");
                EXPECT_EQ(pList->itemText(6), "Shading");
            }
            pDlg->reject(); // Escape
        });
        EXPECT_FALSE(RunMapSettingsDialog(nullptr, *pView));
        EXPECT_EQ(nBoxes, static_cast<int>(k.pBoxes->size()));
        EXPECT_EQ(Fields(*pView), before);
    }
}

TEST_F(DialogTest, ContourStepsBeyondTheLevelLimitAreRefusedOnOk) {
    // The same limit as `tesk render --contour`: every step a user would
    // choose passes, a step that would hold every paint does not.
    const struct {
        // Both ends of the range count as levels: 4000 / 0.1 is 40,000 steps and so 40,001 levels.
        // For 1e308 over 1e-308 the quotient itself overflows a double, so the limit also has to
        // hold for a count that is infinite or cannot be converted to an integer.
        const char *pszMin, *pszMax, *pszStep;
        bool bAccepted;
    } cases[] = {
        {"0", "4000", "0.1", true},      // 40,001 levels, drawn as ever
        {"0", "4999.9", "0.1", true},    // 50,000: the limit itself
        {"0", "5000", "0.1", false},     // 50,001
        {"0", "10000", "0.0001", false}, // 10^8
        {"0", "1e308", "1e-308", false}, // beyond any count
        {"4000", "0", "0.0001", true},   // an empty range draws nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszMin) + "," + c.pszMax + "," + c.pszStep);
        s_messages.clear();
        SSheet sheet(FT_GRID200);
        auto pView = sheet.NewView();
        const auto before = Fields(*pView);
        bool bClosedByOk = false;
        WhenModal([&](QDialog* pDlg) {
            auto* pGrid = dynamic_cast<CGridSettingsDlg*>(pDlg);
            ASSERT_NE(pGrid, nullptr);
            Edit(*pGrid, CGridSettingsDlg::IDC_CONTOUR_MIN)->setText(c.pszMin);
            Edit(*pGrid, CGridSettingsDlg::IDC_CONTOUR_MAX)->setText(c.pszMax);
            Edit(*pGrid, CGridSettingsDlg::IDC_CONTOUR_STEP)->setText(c.pszStep);
            pGrid->OnOK();
            // Read while the dialog still exists. It tells a dialog closed by OK from one that was
            // refused and stayed open, and is compared with the return value of the command
            // afterwards.
            bClosedByOk = pGrid->result() == QDialog::Accepted;
            if (!bClosedByOk) {
                // The step keeps the focus, its text selected, to be corrected.
                QLineEdit* pStep = Edit(*pGrid, CGridSettingsDlg::IDC_CONTOUR_STEP);
                EXPECT_EQ(pGrid->focusWidget(), pStep);
                EXPECT_EQ(pStep->selectedText(), pStep->text());
                // A refused OK leaves the modal loop running, so the dialog has to be cancelled
                // here for RunMapSettingsDialog to return, with false.
                pDlg->reject();
            }
        });
        EXPECT_EQ(RunMapSettingsDialog(nullptr, *pView), c.bAccepted);
        EXPECT_EQ(bClosedByOk, c.bAccepted);
        if (c.bAccepted) {
            EXPECT_TRUE(s_messages.empty());
        } else {
            ASSERT_EQ(s_messages.size(), 1u);
            // Only the limit is looked for in the text, so the wording of the message may change
            // as long as it still names 50000.
            EXPECT_NE(s_messages[0].indexOf(QStringLiteral("50000")), -1) << s_messages[0].toStdString();
            EXPECT_EQ(Fields(*pView), before);
        }
    }
}

TEST_F(DialogTest, CheckBoxesReachTheirLayerIndices) {
    // The index order of the 1:10000 layers is not the control order.
    SSheet sheet(FT_SHEET10000);
    auto pView = sheet.NewView();
    WhenModal([&](QDialog* pDlg) {
        auto* pSheet = dynamic_cast<CSheetSettingsDlg*>(pDlg);
        ASSERT_NE(pSheet, nullptr);
        Check(*pSheet, 1024)->setChecked(false); // 本線（地下）, index 10
        Check(*pSheet, 1033)->setChecked(true);  // 指示点，副記号共になし, index 22
        Check(*pSheet, 1010)->setChecked(false); // 有料道路（地上）, index 7
        pSheet->OnOK();
    });
    ASSERT_TRUE(RunMapSettingsDialog(nullptr, *pView));
    for (int i = 0; i < SHEET_LAYERS; ++i) {
        // The default is 1 for indices 0 to 13 and 0 from 14 on; the three clicks override it.
        // Index 13 therefore stays 1 and 14 stays 0, while 7 and 10 become 0 and 22 becomes 1.
        const int nExpected = (i == 10 || i == 7) ? 0 : (i == 22 ? 1 : (i < 14 ? 1 : 0));
        EXPECT_EQ(pView->m_bSheetLayer[i], nExpected) << i;
    }

    SSheet boundary(FT_BOUNDARY);
    auto pBoundaryView = boundary.NewView();
    WhenModal([&](QDialog* pDlg) {
        auto* pDlgB = dynamic_cast<CBoundarySettingsDlg*>(pDlg);
        ASSERT_NE(pDlgB, nullptr);
        Check(*pDlgB, 1009)->setChecked(true);
        Check(*pDlgB, 1003)->setChecked(false);
        pDlgB->OnOK();
    });
    ASSERT_TRUE(RunMapSettingsDialog(nullptr, *pBoundaryView));
    // Control 1003 was cleared and 1009 ticked, the first and the last box; the five between keep
    // their default tick.
    const int expected[BOUNDARY_LAYERS] = {0, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < BOUNDARY_LAYERS; ++i)
        EXPECT_EQ(pBoundaryView->m_bBoundaryLayer[i], expected[i]) << i;
}

TEST_F(DialogTest, UnknownKindOpensNothing) {
    // One value the program names as unknown, the one right after FT_DEM, and one far outside. The
    // cast gives the list a single element type, since FT_DEM + 1 is already an int.
    for (int nType : {static_cast<int>(FT_UNKNOWN), FT_DEM + 1, 100}) {
        SSheet sheet(static_cast<MapFileType>(nType));
        auto pView = sheet.NewView();
        const auto before = Fields(*pView);
        bool bShown = false;
        // The callback gets a null pointer when no modal dialog is open. It holds bShown by
        // reference, so it must have run before this iteration ends; that is why events are
        // processed below before the flag is checked.
        WhenModal([&](QDialog* pDlg) { bShown = pDlg != nullptr; });
        EXPECT_FALSE(RunMapSettingsDialog(nullptr, *pView));
        QCoreApplication::processEvents(); // the timer fires here when nothing ran modally
        EXPECT_FALSE(bShown) << nType;
        EXPECT_EQ(Fields(*pView), before);
    }
}

// ---------------------------------------------------------------------------
// The exchange of dialog 130

class GridDialogTest : public DialogTest {
protected:
    // The base class goes first so that the message hook is in place. LoadFrom fills the members
    // and OnInitDialog then brings them into the controls, so the two calls have to keep this
    // order. The dialog is driven directly, without a modal loop.
    void SetUp() override {
        DialogTest::SetUp();
        m_dlg.LoadFrom(ViewSettings{});
        m_dlg.OnInitDialog();
        m_dlg.show(); // the refused edit can take the focus
    }
    QLineEdit* E(int nID) { return Edit(m_dlg, nID); }
    CGridSettingsDlg m_dlg;
};

TEST_F(GridDialogTest, RangesAndNumbersOnOk) {
    const struct {
        int nID;
        const char* pszText;
        const QString* pMessage; // nullptr: accepted
    } cases[] = {
        {CGridSettingsDlg::IDC_ANGLE_X, "360", nullptr},
        {CGridSettingsDlg::IDC_ANGLE_X, "360.5", &kAngleRange},
        {CGridSettingsDlg::IDC_ANGLE_Y, "-1", &kAngleRange},
        {CGridSettingsDlg::IDC_ANGLE_Z, "0", nullptr},
        {CGridSettingsDlg::IDC_ANGLE_Z, "1e400", &kAngleRange},
        {CGridSettingsDlg::IDC_SCALE, "0", &kScaleRange},
        {CGridSettingsDlg::IDC_SCALE, "1e-6", nullptr},
        {CGridSettingsDlg::IDC_SCALE, "1e-7", &kScaleRange},
        {CGridSettingsDlg::IDC_SCALE, "1000000", nullptr},
        {CGridSettingsDlg::IDC_SCALE, "1000000.5", &kScaleRange},
        {CGridSettingsDlg::IDC_HEIGHT_MIN, "abc", &kNotANumber},
        {CGridSettingsDlg::IDC_HEIGHT_MAX, "", &kNotANumber},
        {CGridSettingsDlg::IDC_CONTOUR_STEP, "-0", &kNotANumber},
        {CGridSettingsDlg::IDC_CONTOUR_STEP, "-25", nullptr}, // no check across fields
        {CGridSettingsDlg::IDC_SCALE, "nan", &kNotANumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszText);
        s_messages.clear();
        // Starts each case from the default settings. The previous case left its text in a
        // control, and a refused one such as an angle of 360.5 would make this OK fail for the
        // wrong reason.
        m_dlg.LoadFrom(ViewSettings{});
        m_dlg.OnInitDialog();
        E(c.nID)->setText(c.pszText);
        const bool bClosed = m_dlg.OnOK();
        if (!c.pMessage) {
            EXPECT_TRUE(bClosed);
            EXPECT_TRUE(s_messages.empty());
            double d = 0;
            ASSERT_TRUE(ParseDouble(c.pszText, d));
            // Maps the edited control to the member it must have reached. The last branch stands
            // for the contour step alone, so an accepted case for another field needs a branch of
            // its own.
            const double* pField = c.nID == CGridSettingsDlg::IDC_ANGLE_X   ? &m_dlg.m_dAngleX
                                   : c.nID == CGridSettingsDlg::IDC_ANGLE_Z ? &m_dlg.m_dAngleZ
                                   : c.nID == CGridSettingsDlg::IDC_SCALE   ? &m_dlg.m_dScale
                                                                            : &m_dlg.m_dContourStep;
            EXPECT_EQ(*pField, d);
            // The accepted OK closed the dialog. The next case may be a refused one, which expects
            // the dialog visible and the focus in the edit.
            m_dlg.show();
        } else {
            EXPECT_FALSE(bClosed);
            EXPECT_TRUE(m_dlg.isVisible()); // stays open
            ASSERT_EQ(s_messages.size(), 1u);
            EXPECT_EQ(s_messages[0], *c.pMessage);
            EXPECT_EQ(m_dlg.focusWidget(), E(c.nID));
            EXPECT_EQ(E(c.nID)->selectedText(), E(c.nID)->text());
        }
    }
}

TEST_F(GridDialogTest, ExchangeStopsAtTheFirstFailure) {
    // The edits lie on both sides of the field that fails. The step and the minimum height are
    // exchanged before angle X; angle Y, the scale and the tick box come after it. The "x" in
    // angle Y must therefore bring no message.
    E(CGridSettingsDlg::IDC_HEIGHT_MIN)->setText("5");
    E(CGridSettingsDlg::IDC_CONTOUR_STEP)->setText("7");
    E(CGridSettingsDlg::IDC_ANGLE_X)->setText("400");
    E(CGridSettingsDlg::IDC_ANGLE_Y)->setText("x");
    E(CGridSettingsDlg::IDC_SCALE)->setText("3");
    Check(m_dlg, CGridSettingsDlg::IDC_BOUNDARY_BOX)->setChecked(false);

    EXPECT_FALSE(m_dlg.OnOK());
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0], kAngleRange);
    EXPECT_EQ(m_dlg.focusWidget(), E(CGridSettingsDlg::IDC_ANGLE_X));
    // Fields before the failure were read, those after it were not.
    EXPECT_EQ(m_dlg.m_dHeightMin, 5.0);
    EXPECT_EQ(m_dlg.m_dContourStep, 7.0);
    // These are still the defaults from LoadFrom: 45 rather than an error for "x", 0.02 rather
    // than 3, and a box that is still on although its control was cleared.
    EXPECT_EQ(m_dlg.m_dAngleY, 45.0);
    EXPECT_EQ(m_dlg.m_dScale, 0.02);
    EXPECT_EQ(m_dlg.m_bBoundaryBox, 1);

    // A text that is not a number stops it before any range check.
    s_messages.clear();
    // The 400 is still in the angle field, but the maximum height is exchanged earlier, so its
    // message is the only one.
    E(CGridSettingsDlg::IDC_HEIGHT_MAX)->setText("4000m");
    EXPECT_FALSE(m_dlg.OnOK());
    EXPECT_EQ(s_messages, std::vector<QString>{kNotANumber});
    EXPECT_EQ(m_dlg.focusWidget(), E(CGridSettingsDlg::IDC_HEIGHT_MAX));
}

TEST_F(GridDialogTest, NumbersIgnoreTheUserLocale) {
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer refers to.
    const std::string strOldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    const QLocale oldDefault;
    bool bGerman = false;
    // Locale names differ between systems. setlocale returns null for one it does not know and
    // changes nothing, so the first name that works is used; with none, the C half of the test
    // runs under the old locale.
    for (const char* pszName : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"})
        if (std::setlocale(LC_NUMERIC, pszName)) {
            bGerman = true;
            break;
        }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    if (!bGerman) std::printf("(no German C locale here; only Qt's default locale is German)\n");

    ViewSettings vs;
    vs.m_dAngleX = 12.5;
    m_dlg.LoadFrom(vs);
    m_dlg.OnInitDialog();
    const QString strShown = E(CGridSettingsDlg::IDC_ANGLE_X)->text();
    E(CGridSettingsDlg::IDC_HEIGHT_MIN)->setText("12.5");
    // The results are kept in locals and checked after both locales have been restored, so no
    // assertion can leave the test while the process still runs in German.
    const bool bPoint = m_dlg.OnOK();
    const double dRead = m_dlg.m_dHeightMin;
    m_dlg.show();
    // The comma is the decimal sign of the German locale, and the text still has to be refused,
    // just as "12.5" has to be accepted.
    E(CGridSettingsDlg::IDC_HEIGHT_MIN)->setText("12,5");
    const bool bComma = m_dlg.OnOK();

    std::setlocale(LC_NUMERIC, strOldNumeric.c_str());
    QLocale::setDefault(oldDefault);
    EXPECT_EQ(strShown, "12.5");
    EXPECT_TRUE(bPoint);
    EXPECT_EQ(dRead, 12.5);
    EXPECT_FALSE(bComma);
}

TEST_F(DialogTest, ValuePushedOutOfRangeIsShownAndRefusedUntilCorrected) {
    SSheet sheet(FT_GRID200);
    auto pView = sheet.NewView();
    pView->m_nViewType = VT_WIREFRAME;
    // The key enlarges the scale step by step, and the view sets no limit at the dialog's maximum
    // of 1,000,000. The assertion below makes sure that 2000 presses really went past it, as the
    // rest of the test depends on that.
    for (int i = 0; i < 2000; ++i)
        pView->OnChar('*');
    ASSERT_GT(pView->m_dScale, 1e6);
    const double dPushed = pView->m_dScale;

    // Cancel keeps it.
    WhenModal([&](QDialog* pDlg) {
        auto* pGrid = dynamic_cast<CGridSettingsDlg*>(pDlg);
        ASSERT_NE(pGrid, nullptr);
        EXPECT_EQ(Edit(*pGrid, CGridSettingsDlg::IDC_SCALE)->text().toStdString(), PrintfG15(dPushed));
        // OK reads all fields again, so the untouched scale is refused each time. Two attempts
        // must give two messages, and neither may change the value or close the dialog.
        EXPECT_FALSE(pGrid->OnOK());
        EXPECT_FALSE(pGrid->OnOK());
        pGrid->reject();
    });
    EXPECT_FALSE(RunMapSettingsDialog(nullptr, *pView));
    EXPECT_EQ(pView->m_dScale, dPushed);
    EXPECT_EQ(s_messages, (std::vector<QString>{kScaleRange, kScaleRange}));

    // Corrected, OK goes through.
    s_messages.clear();
    WhenModal([&](QDialog* pDlg) {
        auto* pGrid = dynamic_cast<CGridSettingsDlg*>(pDlg);
        ASSERT_NE(pGrid, nullptr);
        EXPECT_FALSE(pGrid->OnOK());
        Edit(*pGrid, CGridSettingsDlg::IDC_SCALE)->setText("0.5");
        EXPECT_TRUE(pGrid->OnOK());
    });
    EXPECT_TRUE(RunMapSettingsDialog(nullptr, *pView));
    EXPECT_EQ(pView->m_dScale, 0.5);
    EXPECT_EQ(pView->m_nViewType, VT_WIREFRAME);
    EXPECT_EQ(s_messages, std::vector<QString>{kScaleRange});
}

TEST_F(DialogTest, CancelAfterEditingChangesNothing) {
    SSheet sheet(FT_GRID80);
    auto pView = sheet.NewView();
    const auto before = Fields(*pView);
    WhenModal([&](QDialog* pDlg) {
        auto* pGrid = dynamic_cast<CGridSettingsDlg*>(pDlg);
        ASSERT_NE(pGrid, nullptr);
        // Relies on the ids from IDC_HEIGHT_MIN to IDC_SCALE being consecutive and all naming line
        // edits; an id of another kind of control in between would make Edit return null.
        for (int nID = CGridSettingsDlg::IDC_HEIGHT_MIN; nID <= CGridSettingsDlg::IDC_SCALE; ++nID)
            Edit(*pGrid, nID)->setText("7");
        qobject_cast<QComboBox*>(pGrid->GetDlgItem(CGridSettingsDlg::IDC_VIEW_TYPE))->setCurrentIndex(6);
        Check(*pGrid, CGridSettingsDlg::IDC_BOUNDARY_BOX)->setChecked(false);
        EXPECT_TRUE(pGrid->UpdateData(true)); // even the dialog's own copies
        pGrid->reject();
    });
    EXPECT_FALSE(RunMapSettingsDialog(nullptr, *pView));
    EXPECT_EQ(Fields(*pView), before);
}

// ---------------------------------------------------------------------------
// Layout

TEST_F(DialogTest, DialogsAreSizedInDialogUnitsAndTheirTextsFit) {
    CGridSettingsDlg grid;
    CBoundarySettingsDlg boundary;
    CSheetSettingsDlg sheet;
    CColorDlg color;
    const struct {
        CTeskDialog* pDlg;
        int cx, cy;
        const char* pszFamily;
    } dialogs[] = {
        {&grid, 174, 265, "IPAPGothic"},
        {&boundary, 174, 169, "IPAPGothic"},
        {&sheet, 319, 205, "IPAPGothic"},
        {&color, 219, 71, "IPAPMincho"},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.pDlg->windowTitle().toStdString());
        // The sizes in the table are dialog units, which scale with the dialog's font.
        // MapDialogRect turns them into pixels with the same base units the dialog uses, so the
        // check holds for whatever face is installed.
        EXPECT_EQ(d.pDlg->size(), d.pDlg->MapDialogRect(0, 0, d.cx, d.cy).size());
        const QRect client = d.pDlg->rect();
        // Only direct children, because geometry() is relative to the parent widget and could not
        // be compared with the client area for deeper ones.
        for (QWidget* p : d.pDlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_TRUE(client.contains(p->geometry())) << p->metaObject()->className();
        // The OK button is the top right one.
        const QWidget* pOk = d.pDlg->GetDlgItem(IDOK);
        ASSERT_NE(pOk, nullptr);
        // Allows a margin of 8 horizontal dialog units, each a quarter of the base unit, and one
        // pixel for rounding. With a base unit of 6 the gap has to be below 8 * 6 / 4 + 1 = 13
        // pixels.
        EXPECT_LT(client.right() - pOk->geometry().right(), 8 * d.pDlg->GetBaseUnitX() / 4 + 1);
        // QFontInfo names the face actually found, not the one asked for. Text widths are only
        // meaningful with the intended face, so the size checks above still run for others and the
        // label checks are left out.
        if (QFontInfo(d.pDlg->font()).family() != d.pszFamily) continue; // another stand-in face
        for (QCheckBox* p : d.pDlg->findChildren<QCheckBox*>())
            EXPECT_LE(p->sizeHint().width(), p->width()) << p->text().toStdString();
        for (QLabel* p : d.pDlg->findChildren<QLabel*>())
            EXPECT_LE(p->sizeHint().width(), p->width()) << p->text().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Colours

namespace {

std::vector<COLORREF> g_chooserInitials;
COLORREF g_crChoose = 0;
// Stands in for the chooser in the tests that install it. It is a plain function behind a pointer
// and cannot capture, so the colour to return and the record of initial colours are globals.
// Returning true means a colour was chosen.
bool ChooseHook(COLORREF crInitial, COLORREF& crChosen) {
    g_chooserInitials.push_back(crInitial);
    crChosen = g_crChoose;
    return true;
}

// The two packings differ in byte order: COLORREF has red in the lowest byte, QRgb has blue there.
// RGB(10, 200, 30) is 0x001EC80A, and the matching QRgb is 0xFF0AC81E, so the raw numbers must not
// be compared.
QRgb Rgb(COLORREF cr) {
    return qRgb(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

} // namespace

TEST_F(DialogTest, ColorDialogKeepsChoicesOnlyWithOk) {
    CColorChooser::s_pfnTestHook = &ChooseHook;
    for (bool bOk : {true, false}) {
        SCOPED_TRACE(bOk ? "OK" : "Cancel");
        g_chooserInitials.clear();
        COLORREF crFore = RGB(0, 0, 255), crBack = RGB(255, 255, 255);
        WhenModal([&](QDialog* pDlg) {
            auto* pColor = dynamic_cast<CColorDlg*>(pDlg);
            ASSERT_NE(pColor, nullptr);
            EXPECT_EQ(pColor->windowTitle(), "Color");
            g_crChoose = RGB(10, 200, 30);
            // The background is changed by calling the handler and the foreground by clicking its
            // button, so the connection from button to handler is covered too. g_crChoose has to
            // be set before each of them.
            pColor->OnBackground();
            g_crChoose = RGB(250, 5, 60);
            qobject_cast<QAbstractButton*>(pColor->GetDlgItem(CColorDlg::IDC_FOREGROUND))->click();
            if (bOk)
                EXPECT_TRUE(pColor->OnOK());
            else
                pColor->reject();
        });
        EXPECT_EQ(RunColorDialog(nullptr, crFore, crBack), bOk);
        // Each chooser starts from the colour it changes.
        EXPECT_EQ(g_chooserInitials, (std::vector<COLORREF>{RGB(255, 255, 255), RGB(0, 0, 255)}));
        EXPECT_EQ(crBack, bOk ? RGB(10, 200, 30) : RGB(255, 255, 255));
        EXPECT_EQ(crFore, bOk ? RGB(250, 5, 60) : RGB(0, 0, 255));
    }
}

TEST_F(DialogTest, SwatchesShowABlackOutlineFilledWithTheColour) {
    CColorDlg dlg;
    dlg.m_crBack = RGB(10, 200, 30);
    dlg.m_crFore = RGB(250, 5, 60);
    dlg.OnInitDialog();
    // Painted with the dialog, from the members, and again after a choice.
    for (int nPass = 0; nPass < 2; ++nPass) {
        // grab() renders the dialog without showing it. The image may have more pixels than the
        // widget has units, hence the ratio by which the positions are multiplied below.
        const QImage shot = dlg.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        // The unary plus turns the enumerators into plain ints, so that both pairs have the same
        // type. The list is built anew in each pass and so takes the foreground colour that was
        // chosen at the end of the first one.
        for (const auto& [nID, cr] : {std::pair{+CColorDlg::IDC_BACKGROUND_COLOR, dlg.m_crBack},
                                      std::pair{+CColorDlg::IDC_FOREGROUND_COLOR, dlg.m_crFore}}) {
            auto* pSwatch = dynamic_cast<CColorSwatch*>(dlg.GetDlgItem(nID));
            ASSERT_NE(pSwatch, nullptr);
            // contentsRect() is in the swatch's own coordinates; adding its position gives
            // coordinates in the dialog, which is what was grabbed.
            const QRect inside = pSwatch->contentsRect().translated(pSwatch->pos());
            auto at = [&](QPoint pt) { return shot.pixel((QPointF(pt) * dpr).toPoint()); };
            EXPECT_EQ(at(inside.center()), Rgb(cr)) << nID;
            EXPECT_EQ(at(inside.topLeft()), qRgb(0, 0, 0)) << nID;
            EXPECT_EQ(at(inside.bottomRight()), qRgb(0, 0, 0)) << nID;
            // One pixel in from the corner the fill has already begun, so the outline is exactly
            // one pixel wide there.
            EXPECT_EQ(at(inside.topLeft() + QPoint(1, 1)), Rgb(cr)) << nID;
        }
        CColorChooser::s_pfnTestHook = &ChooseHook;
        g_crChoose = RGB(1, 2, 3);
        dlg.OnForeground();
        EXPECT_EQ(dlg.m_crFore, RGB(1, 2, 3));
    }
}

TEST_F(DialogTest, ChooserPresetsAndSharedCustomColours) {
    // Custom colours start white and are shared within the process.
    for (int i = 0; i < CColorChooser::CUSTOM_COLORS; ++i)
        EXPECT_EQ(CColorChooser::GetCustomColor(i), RGB(255, 255, 255));

    {
        // The value 0 is also RGB(0, 0, 0), so black passed as the initial colour cannot be told
        // from no preset.
        CColorChooser none(nullptr, 0); // no preset: black, nothing selected
        EXPECT_EQ(none.GetColor(), RGB(0, 0, 0));
        EXPECT_EQ(none.GetSelectedBasic(), -1);
        EXPECT_EQ(none.GetSelectedCustom(), -1);
    }
    {
        CColorChooser blue(nullptr, RGB(0, 0, 255));
        EXPECT_EQ(blue.GetColor(), RGB(0, 0, 255));
        ASSERT_GE(blue.GetSelectedBasic(), 0);
        EXPECT_EQ(CColorChooser::GetBasicColor(blue.GetSelectedBasic()), RGB(0, 0, 255));
        blue.SetColor(RGB(1, 2, 3));
        blue.OnAddCustomColor();
    }
    EXPECT_EQ(CColorChooser::GetCustomColor(0), RGB(1, 2, 3));
    {
        // A new chooser object finds the colour that the one before it added, and selects its
        // slot.
        CColorChooser again(nullptr, RGB(1, 2, 3));
        EXPECT_EQ(again.GetSelectedCustom(), 0);
    }

    // The real chooser, run modally: a basic colour and OK; then Cancel.
    COLORREF cr = RGB(9, 9, 9);
    WhenModal([](QDialog* pDlg) {
        auto* pChooser = dynamic_cast<CColorChooser*>(pDlg);
        ASSERT_NE(pChooser, nullptr);
        pChooser->SelectBasicColor(8);
        pChooser->accept();
    });
    EXPECT_TRUE(ChooseColor(nullptr, 0, cr));
    EXPECT_EQ(cr, CColorChooser::GetBasicColor(8));
    WhenModal([](QDialog* pDlg) {
        ASSERT_NE(dynamic_cast<CColorChooser*>(pDlg), nullptr);
        pDlg->reject();
    });
    // Reset so that the check below can tell an untouched output from the basic colour that the
    // accepted run stored.
    cr = RGB(9, 9, 9);
    EXPECT_FALSE(ChooseColor(nullptr, RGB(255, 0, 0), cr));
    EXPECT_EQ(cr, RGB(9, 9, 9));
    CColorChooser::SetCustomColor(0, RGB(255, 255, 255));
}
