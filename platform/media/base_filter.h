#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_ptr.h"
#include "media/filter_interfaces.h"
#include "media/media_type.h"

// Base classes of the layer's filters. A filter owns its pins as members; a pin's references
// are its filter's. Data travels between filters of this layer only, as Samples handed from
// an output pin to the input pin connected to it, on the thread of whoever delivers.
namespace media {

struct Sample {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    int64_t start = 0;  // 100 ns units from the graph's run start
    int64_t stop = 0;
    bool syncPoint = true;
    bool discontinuity = false;
    // Compressed video whose frames are decoded in another order than shown (MPEG with
    // B-frames): when the frame is decoded, in the units of `start`. None: at `start`.
    std::optional<int64_t> decodeTime;
};

class BaseFilter;

class BasePin : public IPin {
public:
    BasePin(BaseFilter& filter, PIN_DIRECTION direction, std::u16string name);
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;
    virtual ~BasePin() = default;

    // IUnknown: the filter's references; IPin here, anything else from queryExtra.
    HRESULT QueryInterface(REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IPin
    HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;

    PIN_DIRECTION direction() const { return direction_; }
    const std::u16string& name() const { return name_; }
    BaseFilter& filter() const { return filter_; }
    bool isConnected() const;
    // The connected pin of this layer, or null.
    BasePin* peer() const;
    MediaType connectionType() const;

    // Output pins: hands a sample to the connected input pin; VFW_E_NOT_CONNECTED without one.
    HRESULT deliver(const Sample& sample);
    void deliverEndOfStream();

protected:
    // S_OK when the pin takes `type`, else a failure (VFW_E_TYPE_NOT_ACCEPTED).
    virtual HRESULT checkMediaType(const AM_MEDIA_TYPE& type) = 0;
    // The types the pin proposes, best first.
    virtual std::vector<MediaType> mediaTypes() { return {}; }
    // Connection made or broken; the type is the connection's.
    virtual HRESULT completeConnect(const AM_MEDIA_TYPE&) { return com::S_OK; }
    virtual void breakConnect() {}
    // Input pins: a sample arrives, or the end of the stream.
    virtual HRESULT receive(const Sample&) { return com::E_UNEXPECTED; }
    virtual void endOfStream() {}
    // Interfaces beyond IPin (stream configuration, property sets), AddRef'ed.
    virtual HRESULT queryExtra(REFIID, void**) { return com::E_NOINTERFACE; }

private:
    HRESULT tryConnect(BasePin& receiver, const AM_MEDIA_TYPE& type);
    void setConnection(BasePin* peer, const AM_MEDIA_TYPE* type);

    BaseFilter& filter_;
    const PIN_DIRECTION direction_;
    const std::u16string name_;
    mutable std::mutex mutex_;
    com::ComPtr<IPin> peer_;
    BasePin* peerPin_ = nullptr;
    MediaType type_;
};

class BaseFilter : public com::ComObject<IBaseFilter> {
public:
    // IBaseFilter
    HRESULT GetClassID(com::CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(int64_t start) override;
    HRESULT GetState(uint32_t timeoutMs, FILTER_STATE* state) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;

    FILTER_STATE state() const;
    // The graph the filter is in (not AddRef'ed: the graph holds the filter), or null.
    IFilterGraph* graph() const;
    std::u16string graphName() const;
    // The filter's pins in their order.
    virtual std::vector<BasePin*> pins() = 0;

protected:
    explicit BaseFilter(const com::CLSID& clsid) : clsid_(clsid) {}

    // State changes; a failure leaves the filter in its old state. Stop must return only
    // once the filter's threads have ended and its output is complete.
    virtual HRESULT onPause() { return com::S_OK; }
    virtual HRESULT onRun(int64_t) { return com::S_OK; }
    virtual HRESULT onStop() { return com::S_OK; }

private:
    const com::CLSID clsid_;
    mutable std::mutex mutex_;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;
    std::u16string name_;
};

}  // namespace media
