// The two compressor lists of the main window and the creation of the compressor at a
// list position. Both walk the category through codecs/compressor_devices, which applies
// the same tests to listing and creation, so position n always makes the device the list
// shows at n.
#include <string>
#include <vector>

#include "codecs/compressor_devices.h"
#include "ui/converter_dialog.h"

namespace {

// What creation says when a step fails, per kind of compressor.
struct CreationMessages {
    LPCSTR noDeviceEnumerator;
    LPCSTR noCategoryEnumerator;
    LPCSTR bindFailed;
};

constexpr CreationMessages kVideoMessages = {"不能建立系统媒体流!", "不能建立视频流!",
                                             "不能反对对象!"};
constexpr CreationMessages kAudioMessages = {"不能建立系统连接!", "未能建立音频流!",
                                             "错误的对象结合!"};

void CreateCompressor(CompressorKind kind, LONG position, IBaseFilter** slot,
                      const CreationMessages& messages) {
    if (!slot) {
        AfxMessageBox("收到无效指针!");
        return;
    }
    switch (CreateCompressorAt(kind, position, slot)) {
        case DeviceWalk::NoDeviceEnumerator:
            AfxMessageBox(messages.noDeviceEnumerator);
            break;
        case DeviceWalk::NoCategoryEnumerator:
            AfxMessageBox(messages.noCategoryEnumerator);
            break;
        case DeviceWalk::BindFailed:
            AfxMessageBox(messages.bindFailed);
            break;
        case DeviceWalk::Done:
        case DeviceWalk::EmptyCategory:     // nothing to make, and nothing to say
        case DeviceWalk::PositionNotFound:  // past the list, or no selection
            break;
    }
}

}  // namespace

HRESULT ConverterDialog::FillVideoCompressorList() {
    videoCompressorList.ResetContent();
    std::vector<std::string> names;
    HRESULT status = S_OK;
    switch (ListCompressors(CompressorKind::Video, &names, &status)) {
        case DeviceWalk::NoDeviceEnumerator:
            AfxMessageBox("不能建立系统媒体模式!");
            return status;
        case DeviceWalk::NoCategoryEnumerator:
            AfxMessageBox("不能建立视频流!");
            return status;
        default:  // an empty category leaves the list empty
            break;
    }
    for (const std::string& name : names) videoCompressorList.AddString(name.c_str());
    videoCompressorList.SetCurSel(0);
    UpdateData(FALSE);
    return S_OK;
}

// Runs once per start and does not empty the list first.
void ConverterDialog::FillAudioCompressorList() {
    std::vector<std::string> names;
    switch (ListCompressors(CompressorKind::Audio, &names)) {
        case DeviceWalk::NoDeviceEnumerator:
            return;
        case DeviceWalk::NoCategoryEnumerator:
        case DeviceWalk::EmptyCategory:
            audioCompressorList.AddString("<< No entries >>");
            audioCompressorList.SetCurSel(-1);
            return;
        default:
            break;
    }
    for (const std::string& name : names) audioCompressorList.AddString(name.c_str());
    audioCompressorList.SetCurSel(0);
}

void ConverterDialog::CreateVideoCompressor(LONG position, IBaseFilter** slot) {
    CreateCompressor(CompressorKind::Video, position, slot, kVideoMessages);
}

void ConverterDialog::CreateAudioCompressor(LONG position, IBaseFilter** slot) {
    CreateCompressor(CompressorKind::Audio, position, slot, kAudioMessages);
}
