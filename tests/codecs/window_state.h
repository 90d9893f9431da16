// What the compressor part of the main window shows and holds, taken in one go.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device_table.h"
#include "tesvano-drive-probe.h"

namespace codecstest {

struct CompressorState {
    std::vector<std::string> video, audio;  // list entries (GBK)
    int videoSelection = -2, audioSelection = -2;
    std::optional<CLSID> videoSlot, audioSlot;
};

inline std::vector<std::string> Entries(const CComboBox& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        CString text;
        list.GetLBText(i, text);
        out.push_back(text.str());
    }
    return out;
}

inline CompressorState StateOf(ConverterDialog& d) {
    using P = ConverterDialogProbe;
    return {Entries(P::VideoList(d)),
            Entries(P::AudioList(d)),
            P::VideoList(d).GetCurSel(),
            P::AudioList(d).GetCurSel(),
            devtest::ClassOf(P::VideoCompressor(d).get()),
            devtest::ClassOf(P::AudioCompressor(d).get())};
}

}  // namespace codecstest
