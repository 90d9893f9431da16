// The state of the main window as tesvano-drive reports it: one JSON object in UTF-8.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "tesvano-drive-session.h"

class ConverterDialog;

namespace drive {

// What the compressor chooser showed (GBK texts), and what was left open after it.
struct ChooserFacts {
    std::string title;
    std::vector<std::string> compressors;
    int openHandlesAfter = 0;
};

// What the driving itself measured, beside the window's state.
struct RunFacts {
    bool shutdownRequested = false;     // the power-off recorder's verdict
    std::optional<double> seconds;      // wall time of the conversion handler, when it ran
    std::optional<QJsonObject> player;  // the `player` object, when a play button was driven
    // The longest the user-interface thread went without serving its events while the
    // conversion ran, when it was measured.
    std::optional<double> uiLongestGapSeconds;
    std::optional<ChooserFacts> chooser;
    struct Drop {
        bool entered = false;  // the pointer showed the drop would be taken
        bool dropped = false;  // the window took it
    };
    std::vector<Drop> drops;  // one per --drop, in order
    // The main window's titles while the conversion ran, each once, in order (GBK).
    std::vector<std::string> titles;
};

// The JSON object: messages, caption, status0, status1, sourcePath, outputPath,
// resolution, duration, elapsed, freeSpace, progress, saveAudio, videoList, audioList,
// videoSelection, audioSelection, enabled, startText (the start button's text), title
// (the window's), titles (those shown during the run), shutdownRequested, beeps, seconds,
// openFilters (the last open dialog's filters as it shows them: description and
// patterns, in order; null when no open dialog came up) and openFolder (the folder it
// opened in, or null), drops (entered and dropped, one per drop), and player when a
// play button was driven, uiLongestGapSeconds when it was measured, and chooser (title,
// compressors, openHandlesAfter) when the chooser was opened.
std::string StateJson(ConverterDialog& dialog, const Record& record, const RunFacts& facts);

// `text` (GBK) as a JSON string value.
QString JsonText(const std::string& gbk);

}  // namespace drive
