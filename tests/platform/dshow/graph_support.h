// Test support: builds and runs the conversion graph the way the converter does (file
// source, AVI mux and writer, grabbers, compressors at list positions), through the
// framework's public interfaces only.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/dshow.h"
#include "platform/win32/codepage.h"

namespace graphtest {

// Build assembles a conversion graph and Run plays it, so a test can judge a conversion by the
// values the two return. Build connects source, video grabber, video compressor and mux in that
// order, then adds the audio branch if one is wanted and found, and returns the parts in a Built
// whose failedAt names the step that stopped it. Run expects a Built with an empty failedAt and
// reports the outcome in a RunResult. The small helpers find pins and compressors by position, and
// they answer failure with a null pointer, so callers test pointers instead of codes. An Apartment
// must be alive throughout.
struct Apartment {
    // Declare it before any interface pointer in a scope: locals are destroyed in reverse order,
    // so the pointers are released before CoUninitialize runs.
    Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Apartment() { CoUninitialize(); }
};

// The result code is dropped because a failed CoCreateInstance leaves the pointer null. T's own
// Iid decides which interface is asked for.
template <class T>
com::Ptr<T> Create(REFCLSID clsid) {
    com::Ptr<T> p;
    CoCreateInstance(clsid, nullptr, CLSCTX_ALL, T::Iid(), p.put_void());
    return p;
}

// Counts only pins of the wanted direction, from 0. With pins in, out, in and n = 1 for inputs,
// the first lowers n to 0, the output is skipped, and the third is returned. A null filter is
// accepted, so calls can be nested without a check between them.
inline com::Ptr<IPin> PinAt(IBaseFilter* f, PIN_DIRECTION dir, int n) {
    com::Ptr<IEnumPins> e;
    if (!f || FAILED(f->EnumPins(e.put()))) return nullptr;
    IPin* p = nullptr;
    while (e->Next(1, &p, nullptr) == S_OK) {
        // Next hands over a reference, and Adopt takes it without adding one, so pins passed over
        // are released each round.
        auto pin = com::Ptr<IPin>::Adopt(p);
        PIN_DIRECTION d;
        // The order of the conditions matters: n drops only for a pin whose direction matched.
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == dir && n-- == 0) return pin;
    }
    return nullptr;
}

// The n-th output pin upstream of `start` whose first type has `major` (the walk the
// converter does to find the source's audio).
inline com::Ptr<IPin> FindUpstream(IPin* start, REFGUID major) {
    com::Ptr<IPin> current(start);
    while (current) {
        PIN_INFO info;
        if (FAILED(current->QueryPinInfo(&info))) return nullptr;
        // QueryPinInfo returns the filter with a reference that the caller must release, hence
        // Adopt.
        auto filter = com::Ptr<IBaseFilter>::Adopt(info.pFilter);
        // Cleared so that a filter without input pins, such as the source, ends the loop.
        current = nullptr;
        com::Ptr<IEnumPins> e;
        if (FAILED(filter->EnumPins(e.put()))) return nullptr;
        IPin* p = nullptr;
        while (e->Next(1, &p, nullptr) == S_OK) {
            auto pin = com::Ptr<IPin>::Adopt(p);
            PIN_DIRECTION d;
            pin->QueryDirection(&d);
            // The peer of an input pin is the next stop. If a filter has several inputs, the last
            // one enumerated decides, and an unconnected one leaves null.
            if (d == PINDIR_INPUT) {
                current = nullptr;
                pin->ConnectedTo(current.put());
                continue;
            }
            com::Ptr<IEnumMediaTypes> types;
            if (FAILED(pin->EnumMediaTypes(types.put()))) continue;
            AM_MEDIA_TYPE* mt = nullptr;
            if (types->Next(1, &mt, nullptr) == S_OK) {
                // Compared before the type is deleted, since mt is gone afterwards.
                bool match = mt->majortype == major;
                DeleteMediaType(mt);
                if (match) return pin;
            }
        }
    }
    return nullptr;
}

// Position counts from 0 in enumeration order. A position past the end gives null, and so does a
// device that fails to bind.
inline com::Ptr<IBaseFilter> CreateCompressor(REFCLSID category, int position) {
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
    com::Ptr<IEnumMoniker> e;
    // An empty category answers S_FALSE, which is a success code, and gives no enumerator. FAILED
    // would let it through to a null pointer.
    if (!devEnum || devEnum->CreateClassEnumerator(category, e.put(), 0) != S_OK) return nullptr;
    IMoniker* m = nullptr;
    int n = 0;
    while (e->Next(1, &m, nullptr) == S_OK) {
        auto moniker = com::Ptr<IMoniker>::Adopt(m);
        if (n++ == position) {
            com::Ptr<IBaseFilter> f;
            moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, f.put_void());
            return f;
        }
    }
    return nullptr;
}

