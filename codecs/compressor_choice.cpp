// The remembered compressor choices: restored from the settings file at start-up, and
// written there on every selection change before the new compressor is made. A write
// that fails changes nothing else: the selection and the new compressor still count.
#include "codecs/compressor_settings.h"
#include "ui/converter_dialog.h"

void ConverterDialog::RestoreCompressorChoices() {
    const LONG video = ReadStoredPosition(CompressorKind::Video);
    videoCompressorList.SetCurSel(video);  // outside the list: no selection
    videoCompressor = nullptr;
    CreateVideoCompressor(video, videoCompressor.put());

    const LONG audio = ReadStoredPosition(CompressorKind::Audio);
    audioCompressorList.SetCurSel(audio);
    audioCompressor = nullptr;
    CreateAudioCompressor(audio, audioCompressor.put());
}

void ConverterDialog::OnVideoCompressorChanged() {
    UpdateData(TRUE);
    const LONG position = videoCompressorList.GetCurSel();
    StorePosition(CompressorKind::Video, position);
    videoCompressor = nullptr;
    CreateVideoCompressor(position, videoCompressor.put());
}

void ConverterDialog::OnAudioCompressorChanged() {
    UpdateData(TRUE);
    const LONG position = audioCompressorList.GetCurSel();
    StorePosition(CompressorKind::Audio, position);
    audioCompressor = nullptr;
    CreateAudioCompressor(position, audioCompressor.put());
}
