/*
 * Holds the graph it works on, finds interfaces on a filter, on its matching output pins or on the
 * filters upstream of it, and connects a source to a sink, optionally through an intermediate
 * filter. Pins are chosen by category, read through IKsPropertySet, and by major type, taken from
 * the pin's connection or else from its proposals. The graph is set once with SetFiltergraph, and
 * RenderStream fails until it is. registerCaptureGraphBuilder makes the class creatable, without
 * aggregation.
 */
#include "media/capture_graph_builder.h"

#include <vector>

#include "com/com_runtime.h"
#include "media/capture_interfaces.h"
#include "media/filter_classes.h"
#include "media/pin_list.h"

namespace media {
namespace {

using com::ComPtr;
using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOINTERFACE;
using com::E_POINTER;
using com::S_OK;

// The output pins of `filter` that match the category and type (null: any).
std::vector<ComPtr<IPin>> matchingPins(IBaseFilter* filter, const com::GUID* category,
                                       const com::GUID* type) {
    std::vector<ComPtr<IPin>> found;
    for (ComPtr<IPin>& pin : pinsOf(filter, PINDIR_OUTPUT)) {
        com::GUID pinCat{};
        // A pin that can't report its category fails any category filter.
        if (category != nullptr && (!pinCategory(pin.get(), &pinCat) || pinCat != *category)) {
            continue;
        }
        if (type != nullptr && !pinCarries(pin.get(), *type)) {
            continue;
        }
        found.push_back(pin);
    }
    return found;
}

// The filters feeding `filter`'s input pins, nearest first.
std::vector<ComPtr<IBaseFilter>> upstreamOf(IBaseFilter* filter) {
    std::vector<ComPtr<IBaseFilter>> found;
    std::vector<ComPtr<IBaseFilter>> frontier{ComPtr<IBaseFilter>(filter)};
    // Filters are taken last-pushed first, with no record of which were already visited, so a
    // filter reached by two paths is listed twice. The cap of 64 found filters bounds the walk.
    while (!frontier.empty() && found.size() < 64) {
        ComPtr<IBaseFilter> current = frontier.back();
        frontier.pop_back();
        for (ComPtr<IPin>& in : pinsOf(current.get(), PINDIR_INPUT)) {
            ComPtr<IPin> peer;
            if (in->ConnectedTo(peer.put()) != S_OK || !peer) {
                continue;
            }
            PIN_INFO info{};
            if (peer->QueryPinInfo(&info) == S_OK && info.pFilter != nullptr) {
                // The filter from QueryPinInfo already carries a reference, so it is adopted
                // rather than AddRef'ed again.
                ComPtr<IBaseFilter> up = ComPtr<IBaseFilter>::adopt(info.pFilter);
                found.push_back(up);
                frontier.push_back(up);
            }
        }
    }
    return found;
}

HRESULT createBuilder(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<CaptureGraphBuilder>()->QueryInterface(iid, object);
}

}  // namespace

bool pinCategory(IPin* pin, com::GUID* category) {
    ComPtr<IKsPropertySet> properties;
    if (pin->QueryInterface(IKsPropertySet::kIid, properties.putVoid()) != S_OK || !properties) {
        return false;
    }
    uint32_t returned = 0;
    // Succeeds only when exactly one GUID's worth of bytes came back.
    return properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, category,
                           sizeof(com::GUID), &returned) == S_OK &&
           returned == sizeof(com::GUID);
}

bool pinCarries(IPin* pin, const com::GUID& majorType) {
    AM_MEDIA_TYPE connected{};
    // A connected pin is judged by its connection type alone; an unconnected pin matches if any of
    // its proposed types does.
    if (pin->ConnectionMediaType(&connected) == S_OK) {
        const bool match = connected.majortype == majorType;
        freeMediaType(connected);
        return match;
    }
    ComPtr<IEnumMediaTypes> types;
    if (com::failed(pin->EnumMediaTypes(types.put())) || !types) {
        return false;
    }
    AM_MEDIA_TYPE* type = nullptr;
    bool match = false;
    while (!match && types->Next(1, &type, nullptr) == S_OK) {
        match = type->majortype == majorType;
        deleteMediaType(type);
    }
    return match;
}