inline int CategorySize(REFCLSID category) {
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum);
    com::Ptr<IEnumMoniker> e;
    // Here too S_FALSE means that there is nothing to enumerate, so the size is 0.
    if (devEnum->CreateClassEnumerator(category, e.put(), 0) != S_OK) return 0;
    IMoniker* m = nullptr;
    int n = 0;
    while (e->Next(1, &m, nullptr) == S_OK) {
        m->Release();
        ++n;
    }
    return n;
}

struct Built {
    com::Ptr<IGraphBuilder> graph;
    // audioGrabber stays null unless audio was wanted and an audio pin was found.
    com::Ptr<IBaseFilter> source, mux, videoGrabber, audioGrabber;
    // Set once the whole audio branch is connected. It can be false in a graph that was built,
    // when no audio was wanted or the source has none.
    bool audio = false;
    std::string failedAt;  // empty when the graph was built
};

// `video` and `audio` are positions in the two compressor categories. On failure the parts made so
// far are returned along with the name of the step, and later steps are not tried.
inline Built Build(const std::string& source, const std::string& output, int video, int audio,
                   bool wantAudio) {
    Built b;
    b.graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    auto builder = Create<ICaptureGraphBuilder>(CLSID_CaptureGraphBuilder);
    if (!b.graph || !builder || FAILED(builder->SetFiltergraph(b.graph.get()))) {
        b.failedAt = "create";
        return b;
    }
    std::u16string src = win32::Utf8ToUtf16(source), out = win32::Utf8ToUtf16(output);
    if (FAILED(b.graph->AddSourceFilter(src.c_str(), u"Source", b.source.put())) || !b.source) {
        b.failedAt = "source";
        return b;
    }
    // A null compressor is reported after the output has been set up, so if both go wrong failedAt
    // reads "output".
    auto vcomp = CreateCompressor(CLSID_VideoCompressorCategory, video);
    b.videoGrabber = Create<IBaseFilter>(CLSID_SampleGrabber);
    auto grabber = com::Ptr<ISampleGrabber>::Query(b.videoGrabber);
    AM_MEDIA_TYPE vt{};
    vt.majortype = MEDIATYPE_Video;
    vt.subtype = MEDIASUBTYPE_RGB24;
    vt.bFixedSizeSamples = TRUE;
    vt.lSampleSize = 800;
    // Set before connecting, because the grabber checks offered types against it. Asking for RGB24
    // makes Connect bring in whatever decoding and conversion is needed.
    grabber->SetMediaType(&vt);
    com::Ptr<IFileSinkFilter> sink;
    if (FAILED(
            builder->SetOutputFileName(&MEDIASUBTYPE_Avi, out.c_str(), b.mux.put(), sink.put()))) {
        b.failedAt = "output";
        return b;
    }
    b.graph->AddFilter(b.videoGrabber.get(), u"VideoGrabber");
    if (!vcomp || FAILED(b.graph->AddFilter(vcomp.get(), u"Video   Compressor"))) {
        b.failedAt = "vcomp";
        return b;
    }
    // Connect may insert filters between the two pins, so the grabber's peer need not be the
    // source itself.
    if (FAILED(b.graph->Connect(PinAt(b.source.get(), PINDIR_OUTPUT, 0).get(),
                                PinAt(b.videoGrabber.get(), PINDIR_INPUT, 0).get()))) {
        b.failedAt = "connect-source";
        return b;
    }
    if (FAILED(b.graph->Connect(PinAt(b.videoGrabber.get(), PINDIR_OUTPUT, 0).get(),
                                PinAt(vcomp.get(), PINDIR_INPUT, 0).get()))) {
        b.failedAt = "connect-vcomp";
        return b;
    }
    // The video takes mux input 0 first. The mux offers input 1 after that, and the audio branch
    // needs it.
    if (FAILED(b.graph->Connect(PinAt(vcomp.get(), PINDIR_OUTPUT, 0).get(),
                                PinAt(b.mux.get(), PINDIR_INPUT, 0).get()))) {
        b.failedAt = "connect-mux";
        return b;
    }
    if (wantAudio) {
        com::Ptr<IPin> feeding;
        // The search for audio starts at whatever feeds the video compressor and goes upstream
        // from there to the filter that splits the file.
        PinAt(vcomp.get(), PINDIR_INPUT, 0)->ConnectedTo(feeding.put());
        com::Ptr<IPin> audioPin = FindUpstream(feeding.get(), MEDIATYPE_Audio);
        if (audioPin) {
            b.audioGrabber = Create<IBaseFilter>(CLSID_SampleGrabber);
            auto ag = com::Ptr<ISampleGrabber>::Query(b.audioGrabber);
            AM_MEDIA_TYPE at{};
            at.majortype = MEDIATYPE_Audio;
            at.subtype = MEDIASUBTYPE_PCM;
            at.formattype = FORMAT_WaveFormatEx;
            at.bFixedSizeSamples = TRUE;
            at.lSampleSize = 1;
            WAVEFORMATEX wf{};
            wf.wFormatTag = WAVE_FORMAT_PCM;
            wf.nSamplesPerSec = 44100;
            wf.nBlockAlign = 2;
            wf.wBitsPerSample = 16;
            at.cbFormat = sizeof wf;
            // The format block is a local variable, so `at` must not go to FreeMediaType, which
            // would try to free stack memory.
            at.pbFormat = reinterpret_cast<BYTE*>(&wf);
            ag->SetMediaType(&at);
            b.graph->AddFilter(b.audioGrabber.get(), u"AudioGrabber");
            if (FAILED(b.graph->Connect(audioPin.get(),
                                        PinAt(b.audioGrabber.get(), PINDIR_INPUT, 0).get()))) {
                b.failedAt = "connect-audio";
                return b;
            }
            auto acomp = CreateCompressor(CLSID_AudioCompressorCategory, audio);
            // Evaluation stops at the first failure, so the compressor is in the graph before its
            // pins are connected, input side first.
            if (!acomp || FAILED(b.graph->AddFilter(acomp.get(), u"Audio   Compressor")) ||
                FAILED(b.graph->Connect(PinAt(b.audioGrabber.get(), PINDIR_OUTPUT, 0).get(),
                                        PinAt(acomp.get(), PINDIR_INPUT, 0).get())) ||
                FAILED(b.graph->Connect(PinAt(acomp.get(), PINDIR_OUTPUT, 0).get(),
                                        PinAt(b.mux.get(), PINDIR_INPUT, 1).get()))) {
                b.failedAt = "connect-acomp";
                return b;
            }
            b.audio = true;
        }
    }
    auto inter = com::Ptr<IConfigInterleaving>::Query(b.mux);
    inter->put_Mode(INTERLEAVE_FULL);
    // Times are in units of 100 ns, so this is one second, used for both the interleave period and
    // the preroll.
    REFERENCE_TIME second = 10000000;
    inter->put_Interleaving(&second, &second);
    // Without a clock the filters do not wait for presentation times, and the conversion runs as
    // fast as it can.
    com::Ptr<IMediaFilter>::Query(b.graph)->SetSyncSource(nullptr);
    return b;
}

