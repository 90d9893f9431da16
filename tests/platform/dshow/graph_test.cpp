// Graph building: COM classes, device categories, media detector, intelligent connect,
// the multiplexer's growing inputs, the grabber's type filter, bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "engine/pin_routines.h"
#include "platform/dshow/device_enum.h"
#include "platform/dshow/ffmpeg/reader.h"
#include "tests/engine/conversion_host.h"
#include "tests/fixtures/fixtures.h"
#include "tests/support/avi_chunks.h"
#include "tests/support/stalling_source.h"
#include "tests/support/thread_count.h"

namespace {

using namespace conversion_test;

// Waits for `done` to hold, looking every few milliseconds, for at most a minute.
template <class Done>
bool WaitUntil(Done&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// These tests check the framework at two levels. Some create COM objects directly and question
// them about device lists, stream types, accepted media types and pins; others let
// BuildConversionGraph assemble a whole ConversionGraph and then examine or run it. Each test that
// uses COM opens an Apartment first, so that it outlives the interface pointers declared after it.
// Create returns null on failure, and the first test establishes that the classes the others rely
// on can be made. Failing input is judged by the step that refuses it and by the output pointer
// staying null.
template <class T>
com::Ptr<T> Create(REFCLSID clsid) {
    com::Ptr<T> p;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::Iid(), p.put_void());
    return p;
}

TEST(Classes, EveryFrameworkClassIsCreatable) {
    Apartment apt;
    EXPECT_TRUE(Create<IGraphBuilder>(CLSID_FilterGraph));
    EXPECT_TRUE(Create<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder));
    EXPECT_TRUE(Create<ISampleGrabber>(CLSID_SampleGrabber));
    EXPECT_TRUE(Create<ICreateDevEnum>(CLSID_SystemDeviceEnum));
    EXPECT_TRUE(Create<IMediaDet>(CLSID_MediaDet));
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    // Running, seeking, events and the clock are all reached by querying the one graph object, so
    // it must answer for each of these interfaces.
    for (const IID* iid :
         {&IID_IMediaControl, &IID_IMediaSeeking, &IID_IMediaEvent, &IID_IMediaFilter}) {
        com::Ptr<IUnknown> u;
        EXPECT_EQ(graph->QueryInterface(*iid, u.put_void()), S_OK);
    }
}

TEST(DeviceEnum, CategoriesListCompressorsWithNameAndClsid) {
    Apartment apt;
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
    com::Ptr<IEnumMoniker> e;
    // An identifier that belongs to no category. The answer is S_FALSE with a null enumerator, so
    // callers must compare with S_OK and not use FAILED.
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(devEnum->CreateClassEnumerator(other, e.put(), 0), S_FALSE);
    EXPECT_FALSE(e);
    for (const CLSID* cat : {&CLSID_VideoCompressorCategory, &CLSID_AudioCompressorCategory}) {
        ASSERT_EQ(devEnum->CreateClassEnumerator(*cat, e.put(), 0), S_OK);
        // A reset before the first Next must leave the enumerator at the first device.
        e->Reset();
        IMoniker* m = nullptr;
        int n = 0;
        while (e->Next(1, &m, nullptr) == S_OK) {
            auto moniker = com::Ptr<IMoniker>::Adopt(m);
            com::Ptr<IPropertyBag> bag;
            // The moniker's storage gives the device's properties without creating the filter.
            // BindToObject below creates the filter itself.
            ASSERT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.put_void()),
                      S_OK);
            com::Variant name, clsidText;
            // The type is set before the read to ask for text.
            name.get()->vt = VT_BSTR;
            clsidText.get()->vt = VT_BSTR;
            ASSERT_EQ(bag->Read(u"FriendlyName", name.get(), nullptr), S_OK);
            ASSERT_EQ(bag->Read(u"CLSID", clsidText.get(), nullptr), S_OK);
            CLSID clsid;
            ASSERT_EQ(CLSIDFromString(clsidText.get()->bstrVal, &clsid), S_OK);
            com::Ptr<IBaseFilter> f;
            ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.put_void()), S_OK);
            CLSID got;
            f->GetClassID(&got);
            // The class identifier in the property bag must be that of the filter the moniker
            // creates, otherwise a device chosen from the list could turn out to be another one.
            EXPECT_EQ(got, clsid);
            ++n;
        }
        // A lower bound for each category, so adding compressors does not break the test.
        EXPECT_GE(n, 8);
    }
}

