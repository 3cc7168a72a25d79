// The resources of the shell: command ids, the string table, the texts of
// menus 128 and 129, the tool bar and the status bar panes. Texts are UTF-8
// and shown exactly as they stand (half-width katakana included).
#pragma once

#include "CommandLine.h" // APP_VERSION_TEXT
#include "Version.h"

#include <QString>

// Commands.
enum : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FILE1 = 57616,
    ID_FILE_MRU_LAST = 57631,
    ID_WINDOW_NEW = 57648,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE_HORZ = 57651,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    ID_SETTINGS_MAP = 32771,
    ID_SETTINGS_COLOR = 32772,
    ID_SETTINGS_BACKGROUND = 32773,
    ID_INDICATOR_N = 59143,
    ID_INDICATOR_E = 59144,
    ID_INDICATOR_Z = 59145,
    AFX_IDS_APP_TITLE = 57344,
    AFX_IDS_IDLEMESSAGE = 57345,
};

// Resource ids of the menus, icons and bitmaps.
enum : int {
    IDR_MAINFRAME = 128,
    IDR_TESKTYPE = 129,
    IDB_LOGO = 130,
    IDD_ABOUTBOX = 100,
};

// The string of an id; empty when the table has none.
QString LoadString(int nId);
// The two parts of a command string: the status-bar prompt before the line
// feed and the tool tip after it.
QString PromptOf(int nId);
QString ToolTipOf(int nId);

// The document type string (129) and its fields.
QString DocTypeString();
QString DocTypeFilterName(); // "Tesk ﾌｧｲﾙ (*.mem *.sem *.tem *.mby *.rst)"
QString DocTypeFilter();     // "*.mem;*.sem;*.tem;*.mby;*.rst"
QString DocTypeName();       // "Tesk Document"
// The filters as a file dialog takes them: "Tesk ﾌｧｲﾙ (*.mem *.sem *.tem *.mby *.rst)",
// then the national DEM's XML and ZIP files, then all files.
QString OpenDialogFilter();

inline constexpr const char* ABOUT_CAPTION = "Teskのﾊﾞｰｼﾞｮﾝ情報";
// The face the dialogs ask for, and the one standing in for it.
inline constexpr const char* DIALOG_FACE = "ＭＳ Ｐゴシック";
inline constexpr const char* DIALOG_FACE_STAND_IN = "IPAPGothic";

// One item of a menu: a command with its text, or a separator (id 0).
struct SMenuItem {
    int nId;
    const char* pszText;
};
struct SMenuPopup {
    const char* pszTitle;
    const SMenuItem* pItems;
    int nItems;
};
// Menu 128 (no document open) and 129 (a document open).
const SMenuPopup* GetMenu(int nMenuId, int* pnPopups);

// Tool bar 128: commands left to right, 0 for a separator.
extern const int TOOLBAR_BUTTONS[9];
// Image index of a tool bar command (0 to 5), -1 for none.
int ToolbarImageIndex(int nId);

// Status bar panes 1 to 3: their ids and width texts.
extern const int INDICATOR_IDS[3];
QString IndicatorText(int nPane); // pane 1 to 3

// The text of a menu item without its shortcut (the part before the tab)
// and the shortcut (after it).
QString MenuTextOf(const char* pszText);
QString ShortcutOf(const char* pszText);
