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

// Reads the control's current text from the live dialog, so the result depends on when it is
// called; the text goes through JsonText because the dialog's strings are GBK.
QString ItemText(ConverterDialog& dialog, int id) {
    CString text;
    dialog.GetDlgItemText(id, text);
    return JsonText(text.str());
}

// Entries keep their list order, so an array index is the list position that videoSelection and
// audioSelection refer to.
QJsonArray ListJson(const CComboBox& list) {
    QJsonArray out;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString entry;
        list.GetLBText(i, entry);
        out.append(JsonText(entry.str()));
    }
    return out;
}

// Keeps empty fields: n separators give n + 1 parts, and an empty text gives one empty part.
// FiltersJson relies on this to see the empty field that ends a filter.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// "desc|pattern|desc|pattern||" as the dialog lists it: each description as written, with
// the patterns that decide what it shows.
QJsonArray FiltersJson(const std::string& filter) {
    QJsonArray out;
    const std::vector<std::string> fields = Split(filter, '|');
    // Fields are taken in pairs, and the first empty description ends the list.
    // "A|*.x;*.y|B|*.*||" splits into A, *.x;*.y, B, *.*, and two empty fields, so i = 0 and 2
    // give entries and i = 4 stops. Testing i + 1 drops a last description that has no pattern
    // field.
    for (std::size_t i = 0; i + 1 < fields.size() && !fields[i].empty(); i += 2) {
        QJsonArray patterns;
        for (const std::string& p : Split(fields[i + 1], ';'))
            if (!p.empty()) patterns.append(JsonText(p));
        out.append(QJsonObject{{"description", JsonText(fields[i])}, {"patterns", patterns}});
    }
    return out;
}

}  // namespace

// GBK must be decoded explicitly, since Qt's own std::string conversion would take the bytes for
// UTF-8.
QString JsonText(const std::string& gbk) {
    return QString::fromStdU16String(win32::GbkToUtf16(gbk));
}

// Must run while the window still exists, since most values are read from its controls at this
// moment; Drive calls it before WM_CLOSE is sent. QJsonObject sorts its keys, so the order of the
// assignments does not show in the output.
std::string StateJson(ConverterDialog& dialog, const Record& record, const RunFacts& facts) {
    CStatusBarCtrl& status = ConverterDialogProbe::StatusBar(dialog);
    QJsonObject j;
    QJsonArray messages;
    for (const auto& m : record.messages) messages.append(JsonText(m.text));
    j["messages"] = messages;
    // The caption belongs to the first message only; null tells "no box came up" from a box with
    // an empty caption.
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
    // Keys are the decimal control ids, as JSON keys must be strings. A control the dialog does
    // not have is left out instead of being reported as disabled.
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
    // The cast picks a type QJsonValue can hold, as it has no constructor for size_t.
    j["beeps"] = static_cast<qint64>(record.beeps.size());
    // Null means the start button was not clicked, for example with --no-start, where 0 would read
    // as an instant run.
    j["seconds"] = facts.seconds ? QJsonValue(*facts.seconds) : QJsonValue(QJsonValue::Null);
    const win32::seams::FileDialogCall* open = nullptr;
    // There is no break, so a later open dialog replaces an earlier one; save dialogs are passed
    // over. The pointer refers into record.fileDialogs, which stays unchanged here.
    for (const auto& call : record.fileDialogs)
        if (call.open) open = &call;
    j["openFilters"] = open ? QJsonValue(FiltersJson(open->filter)) : QJsonValue(QJsonValue::Null);
    j["openFolder"] =
        open ? QJsonValue(JsonText(open->initialFolder)) : QJsonValue(QJsonValue::Null);
    QJsonArray drops;
    for (const RunFacts::Drop& d : facts.drops)
        drops.append(QJsonObject{{"entered", d.entered}, {"dropped", d.dropped}});
    j["drops"] = drops;
    // From here on a missing fact leaves its key out altogether, unlike seconds or openFilters,
    // which are written as null.
    if (facts.player) j["player"] = *facts.player;
    if (facts.uiLongestGapSeconds) j["uiLongestGapSeconds"] = *facts.uiLongestGapSeconds;
    if (facts.chooser) {
        QJsonArray names;
        for (const std::string& name : facts.chooser->compressors) names.append(JsonText(name));
        j["chooser"] = QJsonObject{{"title", JsonText(facts.chooser->title)},
                                   {"compressors", names},
                                   {"openHandlesAfter", facts.chooser->openHandlesAfter}};
    }
    // toJson gives UTF-8, and the indented form ends with a newline, so main prints the string as
    // it is.
    return QJsonDocument(j).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace drive
