// The window's state as JSON.
#include "tesvano-drive-state.h"

#include <QJsonArray>
#include <QJsonDocument>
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

QString ItemText(ConverterDialog& dialog, int id) {
    CString text;
    dialog.GetDlgItemText(id, text);
    return JsonText(text.str());
}

QJsonArray ListJson(const CComboBox& list) {
    QJsonArray out;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString entry;
        list.GetLBText(i, entry);
        out.append(JsonText(entry.str()));
    }
    return out;
}

}  // namespace

QString JsonText(const std::string& gbk) {
    return QString::fromStdU16String(win32::GbkToUtf16(gbk));
}

std::string StateJson(ConverterDialog& dialog, const Record& record, const RunFacts& facts) {
    CStatusBarCtrl& status = ConverterDialogProbe::StatusBar(dialog);
    QJsonObject j;
    QJsonArray messages;
    for (const auto& m : record.messages) messages.append(JsonText(m.text));
    j["messages"] = messages;
    j["caption"] = record.messages.empty() ? QJsonValue(QJsonValue::Null)
                                           : QJsonValue(JsonText(record.messages.front().caption));
    j["status0"] = JsonText(status.GetText(0).str());
    j["status1"] = JsonText(status.GetText(1).str());
    j["sourcePath"] = ItemText(dialog, IDC_SOURCE_PATH);
    j["outputPath"] = ItemText(dialog, IDC_OUTPUT_PATH);
    j["resolution"] = ItemText(dialog, IDC_RESOLUTION);
    j["duration"] = ItemText(dialog, IDC_DURATION);
    j["elapsed"] = ItemText(dialog, IDC_ELAPSED);
    j["freeSpace"] = ItemText(dialog, IDC_FREE_SPACE);
    j["progress"] = ConverterDialogProbe::Progress(dialog).GetPos();
    j["saveAudio"] = dialog.IsDlgButtonChecked(IDC_SAVE_AUDIO) == BST_CHECKED;
    j["videoList"] = ListJson(ConverterDialogProbe::VideoList(dialog));
    j["audioList"] = ListJson(ConverterDialogProbe::AudioList(dialog));
    j["videoSelection"] = ConverterDialogProbe::VideoList(dialog).GetCurSel();
    j["audioSelection"] = ConverterDialogProbe::AudioList(dialog).GetCurSel();

    QJsonObject enabled;
    for (int id : kControls)
        if (CWnd* control = dialog.GetDlgItem(id))
            enabled[QString::number(id)] = control->IsWindowEnabled() != FALSE;
    j["enabled"] = enabled;
    j["startText"] = ItemText(dialog, IDC_START_CONVERSION);
    CString title;
    dialog.GetWindowText(title);
    j["title"] = JsonText(title.str());
    QJsonArray titles;
    for (const std::string& t : facts.titles) titles.append(JsonText(t));
    j["titles"] = titles;
    j["shutdownRequested"] = facts.shutdownRequested;
    j["beeps"] = static_cast<qint64>(record.beeps.size());
    j["seconds"] = facts.seconds ? QJsonValue(*facts.seconds) : QJsonValue(QJsonValue::Null);
    if (facts.player) j["player"] = *facts.player;
    if (facts.uiLongestGapSeconds) j["uiLongestGapSeconds"] = *facts.uiLongestGapSeconds;
    if (facts.chooser) {
        QJsonArray names;
        for (const std::string& name : facts.chooser->compressors) names.append(JsonText(name));
        j["chooser"] = QJsonObject{{"title", JsonText(facts.chooser->title)},
                                   {"compressors", names},
                                   {"openHandlesAfter", facts.chooser->openHandlesAfter}};
    }
    return QJsonDocument(j).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace drive
