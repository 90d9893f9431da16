// "参数设置(&C)": the system's compressor chooser over every video compressor. Nothing of
// the choice is kept: a conversion uses the compressor of the video list.
#include <cstring>

#include "platform/vfw/vfw.h"
#include "ui/converter_dialog.h"

void ConverterDialog::OnCompressorSettings() {
    COMPVARS choice;
    std::memset(&choice, 0, sizeof choice);
    choice.cbSize = sizeof choice;
    ICCompressorChoose(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE | ICMF_CHOOSE_PREVIEW,
                       nullptr, nullptr, &choice, "设置视频编码参数");
    if (!choice.hic) return;  // cancelled, or nothing chosen
    ICSeqCompressFrameEnd(&choice);
    ICCompressorFree(&choice);
    ICClose(choice.hic);  // as the record holds it after the free: already emptied there
}
