// `tesk render --events` against the real window: the same gestures sent to
// a CTeskView as Qt events, one at a time with the window painting between
// them, and replayed by the command, leave the same extent and fit, the same
// readout and the same pixels (band included while a drag is open).
#include "LoadReporter.h"
#include "QtTestApp.h"
#include "RunCommand.h"
#include "SettingsStore.h"
#include "TeskDoc.h"
#include "TeskView.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The same size goes to the widget and to --size, so both sides fit the sheet into equal areas.
// The scripts are written for it too: the wheel at 337,225 is the middle of 674 x 451, halves
// rounded down.
const int CLIENT_W = 674, CLIENT_H = 451;

// One script step. args holds the comma-separated parts of strArg that look like numbers, strArg
// the text itself: "wheel 300,200,-240" gives args {300, 200, -240}, while "key Left" gives no
// args and is read through strArg.
struct SEvent {
    std::string strVerb;
    std::vector<int> args;
    std::string strArg;
};

// Splits at semicolons and then takes two words from each piece, so blanks and line joins around a
// step do not matter. The arguments must be one word without blanks, as whatever follows it is
// dropped.
std::vector<SEvent> ParseScript(const std::string& strEvents) {
    std::vector<SEvent> events;
    std::stringstream all(strEvents);
    std::string strOne;
    while (std::getline(all, strOne, ';')) {
        std::stringstream one(strOne);
        SEvent ev;
        one >> ev.strVerb >> ev.strArg;
        std::stringstream nums(ev.strArg);
        std::string strNum;
        while (std::getline(nums, strNum, ','))
            if (!strNum.empty() && (std::isdigit(static_cast<unsigned char>(strNum[0])) || strNum[0] == '-'))
                ev.args.push_back(std::stoi(strNum));
        // A piece without words is kept as an event with an empty verb, which SendScript() reports
        // as a failure instead of passing over it.
        events.push_back(ev);
    }
    return events;
}

// Down is also the answer for every name not listed, so a script that uses another key needs its
// own line here first.
int QtKey(const std::string& str) {
    if (str == "Left") return Qt::Key_Left;
    if (str == "Up") return Qt::Key_Up;
    if (str == "Right") return Qt::Key_Right;
    return Qt::Key_Down;
}

// The script's events as the window gets them from Qt, each followed by the
// paint the window does before the next one arrives.
void SendScript(CTeskView& view, const std::string& strEvents) {
    // The buttons down between events. Qt sends both the button that changed and the ones held,
    // and a move has only the latter to show that it belongs to a drag.
    Qt::MouseButtons held = Qt::NoButton;
    for (const SEvent& ev : ParseScript(strEvents)) {
        // Steps without two numbers get the point 0,0; the key and char steps are like that and do
        // not use it.
        const QPoint pt = ev.args.size() >= 2 ? QPoint(ev.args[0], ev.args[1]) : QPoint();
        if (ev.strVerb == "move") {
            SendMouse(&view, QEvent::MouseMove, pt, Qt::NoButton, held);
        } else if (ev.strVerb == "press" || ev.strVerb == "mpress") {
            const Qt::MouseButton button = ev.strVerb == "press" ? Qt::LeftButton : Qt::MiddleButton;
            // The state sent with a press already includes the pressed button, as in Qt's own
            // events; a release below takes its button out before sending for the same reason.
            held |= button;
            SendMouse(&view, QEvent::MouseButtonPress, pt, button, held);
        } else if (ev.strVerb == "release" || ev.strVerb == "mrelease") {
            const Qt::MouseButton button = ev.strVerb == "release" ? Qt::LeftButton : Qt::MiddleButton;
            held &= ~button;
            SendMouse(&view, QEvent::MouseButtonRelease, pt, button, held);
        } else if (ev.strVerb == "dblclick") {
            // The button counts as held for this event alone, since held is not changed. The
            // release after it in a script clears a bit that is already clear.
            SendMouse(&view, QEvent::MouseButtonDblClick, pt, Qt::LeftButton, held | Qt::LeftButton);
        } else if (ev.strVerb == "key") {
            SendKey(&view, QtKey(ev.strArg));
        } else if (ev.strVerb == "char") {
            // With key code 0 the text is all the event has to offer, so the character path is
            // tested apart from the key codes.
            SendKey(&view, 0, QString::fromStdString(ev.strArg));
        } else if (ev.strVerb == "wheel") {
            // Only the angle delta is filled in, in Qt's eighths of a degree: 120 is one notch of
            // a common wheel. The third number is read unchecked, so a wheel step must have all
            // three.
            QWheelEvent wheel(QPointF(pt), QPointF(view.mapToGlobal(pt)), QPoint(), QPoint(0, ev.args[2]),
                              held, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(&view, &wheel);
        } else {
            ADD_FAILURE() << "no such event in the test: " << ev.strVerb;
        }
        FlushEvents();
        view.UpdateBackBuffer();
    }
}

// Returns the rest of the line after the first match of the prefix, wherever in the output that
// is. Without a newline the count is too large and substr() stops at the end. "(none)" makes a
// missing line show up as a plain mismatch.
std::string Line(const std::string& strOut, const std::string& strPrefix) {
    const size_t nPos = strOut.find(strPrefix);
    if (nPos == std::string::npos) return "(none)";
    const size_t nEnd = strOut.find('\n', nPos);
    return strOut.substr(nPos + strPrefix.size(), nEnd - nPos - strPrefix.size());
}

// The layout must stay the same as that of the string built from the command's output in the test
// below. Both go through a stream with default precision, so zoom and angles are rounded alike;
// the viewport's scale is left out.
std::string FormatState(const CTeskViewCore& core) {
    const ShownExtent& e = core.m_extent;
    const MapViewport& vp = core.m_viewport;
    std::ostringstream s;
    s << e.x0 << " " << e.y0 << " " << e.x1 << " " << e.y1 << " | " << vp.nOrgX << " " << vp.nOrgY << " "
      << vp.nWidth << " " << vp.nHeight << " | " << core.m_dZoom3D << " " << core.m_dAngleX << " "
      << core.m_dAngleY;
    return s.str();
}

} // namespace

