// The media framework's interfaces and records, as the system's own code calls them:
// filters, pins and their enumerators, media types with their format blocks, the filter
// graph and its control, seeking and event interfaces, the capture graph builder, the
// sample grabber, the multiplexer's interleaving, the file sink, the system device
// enumerator and the media detector.
//
// Conventions (as everywhere in this framework): a negative HRESULT is a failure; an
// interface handed out through an out parameter carries a reference the caller owns;
// an AM_MEDIA_TYPE* returned by IEnumMediaTypes::Next is allocated (with its format
// block) by the task allocator and is the caller's to free with DeleteMediaType; an
// AM_MEDIA_TYPE the caller passes to be filled (ConnectionMediaType) gets a format block
// the caller frees with FreeMediaType. Times are REFERENCE_TIME, 100 ns units.
#pragma once

#include "platform/com/com.h"
#include "platform/dshow/guids.h"

// ---- records ---------------------------------------------------------------------------
struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // positive: rows bottom-up
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
constexpr DWORD BI_RGB = 0;

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
constexpr WORD WAVE_FORMAT_PCM = 1;

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum InterleavingMode {
    INTERLEAVE_NONE = 0,
    INTERLEAVE_CAPTURE = 1,
    INTERLEAVE_FULL = 2,
    INTERLEAVE_NONE_BUFFERED = 3
};
constexpr int MAX_PIN_NAME = 128;
constexpr int MAX_FILTER_NAME = 128;

struct IBaseFilter;
struct IFilterGraph;
struct IPin;
struct IMediaSample;

struct PIN_INFO {
    IBaseFilter* pFilter;  // a reference the caller owns
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};
struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // a reference the caller owns, or null outside a graph
};

// Event codes (IMediaEvent).
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;

// IMediaSeeking capabilities.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;

using OAFilterState = LONG;

// ---- status codes ----------------------------------------------------------------------
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207);
constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
constexpr HRESULT VFW_E_RUNTIME_ERROR = static_cast<HRESULT>(0x8004020B);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216);
constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240);
constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = static_cast<HRESULT>(0x80040241);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = static_cast<HRESULT>(0x8004025F);

// ---- filters and pins ------------------------------------------------------------------
TESVANO_INTERFACE(IPersist, IUnknown, IID_IPersist)
virtual HRESULT GetClassID(CLSID* clsid) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IReferenceClock, IUnknown, IID_IReferenceClock)
virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IEnumMediaTypes, IUnknown, IID_IEnumMediaTypes)
// Each type handed out is the caller's (DeleteMediaType).
virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
virtual HRESULT Skip(ULONG count) = 0;
virtual HRESULT Reset() = 0;
virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IPin, IUnknown, IID_IPin)
// On an output pin: connect to `receiver`, with `mt` (partial or null) restricting the
// types tried. On an input pin the graph never calls Connect.
virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT Disconnect() = 0;
virtual HRESULT ConnectedTo(IPin** pin) = 0;  // VFW_E_NOT_CONNECTED and null when free
virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
virtual HRESULT QueryId(LPWSTR* id) = 0;                   // CoTaskMemFree the id
virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* mt) = 0;  // S_OK or S_FALSE
virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
virtual HRESULT EndOfStream() = 0;
virtual HRESULT BeginFlush() = 0;
virtual HRESULT EndFlush() = 0;
virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IEnumPins, IUnknown, IID_IEnumPins)
virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
virtual HRESULT Skip(ULONG count) = 0;
virtual HRESULT Reset() = 0;
virtual HRESULT Clone(IEnumPins** out) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IMediaFilter, IPersist, IID_IMediaFilter)
virtual HRESULT Stop() = 0;
virtual HRESULT Pause() = 0;
virtual HRESULT Run(REFERENCE_TIME start) = 0;
virtual HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) = 0;
// Null: no clock; the graph then runs as fast as its filters work.
virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IBaseFilter, IMediaFilter, IID_IBaseFilter)
// Pins come in a stable order: inputs and outputs as the filter lists them.
virtual HRESULT EnumPins(IEnumPins** out) = 0;
virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
// The graph calls this on AddFilter (graph, name) and RemoveFilter (null, null); the
// filter keeps no reference on the graph.
virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IEnumFilters, IUnknown, IID_IEnumFilters)
virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
virtual HRESULT Skip(ULONG count) = 0;
virtual HRESULT Reset() = 0;
virtual HRESULT Clone(IEnumFilters** out) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IMediaSample, IUnknown, IID_IMediaSample)
virtual HRESULT GetPointer(BYTE** buffer) = 0;
virtual LONG GetSize() = 0;
virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
virtual HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
virtual HRESULT IsSyncPoint() = 0;
virtual HRESULT SetSyncPoint(BOOL sync) = 0;
virtual HRESULT IsDiscontinuity() = 0;
virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
virtual LONG GetActualDataLength() = 0;
virtual HRESULT SetActualDataLength(LONG length) = 0;
TESVANO_INTERFACE_END