// Names are converted as text, not widened byte by byte: a name outside ASCII keeps its
// characters.
TEST(DeviceEnum, DeviceNamesKeepTheirCharacters) {
    // Each of the four Chinese characters is three bytes in UTF-8 and one UTF-16 unit, so widening
    // bytes would yield 12 units where 4 are expected. The accented letters are two bytes each and
    // one unit.
    const struct {
        const char* utf8;
        std::u16string wide;
    } cases[] = {
        {"Cinepak Codec by Radius", u"Cinepak Codec by Radius"},
        {"MPEG-4 \u89c6\u9891\u538b\u7f29", u"MPEG-4 \u89c6\u9891\u538b\u7f29"},
        {"Lame MP3 \u00e9\u00e8", u"Lame MP3 \u00e9\u00e8"},
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dshow::DeviceName(c.utf8), c.wide) << c.utf8;
    }
    // A null name counts as an empty one.
    EXPECT_EQ(dshow::DeviceName(nullptr), u"");
}

// A file on a share that does not answer: the media detector's open gives up after its
// bound instead of holding the caller (the window's thread) for as long as the share is
// silent; the read is left behind, and its thread ends once the share answers. Whether
// the silence meets the open's first read or only libavformat's look at the end of a
// program stream for its length (a read whose failure it passes over), the open fails.
TEST(MediaDet, GivesUpOnAFileThatDoesNotAnswer) {
    Apartment apt;
    const struct {
        const char* file;
        std::int64_t heldBeforeEnd;  // bytes before the end where the silence starts; -1: all
        LONG streams;
    } cases[] = {{"clip.avi", -1, 2}, {"clip.vob", 4096, 2}};
    for (const auto& c : cases) {
        const std::string file = fixtures::Path(c.file);
        const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(file));
        const int threads = ThreadCount();
        const auto bound = dshow::ff::SetOpenAnswerBound(std::chrono::milliseconds(100));
        {
            stalling::Source slow;
            slow.Hold(c.heldBeforeEnd < 0 ? 0 : size - c.heldBeforeEnd);
            auto det = Create<IMediaDet>(CLSID_MediaDet);
            com::Bstr name(win32::Utf8ToUtf16(file));
            EXPECT_EQ(det->put_Filename(name.get()), HRESULT_FROM_WIN32(ERROR_TIMEOUT)) << c.file;
            EXPECT_EQ(slow.StuckReads(), 1) << c.file << ": it gave up while the read was held";
            LONG count = 0;
            EXPECT_TRUE(FAILED(det->get_OutputStreams(&count))) << c.file;
            slow.Open();
            EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }))
                << c.file << ": " << ThreadCount() << " threads, " << threads << " before";
            EXPECT_EQ(slow.ReadsAfterCancel(), 0) << c.file;
            // The same file answering is probed as ever.
            ASSERT_EQ(det->put_Filename(name.get()), S_OK) << c.file;
            EXPECT_EQ(det->get_OutputStreams(&count), S_OK) << c.file;
            EXPECT_EQ(count, c.streams) << c.file;
        }
        dshow::ff::SetOpenAnswerBound(bound);
    }
}

TEST(MediaDet, ReportsStreamTypesAndRefusesNonMedia) {
    Apartment apt;
    struct Case {
        const char* file;
        int streams;
        bool audio;
    } cases[] = {{"clip.avi", 2, true}, {"clip_silent.mov", 1, false}, {"clip.vob", 2, true}};
    for (const Case& c : cases) {
        auto det = Create<IMediaDet>(CLSID_MediaDet);
        com::Bstr name(win32::Utf8ToUtf16(fixtures::Path(c.file)));
        // The file name comes first: the stream count and types queried below are those of this
        // file.
        ASSERT_EQ(det->put_Filename(name.get()), S_OK) << c.file;
        LONG count = 0;
        ASSERT_EQ(det->get_OutputStreams(&count), S_OK);
        EXPECT_EQ(count, c.streams) << c.file;
        bool audio = false;
        // Audio may be at any index, so all streams are looked at. put_CurrentStream selects the
        // one that get_StreamType describes.
        for (LONG i = 0; i < count; ++i) {
            ASSERT_EQ(det->put_CurrentStream(i), S_OK);
            GUID major;
            ASSERT_EQ(det->get_StreamType(&major), S_OK);
            audio = audio || major == MEDIATYPE_Audio;
        }
        EXPECT_EQ(audio, c.audio) << c.file;
        // Valid indexes run from 0 to count - 1, so the count itself is the first one refused.
        EXPECT_EQ(det->put_CurrentStream(count), E_INVALIDARG);
    }
    for (const char* bad : {"empty.avi", "text.avi"}) {
        auto det = Create<IMediaDet>(CLSID_MediaDet);
        com::Bstr name(win32::Utf8ToUtf16(fixtures::Path(bad)));
        EXPECT_TRUE(FAILED(det->put_Filename(name.get()))) << bad;
        // Starts at a nonzero value, and the call must report failure instead of a count. A
        // refused file leaves the detector with no streams to describe.
        LONG count = 5;
        EXPECT_TRUE(FAILED(det->get_OutputStreams(&count)));
    }
}

