#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ks/stream_description.h"
#include "ks/stream_reader.h"
#include "media/base_filter.h"
#include "media/capture_interfaces.h"
#include "media/property_page_interfaces.h"
#include "streamclass/stream_descriptor.h"

namespace sc {
class Adapter;
}

namespace ks {

// The output pin of one stream of a stream-class camera. Its media types are the stream's
// data ranges; IAMStreamConfig chooses the one it proposes first, IKsPropertySet tells its
// category. While its filter pauses or runs, a connected pin has the stream open with the
// connection's format, and while it runs a StreamReader turns the driver's pictures into
// samples for the connected input pin. An unconnected pin does not stream.
class CapturePin final : public media::BasePin,
                         public media::IAMStreamConfig,
                         public media::IKsPropertySet,
                         public media::ISpecifyPropertyPages {
public:
    // The adapter must outlive the pin.
    CapturePin(media::BaseFilter& filter, sc::Adapter& adapter, StreamDescription stream);
    // Closes the stream if it is still open.
    ~CapturePin() override;

    // IUnknown: the filter's references.
    com::HRESULT QueryInterface(com::REFIID iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // IAMStreamConfig. SetFormat takes a type that names an offered range (subtype, width
    // and height) and makes it the range's (see conformedToRange); a connected pin is
    // reconnected with it when its peer accepts it. GetFormat: the format last set or
    // connected with, else the first range's.
    com::HRESULT SetFormat(const media::AM_MEDIA_TYPE* type) override;
    com::HRESULT GetFormat(media::AM_MEDIA_TYPE** type) override;

    // IKsPropertySet: AMPROPSETID_Pin / AMPROPERTY_PIN_CATEGORY, read-only.
    com::HRESULT Set(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
                void* data, uint32_t dataLength) override;
    com::HRESULT Get(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength,
                void* data, uint32_t dataLength, uint32_t* returned) override;

    // ISpecifyPropertyPages: the layer's format page.
    com::HRESULT GetPages(media::CAUUID* pages) override;

    const StreamDescription& stream() const { return stream_; }

    // The filter's state changes. pause from stopped opens the stream (the driver's format
    // for the connection's range by data intersection, with the connection's frame time)
    // and moves it to acquire and pause; from running it ends the reads and pauses the
    // stream. run starts the stream and the reads; stop ends the reads, stops and closes the
    // stream. Each returns once done; failures of the driver come back as HRESULTs.
    com::HRESULT pause();
    com::HRESULT run();
    com::HRESULT stop();

protected:
    com::HRESULT checkMediaType(const media::AM_MEDIA_TYPE& type) override;
    std::vector<media::MediaType> mediaTypes() override;
    com::HRESULT completeConnect(const media::AM_MEDIA_TYPE& type) override;
    com::HRESULT queryExtra(com::REFIID iid, void** object) override;

private:
    enum class Streaming { Closed, Paused, Running };

    media::MediaType currentFormat() const;
    com::HRESULT open();
    com::HRESULT close();
    com::HRESULT setState(KSSTATE state);
    StreamReader& readerFor(uint32_t frameSize);
    void deliverFrame(const Frame& frame);

    sc::Adapter& adapter_;
    const StreamDescription stream_;

    mutable std::mutex formatMutex_;
    std::unique_ptr<media::MediaType> format_;  // set or connected with; null for neither

    std::mutex controlMutex_;  // one state change at a time
    Streaming streaming_ = Streaming::Closed;
    sc::HW_STREAM_OBJECT* streamObject_ = nullptr;  // made on the first open, reused after
    // What the driver reads during an intersection and an open: kept with the pin, so that
    // a request that is slow to complete never reads freed memory.
    sc::STREAM_DATA_INTERSECT_INFO intersect_{};
    KS_DATAFORMAT_VIDEOINFOHEADER openFormat_{};
    // One reader per frame size used, so that the reads made for a size serve every run.
    std::vector<std::unique_ptr<StreamReader>> readers_;
    StreamReader* reader_ = nullptr;
    // Read by the reader's thread; written only while it does not run.
    int64_t runStart_ = 0;
    int64_t frameTime_ = 0;
};

}  // namespace ks