// ---- the graph ------------------------------------------------------------------------
TESVANO_INTERFACE(IFilterGraph, IUnknown, IID_IFilterGraph)
// The graph takes its own reference on the filter. A null or duplicate name is
// replaced by a unique one.
virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT Reconnect(IPin* pin) = 0;
virtual HRESULT Disconnect(IPin* pin) = 0;
virtual HRESULT SetDefaultSyncSource() = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IGraphBuilder, IFilterGraph, IID_IGraphBuilder)
// Connects an output pin to an input pin, inserting splitter, decoders and converters
// when they do not connect directly.
virtual HRESULT Connect(IPin* out, IPin* in) = 0;
virtual HRESULT Render(IPin* out) = 0;
virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
// Adds a file source for `fileName` (a byte-stream output) under `filterName`.
virtual HRESULT AddSourceFilter(LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** filter) = 0;
virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
virtual HRESULT Abort() = 0;
virtual HRESULT ShouldOperationContinue() = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IMediaControl, IUnknown, IID_IMediaControl)
virtual HRESULT Run() = 0;
virtual HRESULT Pause() = 0;
// Stops streaming and finishes every file being written; safe at any time. A failure:
// a file could not be finished whole where it was asked for (its write failed, or it
// is no longer at its path).
virtual HRESULT Stop() = 0;
virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
virtual HRESULT StopWhenReady() = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IMediaSeeking, IUnknown, IID_IMediaSeeking)
virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
virtual HRESULT CheckCapabilities(DWORD* capabilities) = 0;
virtual HRESULT IsFormatSupported(const GUID* format) = 0;
virtual HRESULT GetTimeFormat(GUID* format) = 0;
virtual HRESULT SetTimeFormat(const GUID* format) = 0;
virtual HRESULT GetDuration(LONGLONG* duration) = 0;
virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
// The stream time reached by the output, never decreasing while the graph runs.
virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
virtual HRESULT GetRate(double* rate) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IMediaEvent, IUnknown, IID_IMediaEvent)
// Waits at most msTimeout ms (negative: without limit) for the graph to complete or
// abort. Sets *evCode to EC_COMPLETE / EC_ERRORABORT / EC_USERABORT and returns S_OK;
// after the limit sets *evCode to 0 and returns E_ABORT. A graph that is not running
// returns VFW_E_WRONG_STATE with *evCode 0.
virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* evCode) = 0;
// Takes the next queued event (code and two parameters), waiting at most msTimeout ms;
// E_ABORT when none came.
virtual HRESULT GetEvent(LONG* evCode, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
virtual HRESULT FreeEventParams(LONG evCode, LONG_PTR param1, LONG_PTR param2) = 0;
TESVANO_INTERFACE_END

// ---- building output --------------------------------------------------------------------
TESVANO_INTERFACE(IFileSinkFilter, IUnknown, IID_IFileSinkFilter)
virtual HRESULT SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) = 0;  // CoTaskMemFree
TESVANO_INTERFACE_END