TEST(ReplayEqualsWindow, ExtentReadoutAndPixelsAfterEachGestureSequence) {
    TestApp();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* pszName;
        const char* pszSample;
        int nViewType;
        const char* pszEvents;
    } cases[] = {
        {"drag in the right margin", "hokkaido-6342.tem", 0, "press 640,100; release 670,300; move 300,200"},
        {"move after a zoom", "hokkaido-634255.mem", 0,
         "press 200,100; move 400,300; release 400,300; move 300,200"},
        {"second drag after a zoom", "hokkaido-634255.mem", 0,
         "press 150,60; move 500,400; release 500,400; press 200,100; move 300,250; release 300,250; move "
         "250,200"},
        {"open drag over labels", "tokyo-533945-2.rst", 0, "press 100,80; move 250,200; move 400,300"},
        {"release away from the last move", "tokyo-bay-5339.mby", 0,
         "press 100,80; move 250,200; release 100,80; move 120,90"},
        {"keys, and keys during a drag", "tokyo-bay-5339.mby", 0,
         "key Left; key Up; move 300,200; press 100,100; move 300,300; key Right; move 350,320; release "
         "350,320; "
         "move 200,200"},
        {"double click after a zoom", "hokkaido-6342.sem", 0,
         "press 200,100; move 400,300; release 400,300; press 300,200; release 300,200; dblclick 300,200; "
         "release 300,200; move 310,210"},
        {"3D keys, characters and wheel", "hokkaido-6342.tem", 5,
         "char +; key Left; char x; wheel 300,200,120; wheel 300,200,-240; move 100,100"},
        {"wheel zoom and middle pan", "hokkaido-634255.mem", 0,
         "wheel 337,225,240; move 300,200; mpress 300,200; move 350,260; mrelease 360,270; move 320,220; "
         "wheel 600,40,-120; move 330,230"},
        {"wheel about a vector sheet, then a drag", "tokyo-bay-5339.mby", 0,
         "wheel 500,100,360; press 100,100; move 200,200; release 200,200; move 150,150"},
    };
    // Document, store and view are made anew for each case, so no zoom, view type or setting
    // carries over to the next, just as each run of the command starts afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        CTeskDoc doc;
        CListReporter reporter;
        ASSERT_TRUE(doc.OnOpenDocument(Sample(c.pszSample), reporter));
        CMemorySettingsStore store;
        CTeskView view(doc, store);
        std::string astrPanes[4] = {"", "XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXX"};
        // Connected before OnInitialUpdate(), so that texts sent from then on are caught. Pane 0
        // is collected but not compared.
        QObject::connect(&view, &CTeskView::paneTextChanged,
                         [&](int nPane, const QString& str) { astrPanes[nPane] = str.toStdString(); });
        view.resize(CLIENT_W, CLIENT_H);
        view.OnInitialUpdate();
        // Set before the view is shown, so the first paint is already in the type that --view-type
        // gives the command.
        view.GetCore().m_nViewType = c.nViewType;
        view.show();
        FlushEvents();
        view.UpdateBackBuffer();
        // At another pixel ratio the script's positions and the picture would no longer match the
        // command's pixels one to one, so the case stops here.
        ASSERT_EQ(view.GetBackBuffer().size(), QSize(CLIENT_W, CLIENT_H))
            << "a device pixel ratio other than 1";
        SendScript(view, c.pszEvents);

        // Each case writes to the same name. The status check after the run keeps a failed case
        // from being compared with the picture an earlier one left.
        const std::string strPng = dir.filePath(QStringLiteral("replay.png")).toStdString();
        const SCommandResult r =
            RunCommand(Quote(TeskBinary()) + " render " + Quote(Sample(c.pszSample)) + " --size " +
                       std::to_string(CLIENT_W) + "x" + std::to_string(CLIENT_H) + " --view-type " +
                       std::to_string(c.nViewType) + " --events " + Quote(c.pszEvents) +
                       " --status --state -o " + Quote(strPng));
        ASSERT_EQ(r.nStatus, 0) << r.strOut;

        // Extent, fit and 3D settings, as --state prints them.
        const CTeskViewCore& core = view.GetCore();
        std::istringstream vp(Line(r.strOut, "viewport: "));
        // The scale comes first on the viewport line and is read only to get past it.
        std::string strScale;
        int nOrgX = 0, nOrgY = 0, nWidth = 0, nHeight = 0;
        vp >> strScale >> nOrgX >> nOrgY >> nWidth >> nHeight;
        std::ostringstream render;
        std::istringstream angles(Line(r.strOut, "angles: "));
        double dAngleX = 0, dAngleY = 0;
        angles >> dAngleX >> dAngleY;
        // Zoom and angles are read as numbers and printed again, so the command may write them
        // with other digits. The extent is compared as text, blanks included.
        render << Line(r.strOut, "extent: ") << " | " << nOrgX << " " << nOrgY << " " << nWidth << " "
               << nHeight << " | " << std::stod(Line(r.strOut, "zoom: ")) << " " << dAngleX << " " << dAngleY;
        EXPECT_EQ(FormatState(core), render.str());

        // The readout, as --status prints it.
        EXPECT_EQ(astrPanes[1], Line(r.strOut, "N: "));
        EXPECT_EQ(astrPanes[2], Line(r.strOut, "E: "));
        EXPECT_EQ(astrPanes[3], Line(r.strOut, "Z: "));

        // Every pixel.
        const QImage window = view.GetBackBuffer().convertToFormat(QImage::Format_RGB32);
        // A file that cannot be read gives a null image, which fails the size check before any
        // pixel is asked for.
        const QImage png = QImage(QString::fromStdString(strPng)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(png.size(), window.size());
        int nDiffer = 0;
        QPoint ptFirst;
        // The count goes up at each difference, but only the first one, found while it is still 0,
        // sets the position for the message.
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                if (png.pixel(x, y) != window.pixel(x, y) && nDiffer++ == 0) ptFirst = QPoint(x, y);
        EXPECT_EQ(nDiffer, 0) << "first at " << ptFirst.x() << "," << ptFirst.y();
        view.close();
    }
}

