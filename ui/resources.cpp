// Dialog templates 102 and 103 and the program's icon. Positions and sizes are dialog
// units; template order is creation and tab order. Only edits, lists, check boxes and
// push buttons are tab stops.
#include "ui/resources.h"

#include "platform/mfc/afxwin.h"
#include "ui/links.h"
#include "ui/resource_ids.h"

// The icon's PNG bytes, embedded by the build from ui/icons/tesvano.png.
extern const unsigned char kTesvanoIconPng[];
// An array declared without a bound has no sizeof here, so the length travels in its own variable.
// Both names need extern where they are defined too, because a const at namespace scope is
// otherwise private to its source file.
extern const unsigned int kTesvanoIconPngSize;

namespace {

using mfc::ControlKind;
using mfc::DialogItemTemplate;
using mfc::DialogTemplate;

constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
// Read-only fields still take the focus, so a user can tab to one and select or copy its text.
// ES_AUTOHSCROLL lets a path longer than the field scroll sideways.
constexpr DWORD kField = kTab | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY;
constexpr DWORD kList = kTab | WS_VSCROLL;

// Builds the main window's template as a plain value; no window exists yet. Each item lists id,
// kind, text, style, x, y, width and height. Neighbours are aligned by hand: the source path
// starts at 8 and is 145 wide, so its button starts at 153, and resizing one means moving the
// other.
DialogTemplate MainWindowTemplate() {
    DialogTemplate t;
    t.id = IDD_CONVERTER_DIALOG;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME;
    t.exStyle = WS_EX_APPWINDOW;
    t.x = 0, t.y = 0, t.cx = 335, t.cy = 188;
    // The version number is repeated in a text item of the About box; change both together.
    t.caption = "Tesvano视频格式转换 2.0.2.137";
    t.fontName = "宋体";
    // Dialog units are derived from the font, so another face or point size rescales every
    // position and size below.
    t.pointSize = 9;
    // A drop-down list's height includes its opened part: the video list spans 58 to 137 on paper,
    // yet closed it leaves room for the audio list at 89. The progress text at 116 lies over the
    // bar, which covers 112 to 123, so move them together. Captions share IDC_STATIC and cannot be
    // looked up individually by id.
    t.items = {
        {IDC_SOURCE_PATH, ControlKind::Edit, "", kField, 8, 7, 145, 14},
        {IDC_OUTPUT_PATH, ControlKind::Edit, "", kField, 8, 27, 145, 14},
        {IDC_VIDEO_COMPRESSORS, ControlKind::ComboDropDownList, "", kList, 8, 58, 182, 79},
        {IDC_SAVE_AUDIO, ControlKind::CheckBox, "保存音频流", kTab, 8, 130, 68, 10},
        // Below the client area, not visible and disabled: nobody can tick it.
        {IDC_SUPPRESS_DURATION_WARNING, ControlKind::CheckBox, "Suppress duration &warning?",
         WS_TABSTOP | WS_DISABLED, 8, 188, 104, 10},
        {IDC_START_CONVERSION, ControlKind::PushButton, "开始转换(&B)", kTab, 198, 93, 58, 14},
        {IDC_PLAY_SOURCE, ControlKind::PushButton, "播放原视频(&P)", kTab, 267, 93, 58, 14},
        {IDC_STOP_PLAY, ControlKind::PushButton, "停止播放(&T)", kTab, 267, 135, 58, 14},
        {IDC_PLAY_OUTPUT, ControlKind::PushButton, "播放新视频(&N)", kTab, 267, 114, 58, 14},
        {IDC_OPEN_SOURCE, ControlKind::PushButton, "打开(&O)", kTab, 153, 7, 39, 14},
        {IDC_STATIC, ControlKind::StaticLeft, "视频编码格式选择", kShown, 8, 46, 95, 10},
        {IDC_PROGRESS, ControlKind::ProgressBar, "", kShown | WS_BORDER, 8, 112, 182, 11},
        {IDC_PROGRESS_TEXT, ControlKind::StaticCenter, "", kShown, 10, 116, 185, 10},
        {IDC_AUDIO_COMPRESSORS, ControlKind::ComboDropDownList, "", kList, 8, 89, 182, 79},
        {IDC_STATIC, ControlKind::GroupBox, "", kShown, 198, 7, 127, 80},
        {IDC_CHOOSE_OUTPUT, ControlKind::PushButton, "保存(&S)", kTab, 153, 27, 39, 14},
        {IDC_STATIC, ControlKind::StaticLeft, "音频编码格式选择", kShown, 8, 77, 95, 10},
        {IDC_DURATION, ControlKind::Edit, "", kField, 246, 33, 72, 14},
        {IDC_STATIC, ControlKind::StaticLeft, "总 时 间:", kShown, 205, 36, 39, 10},
        {IDC_STATIC, ControlKind::StaticLeft, "分 辨 率:", kShown, 205, 21, 39, 11},
        {IDC_RESOLUTION, ControlKind::Edit, "", kField, 246, 19, 72, 14},
        {IDC_FREE_SPACE, ControlKind::Edit, "", kField, 246, 61, 72, 14},
        {IDC_RELATED_HELP, ControlKind::PushButton, "相关帮助(&H)", kTab, 198, 135, 58, 14},
        {IDC_COMPRESSOR_SETTINGS, ControlKind::PushButton, "参数设置(&C)", kTab, 198, 114, 58, 14},
        {IDC_STATIC, ControlKind::StaticLeft, "消耗时间:", kShown, 205, 50, 37, 11},
        {IDC_ELAPSED, ControlKind::Edit, "", kField, 246, 47, 72, 14},
        {IDC_STATIC, ControlKind::StaticLeft, "剩余存盘:", kShown, 205, 65, 37, 10},
        {IDC_AUTO_SHUTDOWN, ControlKind::CheckBox, "转换完后自动关机", kTab, 8, 142, 80, 10},
        {IDC_WEB_LINK, ControlKind::StaticLeft, links::kSponsorText, kShown, 9, 159, 242, 14},
    };
    return t;
}

DialogTemplate AboutBoxTemplate() {
    DialogTemplate t;
    t.id = IDD_ABOUTBOX;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.exStyle = 0;
    // (0,0): the framework centres the box over the main window.
    t.x = 0, t.y = 0, t.cx = 235, t.cy = 74;
    t.caption = "Tesvano视频格式转换 ";
    t.fontName = "宋体";
    t.pointSize = 9;
    // The icon number is not among the eight braced values, so this item is built first and
    // completed by the next line.
    DialogItemTemplate icon{IDC_STATIC, ControlKind::StaticIcon, "", kShown, 11, 17, 20, 20};
    icon.iconId = IDR_MAINFRAME;
    // IDC_WEB_LINK also appears in the main window; control ids need to be unique only within one
    // dialog.
    t.items = {
        icon,
        {IDC_STATIC, ControlKind::StaticLeft, "Tesvano视频格式转换  V2.0.2.137",
         kShown | SS_NOPREFIX, 40, 10, 119, 10},
        {IDC_STATIC, ControlKind::StaticLeft, links::kMakerNotice, kShown, 40, 26, 114, 12},
        {IDOK, ControlKind::DefPushButton, "确定", kTab | WS_GROUP, 178, 7, 50, 14},
        {IDC_WEB_LINK, ControlKind::StaticLeft, links::kMakerAddressText, kShown, 40, 42, 95, 13},
    };
    return t;
}

}  // namespace

void RegisterConverterResources() {
    mfc::RegisterDialogTemplate(MainWindowTemplate());
    mfc::RegisterDialogTemplate(AboutBoxTemplate());
    // The number must match the About box item's iconId. The bytes have static storage, so the
    // pointer stays valid until the program ends.
    mfc::RegisterIcon(IDR_MAINFRAME, kTesvanoIconPng, kTesvanoIconPngSize);
}
