#pragma once

#include <mutex>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "media/graph_builder_interfaces.h"

// The capture graph builder: finds pins and interfaces by pin category and media type on a
// capture filter, and connects a source pin to a renderer, within the graph it is given.
namespace media {

class CaptureGraphBuilder final : public com::ComObject<ICaptureGraphBuilder2> {
public:
    HRESULT SetFiltergraph(IGraphBuilder* graph) override;
    HRESULT GetFiltergraph(IGraphBuilder** graph) override;
    HRESULT FindInterface(const com::GUID* category, const com::GUID* type, IBaseFilter* filter,
                          REFIID iid, void** object) override;
    HRESULT RenderStream(const com::GUID* category, const com::GUID* type, com::IUnknown* source,
                         IBaseFilter* intermediate, IBaseFilter* sink) override;

private:
    std::mutex mutex_;
    com::ComPtr<IGraphBuilder> graph_;
};

// Registers CLSID_CaptureGraphBuilder2 with the component runtime.
void registerCaptureGraphBuilder();

// Pin helpers shared by the layer: the pin's category (from its property set), whether the
// pin carries `type` (its connection type, else any type it offers), and the first pin of a
// direction that is not connected.
bool pinCategory(IPin* pin, com::GUID* category);
bool pinCarries(IPin* pin, const com::GUID& majorType);

}  // namespace media
