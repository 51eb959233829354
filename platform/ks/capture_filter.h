#pragma once

#include <memory>
#include <vector>

#include "com/com_ptr.h"
#include "ks/capture_pin.h"
#include "ks/ks_object.h"
#include "media/base_filter.h"
#include "media/property_page_interfaces.h"

namespace sc {
class Adapter;
}

namespace ks {

// The class of the camera's capture filter (our own identifier).
inline constexpr com::CLSID CLSID_CameraCaptureFilter = {
    0x5C2E7A41, 0x9D3B, 0x4F6E, {0xA8, 0xC1, 0x2B, 0x7D, 0x4E, 0x9F, 0x0A, 0x63}};

// The capture filter of a stream-class camera: one output pin (CapturePin) per output stream
// the driver describes, no input pin. The filter's state changes go to each pin, which
// opens, runs and closes its stream. IKsObject hands out the device instance the filter
// opens for its life (see DeviceHandles), closed again when the filter goes.
//
// Lifetime: the filter uses the adapter, and through it the driver, until it is destroyed;
// the adapter must stay alive, with its camera initialised, as long as the filter lives.
// The filter holds `anchor` for its whole life, for whatever keeps that promise.
class CaptureFilter final : public media::BaseFilter,
                            public IKsObject,
                            public media::ISpecifyPropertyPages {
public:
    // A filter over the initialised camera behind `adapter`. A failure of the driver's
    // stream information comes back as an HRESULT, with no filter.
    static com::HRESULT create(sc::Adapter& adapter, std::shared_ptr<const void> anchor,
                          com::ComPtr<CaptureFilter>& filter);

    // Made through create; public for makeComObject.
    CaptureFilter(sc::Adapter& adapter, std::vector<StreamDescription> streams,
                  std::shared_ptr<const void> anchor);
    ~CaptureFilter() override;

    // IUnknown: the filter's, for every interface.
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override {
        return BaseFilter::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    // IKsObject
    sc::HANDLE KsGetObjectHandle() override { return handle_; }
    // ISpecifyPropertyPages: the pages the camera's installation registered.
    com::HRESULT GetPages(media::CAUUID* pages) override;

    std::vector<media::BasePin*> pins() override;
    // The output pin of the i-th described stream, or null.
    CapturePin* capturePin(size_t i) const;

protected:
    com::HRESULT queryOther(com::REFIID iid, void** object) override;
    com::HRESULT onPause() override;
    com::HRESULT onRun(int64_t start) override;
    com::HRESULT onStop() override;

private:
    // Declared first, so that it goes last: the pins use the adapter until they are gone.
    const std::shared_ptr<const void> anchor_;
    std::vector<std::unique_ptr<CapturePin>> pins_;
    // Closed first thing in the destructor, while pins and adapter are still there.
    sc::HANDLE handle_ = nullptr;
    // The property-set handlers aggregated with the filter; released before it goes.
    std::vector<com::ComPtr<com::IUnknown>> handlers_;
};

}  // namespace ks
