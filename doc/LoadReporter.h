// The one reporter that keeps the loader's messages: in the order given, for
// whoever shows them once loading is over (the window's warning box, the
// command line's stderr or its batch log, the tests).
#pragma once

#include "TeskDoc.h"

#include <string>
#include <vector>

class CListReporter : public CLoadReporter {
public:
    void ReportMessage(const char* pszText) override { m_messages.emplace_back(pszText); }

    bool IsEmpty() const { return m_messages.empty(); }
    // The messages on one line: "A; B".
    std::string Joined(const char* pszSeparator = "; ") const {
        std::string str;
        for (const std::string& strMessage : m_messages) {
            if (!str.empty()) str += pszSeparator;
            str += strMessage;
        }
        return str;
    }

    std::vector<std::string> m_messages;
};
