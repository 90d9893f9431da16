// The window's state as JSON.
#include "tesvano-drive-state.h"

#include <cstdio>
#include <vector>

#include "platform/win32/codepage.h"
#include "tesvano-drive-probe.h"
#include "ui/resource_ids.h"

namespace drive {

namespace {

// Every control of template 102 with an identifier, in template order.
constexpr int kControls[] = {
    IDC_SOURCE_PATH,
    IDC_OUTPUT_PATH,
    IDC_VIDEO_COMPRESSORS,
    IDC_SAVE_AUDIO,
    IDC_SUPPRESS_DURATION_WARNING,
    IDC_START_CONVERSION,
    IDC_PLAY_SOURCE,
    IDC_STOP_PLAY,
    IDC_PLAY_OUTPUT,
    IDC_OPEN_SOURCE,
    IDC_PROGRESS,
    IDC_PROGRESS_TEXT,
    IDC_AUDIO_COMPRESSORS,
    IDC_CHOOSE_OUTPUT,
    IDC_DURATION,
    IDC_RESOLUTION,
    IDC_FREE_SPACE,
    IDC_RELATED_HELP,
    IDC_COMPRESSOR_SETTINGS,
    IDC_ELAPSED,
    IDC_AUTO_SHUTDOWN,
    IDC_WEB_LINK,
};

std::string ItemText(ConverterDialog& dialog, int id) {
    CString text;
    dialog.GetDlgItemText(id, text);
    return JsonString(text.str());
}

std::string ListJson(const CComboBox& list) {
    std::string out = "[";
    for (int i = 0; i < list.GetCount(); ++i) {
        CString entry;
        list.GetLBText(i, entry);
        if (i) out += ", ";
        out += JsonString(entry.str());
    }
    return out + "]";
}

}  // namespace

std::string JsonString(const std::string& gbk) {
    const std::string utf8 = win32::GbkToUtf8(gbk);
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string StateJson(ConverterDialog& dialog, const Record& record, const RunFacts& facts) {
    CStatusBarCtrl& status = ConverterDialogProbe::StatusBar(dialog);
    std::string j = "{\n";
    auto field = [&j](const char* name, const std::string& value, bool last = false) {
        j += "  \"";
        j += name;
        j += "\": " + value + (last ? "\n" : ",\n");
    };

    std::string messages = "[";
    for (std::size_t i = 0; i < record.messages.size(); ++i)
        messages += (i ? ", " : "") + JsonString(record.messages[i].text);
    field("messages", messages + "]");
    field("caption",
          record.messages.empty() ? "null" : JsonString(record.messages.front().caption));
    field("status0", JsonString(status.GetText(0).str()));
    field("status1", JsonString(status.GetText(1).str()));
    field("sourcePath", ItemText(dialog, IDC_SOURCE_PATH));
    field("outputPath", ItemText(dialog, IDC_OUTPUT_PATH));
    field("resolution", ItemText(dialog, IDC_RESOLUTION));
    field("duration", ItemText(dialog, IDC_DURATION));
    field("elapsed", ItemText(dialog, IDC_ELAPSED));
    field("freeSpace", ItemText(dialog, IDC_FREE_SPACE));
    field("progress", std::to_string(ConverterDialogProbe::Progress(dialog).GetPos()));
    field("saveAudio", dialog.IsDlgButtonChecked(IDC_SAVE_AUDIO) == BST_CHECKED ? "true" : "false");
    field("videoList", ListJson(ConverterDialogProbe::VideoList(dialog)));
    field("audioList", ListJson(ConverterDialogProbe::AudioList(dialog)));
    field("videoSelection", std::to_string(ConverterDialogProbe::VideoList(dialog).GetCurSel()));
    field("audioSelection", std::to_string(ConverterDialogProbe::AudioList(dialog).GetCurSel()));

    std::string enabled = "{";
    bool first = true;
    for (int id : kControls) {
        CWnd* control = dialog.GetDlgItem(id);
        if (!control) continue;
        enabled += (first ? "\"" : ", \"") + std::to_string(id) + "\": ";
        enabled += control->IsWindowEnabled() ? "true" : "false";
        first = false;
    }
    field("enabled", enabled + "}");
    field("shutdownRequested", facts.shutdownRequested ? "true" : "false");
    field("beeps", std::to_string(record.beeps.size()));
    // The optional members close the object; the last one present ends without a comma.
    const bool gap = facts.uiLongestGapSeconds.has_value();
    const bool chooser = facts.chooser.has_value();
    field("seconds", facts.seconds ? std::to_string(*facts.seconds) : "null",
          !facts.player && !gap && !chooser);
    if (facts.player) field("player", *facts.player, !gap && !chooser);
    if (gap) field("uiLongestGapSeconds", std::to_string(*facts.uiLongestGapSeconds), !chooser);
    if (chooser) {
        std::string names = "[";
        for (std::size_t i = 0; i < facts.chooser->compressors.size(); ++i)
            names += (i ? ", " : "") + JsonString(facts.chooser->compressors[i]);
        field("chooser",
              "{\"title\": " + JsonString(facts.chooser->title) + ", \"compressors\": " + names +
                  "], \"openHandlesAfter\": " + std::to_string(facts.chooser->openHandlesAfter) +
                  "}",
              true);
    }
    return j + "}\n";
}

}  // namespace drive
