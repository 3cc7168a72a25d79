#include "EventReplay.h"

#include <charconv>

namespace {

// "X,Y" with two decimal ints; anything else (or a number outside an int)
// is refused.
bool ParsePoint(const std::string& str, int& x, int& y) {
    const char* p = str.data();
    const char* pEnd = p + str.size();
    auto r1 = std::from_chars(p, pEnd, x);
    if (r1.ec != std::errc() || r1.ptr == pEnd || *r1.ptr != ',') return false;
    auto r2 = std::from_chars(r1.ptr + 1, pEnd, y);
    return r2.ec == std::errc() && r2.ptr == pEnd;
}

} // namespace

bool ReplayEvents(CTeskViewCore& view, const std::string& strEvents, std::string& strWhy) {
    size_t nStart = 0;
    while (nStart <= strEvents.size()) {
        size_t nSemi = strEvents.find(';', nStart);
        std::string ev = strEvents.substr(nStart, nSemi == std::string::npos ? std::string::npos : nSemi - nStart);
        nStart = nSemi == std::string::npos ? strEvents.size() + 1 : nSemi + 1;
        size_t b = ev.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        size_t e = ev.find_last_not_of(" \t");
        ev = ev.substr(b, e - b + 1);
        size_t nSpace = ev.find(' ');
        std::string strVerb = ev.substr(0, nSpace);
        std::string strArg = nSpace == std::string::npos ? "" : ev.substr(ev.find_first_not_of(' ', nSpace));
        if (strVerb == "move" || strVerb == "press" || strVerb == "release" || strVerb == "dblclick") {
            int x = 0, y = 0;
            if (!ParsePoint(strArg, x, y)) {
                strWhy = "bad event '" + ev + "'";
                return false;
            }
            const POINT pt{x, y};
            if (strVerb == "move") view.OnMouseMove(pt);
            else if (strVerb == "press") view.OnLButtonDown(pt);
            else if (strVerb == "release") view.OnLButtonUp(pt);
            else view.OnLButtonDblClk(pt);
        } else if (strVerb == "key") {
            int nKey = strArg == "Left" ? VK_LEFT : strArg == "Up" ? VK_UP : strArg == "Right" ? VK_RIGHT
                                                                               : strArg == "Down" ? VK_DOWN : 0;
            if (!nKey) {
                strWhy = "bad key '" + strArg + "' (Left, Up, Right, Down)";
                return false;
            }
            view.OnKeyDown(nKey);
        } else if (strVerb == "char") {
            if (strArg.size() != 1) {
                strWhy = "bad event '" + ev + "' (one character)";
                return false;
            }
            view.OnChar(static_cast<unsigned char>(strArg[0]));
        } else {
            strWhy = "unknown event '" + ev + "'";
            return false;
        }
    }
    return true;
}