HRESULT CaptureGraphBuilder::SetFiltergraph(IGraphBuilder* graph) {
    if (graph == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    // The graph can be set only once; a second call fails even with the same graph.
    if (graph_) {
        return com::E_UNEXPECTED;
    }
    graph_ = ComPtr<IGraphBuilder>(graph);
    return S_OK;
}

HRESULT CaptureGraphBuilder::GetFiltergraph(IGraphBuilder** graph) {
    if (graph == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(mutex_);
    *graph = graph_.get();
    if (*graph == nullptr) {
        return com::E_UNEXPECTED;
    }
    (*graph)->AddRef();
    return S_OK;
}

HRESULT CaptureGraphBuilder::FindInterface(const com::GUID* category, const com::GUID* type,
                                           IBaseFilter* filter, REFIID iid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (filter == nullptr) {
        return E_POINTER;
    }
    // Without a category, the filter itself is asked first.
    if (category == nullptr && filter->QueryInterface(iid, object) == S_OK) {
        return S_OK;
    }
    std::vector<ComPtr<IPin>> pins = matchingPins(filter, category, type);
    // With a category, finding no matching pin fails at once; without a category, an empty list
    // just falls through to the filter and its upstream filters.
    if (category != nullptr && pins.empty()) {
        return E_FAIL;
    }
    for (ComPtr<IPin>& pin : pins) {
        // A request for IPin returns the first matching pin itself, with its reference moved to
        // the caller.
        if (iid == IPin::kIid) {
            *object = pin.detach();
            return S_OK;
        }
        if (pin->QueryInterface(iid, object) == S_OK) {
            return S_OK;
        }
    }
    if (filter->QueryInterface(iid, object) == S_OK) {
        return S_OK;
    }
    // Upstream filters are asked last, in the order upstreamOf found them.
    for (ComPtr<IBaseFilter>& up : upstreamOf(filter)) {
        if (up->QueryInterface(iid, object) == S_OK) {
            return S_OK;
        }
    }
    return E_NOINTERFACE;
}

HRESULT CaptureGraphBuilder::RenderStream(const com::GUID* category, const com::GUID* type,
                                          com::IUnknown* source, IBaseFilter* intermediate,
                                          IBaseFilter* sink) {
    if (source == nullptr || sink == nullptr) {
        return E_POINTER;
    }
    ComPtr<IGraphBuilder> graph;
    {
        std::lock_guard lock(mutex_);
        // The graph is copied under the lock, so it stays referenced while the connection is made
        // without holding the mutex.
        graph = graph_;
    }
    if (!graph) {
        return com::E_UNEXPECTED;
    }
    ComPtr<IPin> out;
    // The source may be a pin, used as is even if it is connected, or a filter, whose first
    // unconnected output that matches the category and type is taken.
    if (source->QueryInterface(IPin::kIid, out.putVoid()) != S_OK) {
        ComPtr<IBaseFilter> filter;
        if (source->QueryInterface(IBaseFilter::kIid, filter.putVoid()) != S_OK) {
            return E_INVALIDARG;
        }
        for (ComPtr<IPin>& pin : matchingPins(filter.get(), category, type)) {
            ComPtr<IPin> peer;
            if (pin->ConnectedTo(peer.put()) != S_OK) {
                out = pin;
                break;
            }
        }
        if (!out) {
            return E_FAIL;
        }
    }
    // Returns the first input pin of the filter that isn't connected, or null if every input is
    // connected.
    const auto freeInput = [](IBaseFilter* f) -> ComPtr<IPin> {
        for (ComPtr<IPin>& in : pinsOf(f, PINDIR_INPUT)) {
            ComPtr<IPin> peer;
            if (in->ConnectedTo(peer.put()) != S_OK) {
                return in;
            }
        }
        return {};
    };
    if (intermediate != nullptr) {
        ComPtr<IPin> in = freeInput(intermediate);
        if (!in) {
            return E_FAIL;
        }
        const HRESULT hr = graph->Connect(out.get(), in.get());
        if (com::failed(hr)) {
            return hr;
        }
        // The intermediate's first output pin is used whatever its category, type or connection.
        std::vector<ComPtr<IPin>> outs = matchingPins(intermediate, nullptr, nullptr);
        if (outs.empty()) {
            return E_FAIL;
        }
        out = outs.front();
    }
    ComPtr<IPin> in = freeInput(sink);
    if (!in) {
        return E_FAIL;
    }
    // If this connection fails, the intermediate connection made above stays in place.
    return graph->Connect(out.get(), in.get());
}

void registerCaptureGraphBuilder() {
    com::registerClass(CLSID_CaptureGraphBuilder2, &createBuilder);
}

}  // namespace media
