// "开始转换(&B)", first phase: the window's choices become a conversion graph, with the
// window showing what the build finds and telling every failure in its own words.
#include "engine/conversion_graph.h"
#include "ui/converter_dialog.h"

// What the build asks of the window.
class ConversionWindowHost : public ConversionBuildHost {
  public:
    explicit ConversionWindowHost(ConverterDialog& dialog) : d_(dialog) {}

    void StopPreview() override { d_.StopPlayback(); }
    // Assigning null releases the old filter and has to come first: the creation empties the slot
    // without releasing it, so a filter still held there would leak. The pointer returned is
    // borrowed, with the dialog's slot keeping the reference. It is null when nothing could be
    // made, which includes a list without a selection; that case shows no message.
    IBaseFilter* RecreateVideoCompressor() override {
        d_.videoCompressor = nullptr;
        d_.CreateVideoCompressor(d_.videoCompressorList.GetCurSel(), d_.videoCompressor.put());
        return d_.videoCompressor.get();
    }
    // Follows the same release-then-create order as the video slot, for the same reason.
    IBaseFilter* RecreateAudioCompressor() override {
        d_.audioCompressor = nullptr;
        d_.CreateAudioCompressor(d_.audioCompressorList.GetCurSel(), d_.audioCompressor.put());
        return d_.audioCompressor.get();
    }
    void ShowResolution(LONG height, LONG width) override {
        // Height first, as the window has always shown it.
        d_.resolutionText.Format("%d X %d ", static_cast<int>(height), static_cast<int>(width));
        // Copies the member text into the controls; without it the window would keep showing the
        // previous size. A 1920 by 1080 source reads "1080 X 1920 ".
        d_.UpdateData(FALSE);
    }
    // Splits the seconds into hours, minutes and seconds: 3725 gives 3725 / 3600 = 1, 125 / 60 = 2
    // and 3725 % 60 = 5, shown as "01:02:05". Hours do not wrap at 24. A duration that could not
    // be read arrives as 0 and shows "00:00:00".
    void ShowDuration(ULONG seconds) override {
        // Receives the source's whole length here, not a running count.
        d_.elapsedSeconds = seconds;
        d_.durationText.Format("%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                               static_cast<int>(seconds % 3600 / 60),
                               static_cast<int>(seconds % 60));
        d_.UpdateData(FALSE);
    }
    // Writes to pane 1 only, which the start of the conversion has blanked.
    void ShowAudioResult(AudioResult result) override {
        switch (result) {
            case AudioResult::Connected:
                d_.SetStatusText(1, "视频流与音频流正确!");
                break;
            case AudioResult::NotFound:
                d_.SetStatusText(1, "音频流不正确!");
                break;
            case AudioResult::NotWanted:
                d_.SetStatusText(1, "没有音频流!");
                break;
        }
    }
    // These are notices, not failures: nothing is returned to the build, which goes on once the
    // box is closed.
    void Tell(Notice notice) override {
        switch (notice) {
            case Notice::NoSyncSourceRemoval:
                AfxMessageBox("格式事件有误!");
                break;
            case Notice::NoDuration:
                AfxMessageBox(
                    "不能持续得到来源文件.\r\n\r\n连接是应该恰当工作但是\r\n不准确跟踪压缩.");
                break;
        }
    }

  private:
    ConverterDialog& d_;
};