TEST(IntelligentConnect, InsertsSplitterDecoderAndConverterAndLeavesAudioPinFree) {
    Apartment apt;
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    com::Ptr<IBaseFilter> source;
    std::u16string path = win32::Utf8ToUtf16(fixtures::Path("clip.avi"));
    ASSERT_EQ(graph->AddSourceFilter(path.c_str(), u"Source", source.put()), S_OK);
    auto grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber);
    auto grabber = com::Ptr<ISampleGrabber>::Query(grabberFilter);
    AM_MEDIA_TYPE vt{};
    vt.majortype = MEDIATYPE_Video;
    vt.subtype = MEDIASUBTYPE_RGB24;
    // The wanted type is in place before Connect, which has to find a chain of filters ending in
    // RGB24.
    ASSERT_EQ(grabber->SetMediaType(&vt), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.get(), u"VideoGrabber"), S_OK);
    // One call joins two pins that have no format in common. The file's bytes are split into
    // streams, the video is decoded, and the picture is converted to RGB24.
    ASSERT_EQ(graph->Connect(OutputPinAt(source.get(), 0), InputPinAt(grabberFilter.get(), 0)),
              S_OK);
    // source, grabber and the three inserted filters; the failed audio attempt left nothing.
    com::Ptr<IEnumFilters> filters;
    graph->EnumFilters(filters.put());
    IBaseFilter* f = nullptr;
    int count = 0;
    while (filters->Next(1, &f, nullptr) == S_OK) {
        // Next returns each filter with a reference, and counting needs none of them.
        f->Release();
        ++count;
    }
    EXPECT_EQ(count, 5);
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(grabber->GetConnectedMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
    // The format type and size are checked before the cast, since pbFormat holds a VIDEOINFOHEADER
    // only if both fit.
    ASSERT_EQ(mt.formattype, FORMAT_VideoInfo);
    ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 160);
    // A positive height means that the rows run from the bottom up.
    EXPECT_EQ(vih->bmiHeader.biHeight, 128);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
    // GetConnectedMediaType filled mt with an allocated format block. vih points into it, so it is
    // freed after the last use of vih.
    FreeMediaType(mt);
    com::Ptr<IPin> feeding;
    // The pin feeding the grabber belongs to the last inserted filter, and the search for audio
    // goes upstream from there.
    InputPinAt(grabberFilter.get(), 0)->ConnectedTo(feeding.put());
    com::Ptr<IPin> audio;
    ASSERT_EQ(FindUpstreamOutputPin(feeding.get(), MEDIATYPE_Audio, 0, audio.put()), S_OK);
    com::Ptr<IPin> peer;
    // Audio must be offered but not connected, so that a later step can attach its own branch to
    // this pin.
    EXPECT_EQ(audio->ConnectedTo(peer.put()), VFW_E_NOT_CONNECTED);
}

