// The capture graph builder, as far as file output goes: SetOutputFileName with
// MEDIASUBTYPE_Avi puts an AVI multiplexer and a file writer on the file into the
// graph, joined.
#include "platform/dshow/class_factories.h"
#include "platform/dshow/filters.h"

namespace dshow {
namespace {

// Builds the file-writing end of a graph: an AVI multiplexer connected to a file writer.
// SetFiltergraph must come first, since SetOutputFileName puts its filters into that graph and
// returns E_UNEXPECTED without one. A call that fails at adding or connecting takes back the
// filters it had added.
class CaptureGraphBuilder : public com::Object<ICaptureGraphBuilder> {
  public:
    HRESULT SetFiltergraph(IGraphBuilder* graph) override {
        if (!graph) return E_POINTER;
        if (graph_) return E_UNEXPECTED;  // bound once
        graph_ = com::Ptr<IGraphBuilder>(graph);
        return S_OK;
    }
    HRESULT GetFiltergraph(IGraphBuilder** graph) override {
        if (!graph) return E_POINTER;
        return com::CopyOut(graph_, graph);
    }
    HRESULT SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** mux,
                              IFileSinkFilter** sink) override {
        // Cleared before any check, so a caller that passed them finds null after every failure;
        // either may be null when not wanted.
        if (mux) *mux = nullptr;
        if (sink) *sink = nullptr;
        if (!type || !file) return E_POINTER;
        if (*type != MEDIASUBTYPE_Avi) return E_INVALIDARG;
        if (!*file) return E_INVALIDARG;
        if (!graph_) return E_UNEXPECTED;
        com::Ptr<IBaseFilter> muxFilter, writer;
        HRESULT hr = CreateAviMux(muxFilter.put());
        if (FAILED(hr)) return hr;
        hr = CreateFileWriter(writer.put());
        if (FAILED(hr)) return hr;
        auto fileSink = com::Ptr<IFileSinkFilter>::Query(writer);
        // The name is set before either filter joins the graph, so a refused name leaves the graph
        // as it was.
        hr = fileSink->SetFileName(file, nullptr);
        if (FAILED(hr)) return hr;
        hr = graph_->AddFilter(muxFilter.get(), u"AVI Mux");
        if (FAILED(hr)) return hr;
        hr = graph_->AddFilter(writer.get(), u"File Writer");
        if (FAILED(hr)) {
            graph_->RemoveFilter(muxFilter.get());
            return hr;
        }
        com::Ptr<IPin> out, in;
        muxFilter->FindPin(u"AVI Out", out.put());
        writer->FindPin(u"in", in.put());
        // The null media type leaves the two pins to agree on one themselves.
        hr = graph_->ConnectDirect(out.get(), in.get(), nullptr);
        if (FAILED(hr)) {
            graph_->RemoveFilter(writer.get());
            graph_->RemoveFilter(muxFilter.get());
            return hr;
        }
        // detach hands the local reference to the caller, who must release it; a result not asked
        // for is released here by its Ptr.
        if (mux) *mux = muxFilter.detach();
        if (sink) *sink = fileSink.detach();
        return S_OK;
    }

  private:
    com::Ptr<IGraphBuilder> graph_;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(REFIID riid, void** ppv) {
    return com::CreateAndQuery<CaptureGraphBuilder>(riid, ppv);
}

}  // namespace dshow