namespace {

// The message of each way a build can end early; null: none is shown.
LPCSTR BuildFailureText(BuildFailure failure) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // BuildFailure value without a text here.
    switch (failure) {
        case BuildFailure::None:
        case BuildFailure::NoAudioFormatBlock:
            return nullptr;
        case BuildFailure::SourceNameTooLong:
        case BuildFailure::OutputNameTooLong:
            return "文件名太长!";
        case BuildFailure::SourceMissing:
            return "指定输出文件不存在,\r\n\r\n请提供一个有效媒体文件名!";
        case BuildFailure::OutputIsSource:
            return "输出文件不能是来源文件,\r\n\r\n请另选一个输出文件名!";
        case BuildFailure::NoFilterGraph:
            return "不能建立一连接!";
        case BuildFailure::NoCaptureBuilder:
            return "不能捕获连接!";
        case BuildFailure::NoSourceFilter:
            return "来源媒体流不能为文件输出!";
        case BuildFailure::NoVideoGrabber:
            return "动态库创建错误!";
        case BuildFailure::VideoTypeRefused:
            return "不能检查媒体类型!";
        case BuildFailure::NoOutputFile:
            return "不能建立输出文件名!";
        case BuildFailure::CannotAddVideoGrabber:
            return "不能给连接添加视频";
        case BuildFailure::CannotAddVideoCompressor:
            return "不能解释视频编码格式,\r\n\r\n输出文件格式可能不相容选择的编码格式,\r\n"
                   "请重新选择视频编码格式,\r\n也有可能没有颁发许可证的视频编码格式被使用.";
        case BuildFailure::CannotConnectVideo:
            return "不能把视频流连接上";
        case BuildFailure::CannotConnectVideoCompressor:
            return "不能把视频流连接到选择的编码格式上.\r\n\r\n输入视频文件格式可能不相容,\r\n"
                   "请试试别的编码格式.";
        case BuildFailure::CannotConnectVideoToMux:
            return "不能把视频流连接到Mux.\r\n\r\n有选择的视频流可能和内容不相容.\r\n"
                   "请选择别的编码格式!\r\n可能应用了没有颁发许可证的编码格式.";
        case BuildFailure::WrongVideoFormat:
            return "错误的视频格式!";
        case BuildFailure::NoAudioGrabber:
            return "动态库调用错误!";
        case BuildFailure::CannotAddAudioGrabber:
            return "不能添加音频的过滤器!";
        case BuildFailure::CannotConnectSourceAudio:
            return "不能把来源音频连接到输出!";
        case BuildFailure::CannotAddAudioCompressor:
            return "不能把视频流连接到Mux.\r\n\r\n有选择的视频流可能和内容不相容.\r\n"
                   "请选择别的Windows Media encoders!\r\n可能应用了没有颁发许可证的编码格式.";
        case BuildFailure::CannotConnectAudioToMux:
            return "不能把音频信号连接到Mux";
        case BuildFailure::NoSeekingCapabilities:
            return "不能为输入文件读寻找方式!";
        case BuildFailure::CannotSetInterleavingMode:
            return "不匹配方式连在一起!";
        case BuildFailure::CannotSetInterleavingTimes:
            return "将不确定的时间连在一起!";
        case BuildFailure::MissingInterface:
            // The framework lacked an object it always has: nothing can run.
            return "格式转换失败!";
    }
    // Reached only by a value without a case above; the build would then end without a message,
    // just as for the null cases.
    return nullptr;
}

}  // namespace

// One button both starts and stops. A start goes from controls to members, to a request, to a
// graph, and then to the run; each early return before the run leaves nothing converting.
void ConverterDialog::OnStartConversion() {
    // During a run the button reads "停止转换(&B)".
    if (runStop) {
        StopConversion(StopCause::User);
        return;
    }
    // Brings the controls' current contents into the members, from which the request below is
    // filled. A click that stops a run returns before this.
    UpdateData(TRUE);
    // Before anything changes, so that keeping the file keeps the window as it was too.
    if (!ConfirmReplacingOutput()) return;
    SetStatusText(0, "");
    // Otherwise the audio result of an earlier attempt would still stand if this build failed
    // before reporting its own.
    SetStatusText(1, "");

    // The request holds its own copies of the paths, separate from the members that the host's
    // window updates work on.
    ConversionRequest request;
    request.sourcePath = sourcePath.str();
    request.outputPath = outputPath.str();
    // BOOL is an integer type, so the comparison turns any nonzero value into true.
    request.saveAudio = saveAudio != FALSE;
    request.suppressDurationWarning = suppressDurationWarning != FALSE;

    // Declared before the graph, so the graph is released first whatever happens.
    ConversionWindowHost host(*this);
    ConversionGraph graph;
    const BuildFailure failure = BuildConversionGraph(request, host, graph);
    if (failure != BuildFailure::None) {
        // The message box appears while the partly built graph still exists; the return afterwards
        // releases whatever had been acquired.
        if (LPCSTR text = BuildFailureText(failure)) AfxMessageBox(text);
        return;
    }
    // The graph is a local of this handler and is released on return, so the run has to be
    // finished with it by the time this call comes back.
    RunConversion(graph);
}
