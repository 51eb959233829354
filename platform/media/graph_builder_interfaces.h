#pragma once

#include "com/unknown.h"
#include "media/filter_interfaces.h"

// The capture graph builder as the capture helper uses it. Only the methods this system
// calls are declared, in their interface order; the identifier is the documented one.
namespace media {

class ICaptureGraphBuilder2 : public com::IUnknown {
public:
    static constexpr IID kIid = {0x93E5A4E0, 0x2D50, 0x11D2,
                                 {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
    virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
    virtual HRESULT GetFiltergraph(IGraphBuilder** graph) = 0;
    // An interface on `filter`'s output pin of `category` carrying `type` (either may be
    // null: any), on that pin's filter or on the filters upstream of it. IPin::kIid gives
    // the pin itself.
    virtual HRESULT FindInterface(const com::GUID* category, const com::GUID* type,
                                  IBaseFilter* filter, REFIID iid, void** object) = 0;
    // Connects `source` (a pin, or a filter whose matching output pin is taken) to `sink`'s
    // first free input pin, through `intermediate` when given.
    virtual HRESULT RenderStream(const com::GUID* category, const com::GUID* type,
                                 com::IUnknown* source, IBaseFilter* intermediate,
                                 IBaseFilter* sink) = 0;

protected:
    ~ICaptureGraphBuilder2() = default;
};

}  // namespace media