TEST(SampleGrabber, AcceptsOnlyItsMediaType) {
    Apartment apt;
    auto grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber);
    auto grabber = com::Ptr<ISampleGrabber>::Query(grabberFilter);
    // Held as a plain pointer that is never released here, so grabberFilter has to outlive it.
    IPin* in = InputPinAt(grabberFilter.get(), 0);
    ASSERT_NE(in, nullptr);
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Audio;
    want.subtype = MEDIASUBTYPE_PCM;
    want.formattype = FORMAT_WaveFormatEx;
    grabber->SetMediaType(&want);
    // The first case matches in full, and each of the others changes exactly one of the three
    // fields. That shows that each field is compared by itself.
    struct Case {
        GUID major, sub, format;
        HRESULT expect;
    } cases[] = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, S_OK},
                 {MEDIATYPE_Video, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, S_FALSE},
                 {MEDIATYPE_Audio, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx, S_FALSE},
                 {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_VideoInfo, S_FALSE}};
    for (const Case& c : cases) {
        AM_MEDIA_TYPE t{};
        t.majortype = c.major;
        t.subtype = c.sub;
        t.formattype = c.format;
        // A refusal is S_FALSE, not an error code, so the exact value is compared. SUCCEEDED would
        // be true for both answers.
        EXPECT_EQ(in->QueryAccept(&t), c.expect);
    }
    // GUID_NULL in the wanted format type accepts any format type.
    want.formattype = GUID_NULL;
    grabber->SetMediaType(&want);
    // The same type that the last case above refused. Only the wanted format type has changed in
    // between.
    AM_MEDIA_TYPE t{};
    t.majortype = MEDIATYPE_Audio;
    t.subtype = MEDIASUBTYPE_PCM;
    t.formattype = FORMAT_VideoInfo;
    EXPECT_EQ(in->QueryAccept(&t), S_OK);
}

TEST(AviMux, OffersOneMoreInputAfterEachConnectedOne) {
    Apartment apt;
    const std::u16string file =
        win32::Utf8ToUtf16((std::filesystem::temp_directory_path() / "mux_inputs.avi").string());
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    auto builder = Create<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    com::Ptr<IBaseFilter> mux;
    com::Ptr<IFileSinkFilter> sink;
    // An audio subtype is no container type, so no file can be set up for it.
    GUID wrong = MEDIASUBTYPE_PCM;
    EXPECT_TRUE(FAILED(builder->SetOutputFileName(&wrong, file.c_str(), mux.put(), sink.put())));
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), mux.put(), sink.put()),
              S_OK);
    // A new mux has exactly one input.
    EXPECT_TRUE(InputPinAt(mux.get(), 0));
    EXPECT_FALSE(InputPinAt(mux.get(), 1));
    com::Ptr<IPin> writerPin;
    // SetOutputFileName has already joined the mux to a file writer, so the caller connects only
    // the inputs.
    ASSERT_EQ(OutputPinAt(mux.get(), 0)->ConnectedTo(writerPin.put()), S_OK);
    LPOLESTR name = nullptr;
    // GetCurFile allocates the string it returns, and the caller frees it with CoTaskMemFree.
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), file);
    CoTaskMemFree(name);
    auto inter = com::Ptr<IConfigInterleaving>::Query(mux);
    ASSERT_TRUE(inter);
    EXPECT_EQ(inter->put_Mode(INTERLEAVE_FULL), S_OK);
    // One second and half a second in units of 100 ns. The two differ, so values swapped between
    // setting and getting would be noticed.
    REFERENCE_TIME period = 10000000, preroll = 5000000, p2 = 0, r2 = 0;
    EXPECT_EQ(inter->put_Interleaving(&period, &preroll), S_OK);
    inter->get_Interleaving(&p2, &r2);
    EXPECT_EQ(p2, period);
    EXPECT_EQ(r2, preroll);
    // Once the video compressor's output is connected, a second input appears.
    RecordingHost host(1, 2);
    ConversionGraph g;
    // A second file name keeps this graph apart from the mux above, which still exists.
    const std::string out = (std::filesystem::temp_directory_path() / "mux_inputs2.avi").string();
    ASSERT_EQ(BuildConversionGraph(Request(fixtures::Path("clip_silent.avi"), out, false), host, g),
              BuildFailure::None);
    // Video occupies input 0 and no audio is connected, so input 1 is the free one and there is no
    // input 2 yet.
    EXPECT_TRUE(InputPinAt(g.mux.get(), 1));
    EXPECT_FALSE(InputPinAt(g.mux.get(), 2));
}

