// The program's own resources: dialog templates 100 and 102, string 101 and icon 128.
#pragma once

#include <cstddef>
#include <iterator>

// Describes the two dialogs as constant tables, so that layout is data and not code. A
// DialogTemplate gives a dialog's caption, size and font and points to an array of DialogItem, one
// for each control. An item's identifier ties its table row to the code that asks for the control
// by number, so the two must change together. The order of rows matters as well as their content.
enum class ItemKind { Edit, DefPushButton, PushButton, Label, GroupBox, Progress, CheckBox, Icon };

// Styles of an item, as bits.
enum : unsigned {
    // The styles are separate bits to be combined with |: the Lines field's kReadOnly | kNoBorder
    // | kStaticEdge is 2 + 4 + 8 = 14.
    kTabStop = 1u << 0,
    kReadOnly = 1u << 1,
    kNoBorder = 1u << 2, // with kStaticEdge: a sunken edge instead of the edit's frame
    kStaticEdge = 1u << 3,
};

// Shared by labels, group boxes and the icon, so it cannot single out one control.
constexpr int IDC_STATIC = -1;

// Position and size in dialog units: x, y, width, height.
struct DialogItem {
    int nId;
    ItemKind kind;
    // Empty for items without a fixed text. An & marks the next letter as the keyboard mnemonic,
    // as in "&About".
    const char* pszText;
    // Measured from the dialog's corner, even inside a group box: the Start edit at 45, 86 lies
    // within the Address box, which spans 7 to 90 across and 73 to 143 down.
    int x, y, cx, cy;
    unsigned nStyle;
};

struct DialogTemplate {
    int nId;
    const char* pszCaption;
    int cx, cy;
    const char* pszFaceName;
    int nPointSize;
    // Borrowed, not owned: the array must outlive the template, which the namespace-scope tables
    // below do.
    const DialogItem* pItems;
    size_t nItems;
};

constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_DISASSEMBLER_DIALOG = 102;
constexpr int IDR_MAINFRAME = 128;

// Used in both dialogs: IDOK is the Disassemble button in the main one and the OK button in the
// About box.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDC_SOURCE_FILE = 1000;
constexpr int IDC_ASM_FILE = 1001;
constexpr int IDC_BROWSE = 1002;
constexpr int IDC_START = 1004;
constexpr int IDC_END = 1005;
constexpr int IDC_OFFSET = 1006;
constexpr int IDC_PROGRESS = 1007;
constexpr int IDC_LINES = 1008;
constexpr int IDC_ABOUT = 1016;
constexpr int IDC_LITTLE_ENDIAN = 1020;
constexpr int IDC_SIGNATURES = 1021;
// Windows reserves the low four bits of a system-menu command, so the value must be a multiple of
// 16.
constexpr int IDM_ABOUTBOX = 16; // system-menu command of the About item

// Template order is Tab order.
inline constexpr DialogItem kMainDialogItems[] = {
    {IDC_SOURCE_FILE, ItemKind::Edit, "", 9, 26, 196, 12, kTabStop},
    {IDC_ASM_FILE, ItemKind::Edit, "", 9, 54, 196, 12, kTabStop},
    {IDC_START, ItemKind::Edit, "", 45, 86, 40, 12, kTabStop},
    {IDC_END, ItemKind::Edit, "", 45, 106, 40, 12, kTabStop},
    {IDC_OFFSET, ItemKind::Edit, "", 45, 122, 40, 12, kTabStop},
    {IDOK, ItemKind::DefPushButton, "Disassemble", 15, 153, 50, 14, 0},
    {IDCANCEL, ItemKind::PushButton, "Cancel", 94, 153, 50, 14, 0},
    {IDC_ABOUT, ItemKind::PushButton, "&About", 173, 153, 50, 14, 0},
    {IDC_BROWSE, ItemKind::PushButton, "...", 215, 24, 18, 14, 0},
    {IDC_STATIC, ItemKind::Label, "Source File", 9, 14, 63, 8, 0},
    {IDC_STATIC, ItemKind::Label, "Disassembled File", 9, 42, 63, 8, 0},
    {IDC_STATIC, ItemKind::GroupBox, "Address (HEX)", 7, 73, 83, 70, 0},
    {IDC_STATIC, ItemKind::Label, "Start", 13, 89, 22, 9, 0},
    {IDC_STATIC, ItemKind::Label, "End", 13, 108, 22, 9, 0},
    {IDC_STATIC, ItemKind::GroupBox, "Result", 107, 95, 128, 46, 0},
    {IDC_PROGRESS, ItemKind::Progress, "", 115, 125, 113, 6, 0},
    {IDC_LINES, ItemKind::Edit, "", 158, 102, 59, 12, kReadOnly | kNoBorder | kStaticEdge},
    {IDC_STATIC, ItemKind::Label, "Lines", 114, 104, 29, 10, 0},
    {IDC_STATIC, ItemKind::Label, "Offset", 13, 126, 20, 8, 0},
    {IDC_LITTLE_ENDIAN, ItemKind::CheckBox, "Little Endian", 116, 77, 105, 10, kTabStop},
    // Below the buttons, out of the Tab order: the fields above keep theirs.
    {IDC_STATIC, ItemKind::Label, "Signatures (libraries, separated by ;)", 9, 174, 226, 8, 0},
    {IDC_SIGNATURES, ItemKind::Edit, "", 9, 184, 226, 12, 0},
};

// The lowest item ends at 184 + 12 = 196 and the rightmost at 9 + 226 = 235, which leaves margins
// of 8 and 14 units. A new row at the bottom needs a greater height here.
inline constexpr DialogTemplate kMainDialog = {
    IDD_DISASSEMBLER_DIALOG, "MIPS32 disassembler",      249, 204, "MS Sans Serif", 8,
    kMainDialogItems,        std::size(kMainDialogItems)};

// The version is joined to its label by literal concatenation, so VORENTIX_VERSION must be a macro
// that expands to a string literal.
inline constexpr DialogItem kAboutDialogItems[] = {
    {IDC_STATIC, ItemKind::Icon, "", 11, 17, 20, 20, 0},
    {IDC_STATIC, ItemKind::Label, "VORENTIX Version " VORENTIX_VERSION, 40, 10, 119, 8, 0},
    {IDC_STATIC, ItemKind::Label, "MIPS32 / R3000 disassembler", 40, 25, 119, 8, 0},
    {IDOK, ItemKind::DefPushButton, "OK", 178, 7, 50, 14, kTabStop},
};

inline constexpr DialogTemplate kAboutDialog = {
    IDD_ABOUTBOX, "About VORENTIX", 235, 54, "MS Sans Serif", 8, kAboutDialogItems, std::size(kAboutDialogItems)};

// String 101: the About item of the system menu.
inline constexpr const char* kStrAboutMenuItem = "&About VORENTIX...";

// Icon 128, in its two sizes.
inline constexpr const char* kIconPaths[] = {":/icons/vorentix-32.png", ":/icons/vorentix-16.png"};
