/*
 * Holds the shell's texts and menu layouts as constant tables and answers lookups by id.
 * LoadString is the root of the string lookups: prompts, tool tips, the document type's fields and
 * the pane texts are all cut from what it returns. Menus are nested static arrays handed out by
 * pointer, so callers read them in place and must not free them. An item's text packs label and
 * shortcut together, and MenuTextOf and ShortcutOf split it at the tab.
 */
#include "Resources.h"

#include <QStringList>

#include <iterator>
#include <map>

namespace {

// Built on the first call and kept for the rest of the run. In command entries the first line feed
// divides prompt from tool tip, so a new entry needs it to have both.
const std::map<int, const char*>& StringTable() {
    static const std::map<int, const char*> s_table = {
        {IDR_MAINFRAME, "Tesk"},
        {IDR_TESKTYPE,
         "\nTesk\nTesk\nTesk ﾌｧｲﾙ (*.mem *.sem *.tem *.mby *.rst)\n*.mem;*.sem;*.tem;*.mby;*.rst\n"
         "Tesk.Document\nTesk Document"},
        {AFX_IDS_APP_TITLE, "Tesk"},
        {AFX_IDS_IDLEMESSAGE, "ﾚﾃﾞｨ"},
        {ID_FILE_OPEN, "既存のﾌｧｲﾙを開く\n開く"},
        {ID_FILE_CLOSE, "作業中のﾌｧｲﾙを閉じる\n閉じる"},
        {ID_FILE_PRINT_SETUP, "ﾌﾟﾘﾝﾀ/印刷ｵﾌﾟｼｮﾝの変更\n印刷設定"},
        {ID_FILE_PRINT, "作業中のﾌｧｲﾙを印刷\n印刷"},
        {ID_FILE_PRINT_PREVIEW, "印刷ｲﾒｰｼﾞを表示\n印刷ﾌﾟﾚﾋﾞｭｰ"},
        {ID_WINDOW_NEW, "作業中のｳｨﾝﾄﾞｳを複写して表示\n新規ｳｨﾝﾄﾞｳ"},
        {ID_WINDOW_ARRANGE, "ｳｨﾝﾄﾞｳの下部にｱｲｺﾝを整列\nｱｲｺﾝの整列"},
        {ID_WINDOW_CASCADE, "ｳｨﾝﾄﾞｳを重ねて表示\n重ねて表示"},
        {ID_WINDOW_TILE_HORZ, "ｳｨﾝﾄﾞｳを並べて表示\n並べて表示"},
        {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
        {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰの 表示/非表示\nﾂｰﾙ ﾊﾞｰの表示切り替え"},
        {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰの 表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示切り替え"},
        {ID_SETTINGS_MAP, "地図の表示設定\n地図の表示設定"},
        {ID_SETTINGS_COLOR, "色\n色"},
        {ID_SETTINGS_BACKGROUND, "Background\nBackground"},
        {ID_INDICATOR_N, "XXXXXXXXXXXX"},
        {ID_INDICATOR_E, "XXXXXXXXXXXX"},
        {ID_INDICATOR_Z, "XXXXXXXXXX"},
    };
    return s_table;
}

// Shared by the whole range of recent-file ids; having no line feed, it yields an empty tool tip.
constexpr const char* MRU_PROMPT = "指定のﾌｧｲﾙを開く";

const SMenuItem MENU128_FILE[] = {
    {ID_FILE_OPEN, "開く(&O)...\tCtrl+O"},       {0, nullptr},
    {ID_FILE_PRINT_SETUP, "ﾌﾟﾘﾝﾀの設定(&R)..."}, {0, nullptr},
    {ID_FILE_MRU_FILE1, "最近使ったﾌｧｲﾙ"},       {0, nullptr},
    {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"},
};
const SMenuItem MENU_VIEW[] = {
    {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)"},
    {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)"},
};
const SMenuItem MENU_HELP[] = {
    {ID_APP_ABOUT, "Tesk のﾊﾞｰｼﾞｮﾝ情報(&A)..."},
};
const SMenuItem MENU129_FILE[] = {
    {ID_FILE_OPEN, "開く(&O)...\tCtrl+O"},
    {ID_FILE_CLOSE, "閉じる(&C)"},
    {0, nullptr},
    {ID_FILE_PRINT, "印刷(&P)...\tCtrl+P"},
    {ID_FILE_PRINT_PREVIEW, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)"},
    {ID_FILE_PRINT_SETUP, "ﾌﾟﾘﾝﾀの設定(&R)..."},
    {0, nullptr},
    {ID_FILE_MRU_FILE1, "最近使ったﾌｧｲﾙ"},
    {0, nullptr},
    {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)"},
};
const SMenuItem MENU129_SETTINGS[] = {
    {ID_SETTINGS_MAP, "地図(&M)"},
    {ID_SETTINGS_COLOR, "色(&C)"},
    {0, nullptr},
    {ID_SETTINGS_BACKGROUND, "Background(&B)"},
};
const SMenuItem MENU129_WINDOW[] = {
    {ID_WINDOW_NEW, "新しいｳｨﾝﾄﾞｳを開く(&N)"},
    {ID_WINDOW_CASCADE, "重ねて表示(&C)"},
    {ID_WINDOW_TILE_HORZ, "並べて表示(&T)"},
    {ID_WINDOW_ARRANGE, "ｱｲｺﾝの整列(&A)"},
};

// Each count comes from std::size of its array, so items can be added without touching a number
// here. MENU_VIEW and MENU_HELP serve both menus, and a change to either shows in both.
const SMenuPopup MENU128[] = {
    {"ﾌｧｲﾙ(&F)", MENU128_FILE, static_cast<int>(std::size(MENU128_FILE))},
    {"表示(&V)", MENU_VIEW, static_cast<int>(std::size(MENU_VIEW))},
    {"ﾍﾙﾌﾟ(&H)", MENU_HELP, static_cast<int>(std::size(MENU_HELP))},
};
const SMenuPopup MENU129[] = {
    {"ﾌｧｲﾙ(&F)", MENU129_FILE, static_cast<int>(std::size(MENU129_FILE))},
    {"表示(&V)", MENU_VIEW, static_cast<int>(std::size(MENU_VIEW))},
    {"設定(&S)", MENU129_SETTINGS, static_cast<int>(std::size(MENU129_SETTINGS))},
    {"ｳｨﾝﾄﾞｳ(&W)", MENU129_WINDOW, static_cast<int>(std::size(MENU129_WINDOW))},
    {"ﾍﾙﾌﾟ(&H)", MENU_HELP, static_cast<int>(std::size(MENU_HELP))},
};

// The type string starts with a line feed, so field 0 is empty and counting goes on from there: 3
// is the filter name, 4 the patterns, 6 the type name. An index past the end gives an empty
// string.
QString DocTypeField(int nIndex) {
    return DocTypeString().split(QLatin1Char('\n')).value(nIndex);
}

} // namespace

// Without the zeros, the commands stand in the order of the image indexes 0 to 5 that
// ToolbarImageIndex returns.
const int TOOLBAR_BUTTONS[9] = {
    ID_FILE_OPEN,           0, ID_FILE_PRINT, 0, ID_SETTINGS_MAP, ID_SETTINGS_COLOR,
    ID_SETTINGS_BACKGROUND, 0, ID_APP_ABOUT};

// The order is the pane order: IndicatorText reads pane 1 from element 0.
const int INDICATOR_IDS[3] = {ID_INDICATOR_N, ID_INDICATOR_E, ID_INDICATOR_Z};

QString LoadString(int nId) {
    // Tested before the table, which has no entries for these ids.
    if (nId >= ID_FILE_MRU_FILE1 && nId <= ID_FILE_MRU_LAST) return QString::fromUtf8(MRU_PROMPT);
    const auto& table = StringTable();
    auto it = table.find(nId);
    return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

QString PromptOf(int nId) {
    // A string without a line feed, such as the idle message, comes back whole.
    return LoadString(nId).section(QLatin1Char('\n'), 0, 0);
}

QString ToolTipOf(int nId) {
    const QString str = LoadString(nId);
    const int n = str.indexOf(QLatin1Char('\n'));
    // Everything after the first line feed is taken, later line feeds included.
    return n < 0 ? QString() : str.mid(n + 1);
}

QString DocTypeString() {
    return LoadString(IDR_TESKTYPE);
}
QString DocTypeFilterName() {
    return DocTypeField(3);
}
QString DocTypeFilter() {
    return DocTypeField(4);
}
QString DocTypeName() {
    return DocTypeField(6);
}
QString OpenDialogFilter() {
    // The sheets of the document type first, as the framework lists them;
    // then the national DEM downloads, which open too; then every file, as
    // the framework's dialog always offers.
    return DocTypeFilterName() + QString::fromUtf8(";;基盤地図情報 DEM (*.xml *.zip);;すべてのﾌｧｲﾙ (*)");
}

// Any id other than IDR_TESKTYPE gets menu 128. The count is written on both paths, so pnPopups
// must not be null.
const SMenuPopup* GetMenu(int nMenuId, int* pnPopups) {
    if (nMenuId == IDR_TESKTYPE) {
        *pnPopups = static_cast<int>(std::size(MENU129));
        return MENU129;
    }
    *pnPopups = static_cast<int>(std::size(MENU128));
    return MENU128;
}

int ToolbarImageIndex(int nId) {
    switch (nId) {
    case ID_FILE_OPEN:
        return 0;
    case ID_FILE_PRINT:
        return 1;
    case ID_SETTINGS_MAP:
        return 2;
    case ID_SETTINGS_COLOR:
        return 3;
    case ID_SETTINGS_BACKGROUND:
        return 4;
    case ID_APP_ABOUT:
        return 5;
    default:
        // Separators, whose id is 0, end up here too.
        return -1;
    }
}

QString IndicatorText(int nPane) {
    // Pane 0, the message pane, has no entry in INDICATOR_IDS; this test also keeps the index
    // below within 0 to 2.
    if (nPane < 1 || nPane > 3) return QString();
    return LoadString(INDICATOR_IDS[nPane - 1]);
}

// "印刷(&P)...\tCtrl+P" gives "印刷(&P)..."; a text without a tab is returned whole, its ampersand
// kept.
QString MenuTextOf(const char* pszText) {
    return QString::fromUtf8(pszText).section(QLatin1Char('\t'), 0, 0);
}

QString ShortcutOf(const char* pszText) {
    const QString str = QString::fromUtf8(pszText);
    const int n = str.indexOf(QLatin1Char('\t'));
    // The same item gives "Ctrl+P" here, and one without a tab gives an empty string.
    return n < 0 ? QString() : str.mid(n + 1);
}