// An event of 0 means that no end was reported: the run failed to start, was stopped on request or
// hit the time limit.
struct RunResult {
    HRESULT run = E_FAIL;
    LONG event = 0;
    REFERENCE_TIME duration = 0, position = 0;
    bool positionWentBack = false;
};

// Runs until the graph ends (or `stopAfterMs` passes, then stops it), sampling the
// position every wait like the converter's loop. Gives up after `limitSeconds`.
inline RunResult Run(Built& b, int stopAfterMs = -1, int limitSeconds = 120) {
    RunResult r;
    auto control = com::Ptr<IMediaControl>::Query(b.graph);
    auto seeking = com::Ptr<IMediaSeeking>::Query(b.graph);
    auto events = com::Ptr<IMediaEvent>::Query(b.graph);
    seeking->GetDuration(&r.duration);
    r.run = control->Run();
    // Only the duration and the failure code are filled in by this point.
    if (FAILED(r.run)) return r;
    auto begin = std::chrono::steady_clock::now();
    REFERENCE_TIME last = 0;
    for (;;) {
        LONG code = 0;
        // Waits at most 100 ms. A timeout leaves code at 0, and the loop goes round again.
        events->WaitForCompletion(100, &code);
        REFERENCE_TIME pos = 0;
        seeking->GetCurrentPosition(&pos);
        // Checked before the event code, so the position at the end of the run is compared as
        // well.
        if (pos < last) r.positionWentBack = true;
        last = pos;
        if (code) {
            r.event = code;
            break;
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - begin)
                      .count();
        // A negative stopAfterMs turns the early stop off. The time is looked at once per wait, so
        // a request for 250 ms takes effect at about 300.
        if ((stopAfterMs >= 0 && ms >= stopAfterMs) || ms > limitSeconds * 1000) break;
    }
    // Read before Stop, so it describes the graph while it was still running.
    seeking->GetCurrentPosition(&r.position);
    control->Stop();
    return r;
}

}  // namespace graphtest