TEST(ReplayEqualsWindow, TraceHoldsEachPaintOnceAndTheOpenBand) {
    const std::string strPlain = Quote(TeskBinary()) + " render " + Quote(Sample("hokkaido-6342.tem")) +
                                 " --size 800x600 --trace - --status --state";
    const std::string strRender = strPlain + " --events ";
    const SCommandResult plain = RunCommand(strPlain);
    ASSERT_EQ(plain.nStatus, 0);
    // A move draws nothing: the trace is the first paint alone (once).
    const SCommandResult move = RunCommand(strRender + Quote("move 300,300"));
    ASSERT_EQ(move.nStatus, 0);
    // The trace goes to standard output ahead of the status lines, so the text before "N: " is the
    // drawing alone. It must not be empty, or the comparison below would hold for two runs that
    // drew nothing.
    const std::string strPaint = plain.strOut.substr(0, plain.strOut.find("N: "));
    ASSERT_FALSE(strPaint.empty());
    EXPECT_EQ(move.strOut.substr(0, move.strOut.find("N: ")), strPaint);
    // Shows that the move did reach the readout, since the width text of the pane begins with X.
    EXPECT_EQ(Line(move.strOut, "Z: ").substr(0, 2), "Z ");

    // A drag that misses the map changes nothing and paints nothing.
    const SCommandResult margin = RunCommand(strRender + Quote("press 700,100; release 790,300"));
    ASSERT_EQ(margin.nStatus, 0);
    EXPECT_EQ(Line(margin.strOut, "extent: "), "0 0 79 79");
    EXPECT_EQ(Line(margin.strOut, "viewport: "), Line(plain.strOut, "viewport: "));

    // An open drag: after the first paint, the band drawn by each move,
    // the last one still on the picture.
    const SCommandResult open = RunCommand(strRender + Quote("press 200,100; move 300,200; move 400,300"));
    ASSERT_EQ(open.nStatus, 0);
    const std::string strBands =
        open.strOut.substr(strPaint.size(), open.strOut.find("N: ") - strPaint.size());
    // Inverting a rectangle twice restores the picture. So the band to 300 200 appears twice,
    // drawn and then taken off, and the one to 400 300 once, as it is still open at the end.
    EXPECT_EQ(strBands, "rop not\nrect 200 100 200 100 #000000/1 #FFFFFF\nrop copy\n"
                        "rop not\nrect 200 100 300 200 #000000/1 #FFFFFF\nrop copy\n"
                        "rop not\nrect 200 100 300 200 #000000/1 #FFFFFF\nrop copy\n"
                        "rop not\nrect 200 100 400 300 #000000/1 #FFFFFF\nrop copy\n");
}