// A missing file gives no source filter; a file that is no media gives a source whose
// output connects to nothing.
TEST(BadInput, MissingFilesGiveNoSourceAndNonMediaFilesConnectToNothing) {
    Apartment apt;
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    com::Ptr<IBaseFilter> none;
    // The path does not exist, so the failure has to come when the source is added, and `none`
    // must stay null.
    EXPECT_TRUE(FAILED(graph->AddSourceFilter(u"/nonexistent/file.avi", u"Source", none.put())));
    EXPECT_FALSE(none);
    for (const char* bad : {"empty.avi", "text.avi"}) {
        SCOPED_TRACE(bad);
        auto g = Create<IGraphBuilder>(CLSID_FilterGraph);
        com::Ptr<IBaseFilter> source;
        const std::u16string path = win32::Utf8ToUtf16(fixtures::Path(bad));
        // Refusing the file this early is also acceptable. If a source is made, the connection
        // below must fail instead.
        if (FAILED(g->AddSourceFilter(path.c_str(), u"Source", source.put()))) continue;
        auto grabber = Create<IBaseFilter>(CLSID_SampleGrabber);
        AM_MEDIA_TYPE video{};
        video.majortype = MEDIATYPE_Video;
        video.subtype = MEDIASUBTYPE_RGB24;
        ASSERT_EQ(com::Ptr<ISampleGrabber>::Query(grabber)->SetMediaType(&video), S_OK);
        ASSERT_EQ(g->AddFilter(grabber.get(), u"VideoGrabber"), S_OK);
        // The grabber wants RGB24 video, and no chain of filters can lead there from a file
        // without media.
        EXPECT_TRUE(FAILED(g->Connect(OutputPinAt(source.get(), 0), InputPinAt(grabber.get(), 0))));
    }
}

TEST(BadInput, ANameWithTheReplacementCharacterIsRefused) {
    // What a conversion leaves of a character it could not convert: "\xEF\xBF\xBD.mpg"
    // could be any of several files, "?.avi" would be written under another name.
    Apartment apt;
    // One error code is expected for source and output alike, so a refused name can be told from a
    // missing file.
    const HRESULT refused = HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION);
    const std::string folder = std::filesystem::temp_directory_path().string();
    // A file of that very name exists: the refusal is of the name, not of a missing file.
    const std::string named = folder + "/\xEF\xBF\xBD.mpg";
    std::filesystem::copy_file(fixtures::Path("mpeg1.mpg"), named,
                               std::filesystem::copy_options::overwrite_existing);
    const std::u16string badSource = win32::Utf8ToUtf16(named);
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    com::Ptr<IBaseFilter> source;
    EXPECT_EQ(graph->AddSourceFilter(badSource.c_str(), u"Source", source.put()), refused);
    EXPECT_FALSE(source);
    // The extension takes the last 4 units, so the insertion lands just before the dot, after the
    // x. 0xD800 is the first half of a surrogate pair, and with no second half after it the name
    // is not valid UTF-16. It is inserted after the conversion because valid UTF-8 cannot express
    // it.
    std::u16string lone = win32::Utf8ToUtf16(folder + "/x.mpg");
    lone.insert(lone.size() - 4, 1, static_cast<char16_t>(0xD800));
    EXPECT_EQ(graph->AddSourceFilter(lone.c_str(), u"Source", source.put()), refused);

    auto builder = Create<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    const std::u16string badOutput = win32::Utf8ToUtf16(folder + "/\xEF\xBF\xBD\xEF\xBF\xBD.avi");
    com::Ptr<IBaseFilter> mux;
    com::Ptr<IFileSinkFilter> sink;
    EXPECT_EQ(
        builder->SetOutputFileName(&MEDIASUBTYPE_Avi, badOutput.c_str(), mux.put(), sink.put()),
        refused);
    // The name is refused before a mux is handed out.
    EXPECT_FALSE(mux);
    std::filesystem::remove(named);
}