// The file writer's floor under the free space of its file's disk, so that a run never
// fills that disk: the writing stops before any write that would leave it less than the
// floor (room kept ahead for the index included), the file is finished whole and
// indexed with what it holds, and the run ends with STG_E_MEDIUMFULL (its abort event's
// status, and what Stop returns). A disk found below the floor at the start refuses the
// run (Run returns STG_E_MEDIUMFULL). 0, the default: no floor. Set while stopped.
TESVANO_INTERFACE(IFileSinkFreeSpace, IUnknown, IID_IFileSinkFreeSpace)
virtual HRESULT SetFreeSpaceFloor(ULONGLONG bytes) = 0;
virtual HRESULT GetFreeSpaceFloor(ULONGLONG* bytes) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(ICaptureGraphBuilder, IUnknown, IID_ICaptureGraphBuilder)
virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
// With MEDIASUBTYPE_Avi: adds an AVI multiplexer and a file writer on `file` to the
// graph, joined, and returns both (each a reference the caller owns; either out
// pointer may be null).
virtual HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                                  IFileSinkFilter** sink) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IConfigInterleaving, IUnknown, IID_IConfigInterleaving)
virtual HRESULT put_Mode(InterleavingMode mode) = 0;
virtual HRESULT get_Mode(InterleavingMode* mode) = 0;
virtual HRESULT put_Interleaving(const REFERENCE_TIME* period, const REFERENCE_TIME* preroll) = 0;
virtual HRESULT get_Interleaving(REFERENCE_TIME* period, REFERENCE_TIME* preroll) = 0;
TESVANO_INTERFACE_END

// ---- sample grabber ----------------------------------------------------------------------
TESVANO_INTERFACE(ISampleGrabberCB, IUnknown, IID_ISampleGrabberCB)
virtual HRESULT SampleCB(double sampleTime, IMediaSample* sample) = 0;
virtual HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(ISampleGrabber, IUnknown, IID_ISampleGrabber)
virtual HRESULT SetOneShot(BOOL oneShot) = 0;
// The input then accepts only types with this major type, subtype and format type;
// GUID_NULL in a field accepts any value of it. The type is copied.
virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* mt) = 0;
virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
virtual HRESULT GetCurrentBuffer(LONG* bufferSize, LONG* buffer) = 0;
virtual HRESULT GetCurrentSample(IMediaSample** sample) = 0;
// Called on a streaming thread for every sample (0 = SampleCB, 1 = BufferCB).
virtual HRESULT SetCallback(ISampleGrabberCB* callback, LONG whichMethod) = 0;
TESVANO_INTERFACE_END

// ---- devices and detection ---------------------------------------------------------------
TESVANO_INTERFACE(ICreateDevEnum, IUnknown, IID_ICreateDevEnum)
// S_OK with an enumerator, or S_FALSE and *out null for a category without devices.
virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) = 0;
TESVANO_INTERFACE_END

TESVANO_INTERFACE(IMediaDet, IUnknown, IID_IMediaDet)
// Opens the file and lists its streams; a file that is no supported media fails here.
virtual HRESULT put_Filename(BSTR fileName) = 0;
virtual HRESULT get_Filename(BSTR* fileName) = 0;
virtual HRESULT get_OutputStreams(LONG* count) = 0;
virtual HRESULT get_CurrentStream(LONG* index) = 0;
virtual HRESULT put_CurrentStream(LONG index) = 0;
virtual HRESULT get_StreamType(GUID* majorType) = 0;
virtual HRESULT get_StreamMediaType(AM_MEDIA_TYPE* mt) = 0;  // FreeMediaType after
virtual HRESULT get_StreamLength(double* seconds) = 0;
virtual HRESULT get_FrameRate(double* fps) = 0;
TESVANO_INTERFACE_END
