// Resource numbers of the program: the two dialog templates, the icon and the control
// identifiers of the main window and the About box.
#pragma once

#include "platform/win32/types.h"

constexpr UINT IDD_CONVERTER_DIALOG = 102;
constexpr UINT IDD_ABOUTBOX = 103;
constexpr UINT IDR_MAINFRAME = 128;  // the program's icon

// The system command that opens the About box (compared with its low four bits cleared).
constexpr UINT IDM_ABOUTBOX = 0x0010;

// Controls of the main window (template 102).
constexpr int IDC_OPEN_SOURCE = 1000;
constexpr int IDC_SOURCE_PATH = 1001;
constexpr int IDC_OUTPUT_PATH = 1002;
constexpr int IDC_SAVE_AUDIO = 1003;
constexpr int IDC_PROGRESS = 1004;
constexpr int IDC_SUPPRESS_DURATION_WARNING = 1005;
constexpr int IDC_VIDEO_COMPRESSORS = 1006;
constexpr int IDC_START_CONVERSION = 1007;
constexpr int IDC_PROGRESS_TEXT = 1010;
constexpr int IDC_PLAY_SOURCE = 1011;
constexpr int IDC_PLAY_OUTPUT = 1012;
constexpr int IDC_STOP_PLAY = 1014;
constexpr int IDC_AUDIO_COMPRESSORS = 1015;
constexpr int IDC_CHOOSE_OUTPUT = 1016;
constexpr int IDC_DURATION = 1017;
constexpr int IDC_RESOLUTION = 1019;
constexpr int IDC_FREE_SPACE = 1020;
constexpr int IDC_RELATED_HELP = 1021;
constexpr int IDC_COMPRESSOR_SETTINGS = 1022;
constexpr int IDC_ELAPSED = 1023;
constexpr int IDC_AUTO_SHUTDOWN = 1025;
// The sponsor line of the main window and the web address of the About box.
constexpr int IDC_WEB_LINK = 1026;