TEST(FileWriter, NeverOpensTheFileTheSourceReads) {
    // The build refuses an output that names the source; the file writer refuses it
    // too, by device and inode, when it is reached by a link the build never saw.
    Apartment apt;
    const std::string dir = std::filesystem::temp_directory_path().string();
    const std::string source = dir + "/kept.mpg", link = dir + "/link.avi";
    std::filesystem::copy_file(fixtures::Path("mpeg1.mpg"), source,
                               std::filesystem::copy_options::overwrite_existing);
    // A link left by an earlier run would make create_hard_link fail.
    std::filesystem::remove(link);
    // A hard link is a second name for the same file: the paths differ, the device and inode do
    // not, and comparing names would find nothing.
    std::filesystem::create_hard_link(source, link);
    // Opening the file for writing would normally cut it to 0 bytes, so an unchanged size shows
    // that it was left alone.
    const auto size = std::filesystem::file_size(source);
    RecordingHost host(1, 2);
    ConversionGraph g;
    // The build is given a harmless output name and succeeds. The link is put in its place
    // afterwards.
    ASSERT_EQ(BuildConversionGraph(Request(source, dir + "/other.avi", true), host, g),
              BuildFailure::None);
    const std::u16string wide = win32::Utf8ToUtf16(link);
    // Setting the name succeeds, because the writer compares files when the graph is run. The
    // refusal therefore shows up in the result of Run.
    ASSERT_EQ(g.fileSink->SetFileName(wide.c_str(), nullptr), S_OK);
    const RunResult r = RunGraph(g);
    EXPECT_EQ(r.run, HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(std::filesystem::file_size(source), size);
    std::filesystem::remove(link);
    std::filesystem::remove(source);
}

// A source on a share that stops answering mid-run: its read never comes back until the
// test lets it. The stop returns while the splitter waits for that read, no read is made
// after the cancel, and the thread the read was left on ends once it comes back. A
// second run cannot read a source that a read still holds: it fails at its start, and
// runs once the read is back.
TEST(Splitter, AStopLeavesAReadThatNeverComesBackBehind) {
    Apartment apt;
    fixtures::MakeLongClip("long.mpg", 30);
    const int threads = ThreadCount();
    {
        stalling::Source slow;
        RecordingHost host(1, 2);
        ConversionGraph g;
        ASSERT_EQ(BuildConversionGraph(Request("long.mpg", "out.avi", true), host, g),
                  BuildFailure::None);
        // A few packets of each stream come, fewer than any queue takes: the splitter then
        // waits for the held read itself.
        slow.Hold(16 << 10);
        ASSERT_EQ(g.mediaControl->Run(), S_OK);
        ASSERT_TRUE(slow.WaitForAStuckRead());
        EXPECT_TRUE(slow.ReturnsWhileStuck([&] { g.mediaControl->Stop(); }))
            << "the stop waited for the read";
        EXPECT_EQ(slow.Cancels(), 1);
        EXPECT_EQ(slow.ReadsAfterCancel(), 0);

        // The few packets before the stall may still have been on their way (then no
        // file is kept); a file that is there is whole.
        if (std::filesystem::exists("out.avi")) {
            const avichunks::File file = avichunks::Read("out.avi");
            EXPECT_TRUE(file.ok()) << file.error;
        }

        EXPECT_FALSE(SUCCEEDED(g.mediaControl->Run())) << "a second run over the held read";
        const int stopped = ThreadCount();
        slow.Open();
        // The read comes back on the thread it was left on, which then ends, and the
        // source is free for a run from its start.
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == stopped - 1; }))
            << ThreadCount() << " threads, " << stopped << " with the read held";
        const RunResult again = RunGraph(g);
        EXPECT_EQ(again.run, S_OK);
        EXPECT_EQ(again.event, EC_COMPLETE);
        EXPECT_EQ(slow.ReadsAfterCancel(), 0);
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }))
        << ThreadCount() << " threads, " << threads << " before";
}

// The graph released while it runs over a source whose read never comes back: the
// release stops it as a stop does, without waiting for the read, and the file holds
// what came before, finished and indexed.
TEST(Splitter, ReleasingARunningGraphLeavesTheHeldReadBehind) {
    Apartment apt;
    fixtures::MakeLongClip("long.mpg", 30);
    const int threads = ThreadCount();
    {
        stalling::Source slow;
        RecordingHost host(1, 2);
        auto g = std::make_optional<ConversionGraph>();
        ASSERT_EQ(BuildConversionGraph(Request("long.mpg", "out.avi", true), host, *g),
                  BuildFailure::None);
        slow.Hold(static_cast<std::int64_t>(std::filesystem::file_size("long.mpg") / 2));
        ASSERT_EQ(g->mediaControl->Run(), S_OK);
        ASSERT_TRUE(slow.WaitForAStuckRead());
        // What came before the held read goes on into the file.
        ASSERT_TRUE(WaitUntil([&] {
            LONGLONG position = 0;
            g->mediaSeeking->GetCurrentPosition(&position);
            return position >= 2 * 10'000'000;
        }));
        EXPECT_TRUE(slow.ReturnsWhileStuck([&] { g.reset(); })) << "the release waited";
        EXPECT_EQ(slow.Cancels(), 1);
        const avichunks::File file = avichunks::Read("out.avi");
        EXPECT_TRUE(file.ok()) << file.error;
        EXPECT_GT(file.idx1Entries, 0u);
        const int video = file.First(true);
        ASSERT_GE(video, 0);
        EXPECT_GE(file.ends[video], 2.0);
        slow.Open();
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }))
        << ThreadCount() << " threads, " << threads << " before";
}

}  // namespace
