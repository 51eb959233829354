/*
 * Builds a capture filter for graph-building tests from a FakeCaptureShape that is read once, in
 * the FakeCaptureFilter constructor. The constructor makes one list of media types: RGB24 and,
 * optionally, I420 video of the shape's size, or a single mono 16-bit PCM type when the major type
 * is not video. It hands a copy of that list to each output pin. Each FakeOutputPin then keeps its
 * own current format, answers the pin-category query and IAMStreamConfig, and counts format sets
 * so tests can check what the code under test asked for. The filter lists its pins as input,
 * capture, preview, and sends interfaces it lacks to the shape's extras object.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "com/com_runtime.h"
#include "media/base_filter.h"
#include "media/capture_interfaces.h"
#include "media/property_page_interfaces.h"
#include "media/stream_format_page.h"

// A capture filter of configurable shape for tests of code that builds graphs around one:
// an optional input pin (as a filter that is not a source has), a capture output pin and an
// optional preview output pin, each output answering its pin category and offering a list
// of video types, the first of which is its format until one is set (IAMStreamConfig). It sends no
// data.
namespace vxcam::test {

using com::HRESULT;

// Only the FakeCaptureFilter constructor reads this, so changing a shape after construction does
// not change the filter. The defaults give a source filter with one capture pin offering RGB24 and
// I420 at 320x240.
struct FakeCaptureShape {
    bool previewPin = false;
    bool inputPin = false;
    bool offersI420 = true;
    int32_t width = 320;
    int32_t height = 240;
    // This is only compared with MEDIATYPE_Video. Any other value makes each output offer one PCM
    // audio type instead, and width, height and offersI420 then go unused.
    const com::GUID* majorType = &media::MEDIATYPE_Video;
    // The filter's own property pages (none: it has no ISpecifyPropertyPages), and whether
    // its output pins offer the layer's format page.
    std::vector<com::CLSID> filterPages = {};
    // Both output pins receive this value, and it decides whether their queryExtra answers
    // ISpecifyPropertyPages.
    bool pinPages = false;
    // An object the filter hands out for interfaces it does not have itself (a crossbar or a
    // tuner of the same card), or null.
    com::IUnknown* extras = nullptr;
};

// A VideoInfo type of that subtype and size.
inline media::MediaType videoType(const com::GUID& subtype, int32_t width, int32_t height,
                                  int64_t frameTime = 333333) {
    media::MediaType type;
    type.get().majortype = media::MEDIATYPE_Video;
    type.get().subtype = subtype;
    type.get().bFixedSizeSamples = 1;
    media::VIDEOINFOHEADER vih{};
    // frameTime is in units of 100 ns, so the default 333333 is about 30 frames a second.
    vih.AvgTimePerFrame = frameTime;
    vih.bmiHeader.biSize = sizeof(media::BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    const bool i420 = subtype == media::MEDIASUBTYPE_I420;
    vih.bmiHeader.biBitCount = i420 ? 12 : 24;
    vih.bmiHeader.biCompression = i420 ? media::fourCc('I', '4', '2', '0') : 0;
    // I420 takes 12 bits per pixel, so 320x240 gives 115200 bytes. RGB24 rows are rounded up to 4
    // bytes: width 322 gives 966 bytes, padded to 968, times the height.
    vih.bmiHeader.biSizeImage = static_cast<uint32_t>(
        i420 ? width * height * 3 / 2 : ((width * 3 + 3) & ~3) * height);
    // The sample size equals the image size because bFixedSizeSamples is set above.
    type.get().lSampleSize = vih.bmiHeader.biSizeImage;
    type.setFormat(media::FORMAT_VideoInfo, &vih, sizeof vih);
    return type;
}

class FakeCaptureFilter;

// An output pin whose offered types are fixed at construction. The current format starts as the
// first of them, so the type list must not be empty, since front() is read in the initialiser.
class FakeOutputPin final : public media::BasePin,
                            public media::IAMStreamConfig,
                            public media::IKsPropertySet,
                            public media::ISpecifyPropertyPages {
public:
    FakeOutputPin(media::BaseFilter& filter, std::u16string name, com::GUID category,
                  std::vector<media::MediaType> types, bool pages = false)
        : BasePin(filter, media::PINDIR_OUTPUT, std::move(name)),
          category_(category), types_(std::move(types)), current_(types_.front()), pages_(pages) {}

    // These forward to BasePin, so the three extra interfaces share the pin's one reference count
    // and one interface lookup.
    HRESULT QueryInterface(com::REFIID iid, void** object) override { return BasePin::QueryInterface(iid, object); }
    uint32_t AddRef() override { return BasePin::AddRef(); }
    uint32_t Release() override { return BasePin::Release(); }

    // IAMStreamConfig: the first type is the current format; a set replaces it.
    HRESULT SetFormat(const media::AM_MEDIA_TYPE* type) override {
        if (type == nullptr) {
            return com::E_POINTER;
        }
        // The counter is raised before the refusal check, so a refused set still counts.
        ++formatSets;
        // With refuseSetFormat set, each set fails with VFW_E_INVALIDMEDIATYPE and current_ keeps
        // its old value.
        if (refuseSetFormat) {
            return media::VFW_E_INVALIDMEDIATYPE;
        }
        // Any type is taken here, even one not in types_, because checkMediaType is not consulted.
        current_ = media::MediaType(*type);
        return com::S_OK;
    }
    HRESULT GetFormat(media::AM_MEDIA_TYPE** type) override {
        if (type == nullptr) {
            return com::E_POINTER;
        }
        *type = media::createMediaType(&current_.get());
        return com::S_OK;
    }
    // IKsPropertySet: the pin category.
    HRESULT Set(const com::GUID&, uint32_t, void*, uint32_t, void*, uint32_t) override {
        return com::E_NOTIMPL;
    }
    // Only the pin-category property of AMPROPSETID_Pin is answered, by copying the category GUID
    // into the caller's buffer. Any other set or id, a buffer shorter than a GUID, or a null
    // buffer yields E_INVALIDARG. The returned size is written only when a pointer is given.
    HRESULT Get(const com::GUID& set, uint32_t id, void*, uint32_t, void* data, uint32_t length,
                uint32_t* returned) override {
        if (set != media::AMPROPSETID_Pin || id != media::AMPROPERTY_PIN_CATEGORY ||
            length < sizeof(com::GUID) || data == nullptr) {
            return com::E_INVALIDARG;
        }
        *static_cast<com::GUID*>(data) = category_;
        if (returned != nullptr) {
            *returned = sizeof(com::GUID);
        }
        return com::S_OK;
    }

    // This returns the layer's format page list. Callers reach it only on a pin built with pages,
    // because queryExtra refuses ISpecifyPropertyPages otherwise.
    HRESULT GetPages(media::CAUUID* pages) override { return media::formatPageList(pages); }

    const media::MediaType& current() const { return current_; }
    // Both fields are public so tests can read the count and make later sets fail.
    int formatSets = 0;
    bool refuseSetFormat = false;

protected:
    // A type is accepted when some offered type has the same major type and subtype. Size and
    // format block are not compared, so a 640x480 RGB24 type passes on a 320x240 pin.
    HRESULT checkMediaType(const media::AM_MEDIA_TYPE& type) override {
        for (const media::MediaType& t : types_) {
            if (t.get().majortype == type.majortype && t.get().subtype == type.subtype) {
                return com::S_OK;
            }
        }
        return media::VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The current format first, then the other offered subtypes.
    std::vector<media::MediaType> mediaTypes() override {
        // For example, after SetFormat to I420 on a pin offering RGB24 and I420, the list is the
        // set I420 type followed by RGB24. Offered types with the current subtype are skipped, so
        // that subtype never appears twice even when the sizes differ.
        std::vector<media::MediaType> list{current_};
        for (const media::MediaType& t : types_) {
            if (t.get().subtype != current_.get().subtype) {
                list.push_back(t);
            }
        }
        return list;
    }
    HRESULT queryExtra(com::REFIID iid, void** object) override {
        if (iid == media::IAMStreamConfig::kIid) {
            *object = static_cast<media::IAMStreamConfig*>(this);
        } else if (iid == media::IKsPropertySet::kIid) {
            *object = static_cast<media::IKsPropertySet*>(this);
        } else if (iid == media::ISpecifyPropertyPages::kIid && pages_) {
            *object = static_cast<media::ISpecifyPropertyPages*>(this);
        } else {
            return com::E_NOINTERFACE;
        }
        // One reference is taken for whichever interface matched, as a successful query must
        // return a counted pointer.
        AddRef();
        return com::S_OK;
    }

private:
    const com::GUID category_;
    const std::vector<media::MediaType> types_;  // offered
    // This starts as types_.front() and only SetFormat replaces it.
    media::MediaType current_;
    const bool pages_;
};

// An input pin that accepts any type and ignores each sample, so an upstream connection is never
// refused for its type.
class FakeInputPin final : public media::BasePin {
public:
    FakeInputPin(media::BaseFilter& filter, std::u16string name)
        : BasePin(filter, media::PINDIR_INPUT, std::move(name)) {}

protected:
    HRESULT checkMediaType(const media::AM_MEDIA_TYPE&) override { return com::S_OK; }
    HRESULT receive(const media::Sample&) override { return com::S_OK; }
};

inline constexpr com::CLSID kFakeCaptureClass = {0x0FACE001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Pins are owned through unique_ptr, so the pointers from pins(), capture() and preview() stay
// valid for the filter's life.
class FakeCaptureFilter final : public media::BaseFilter, public media::ISpecifyPropertyPages {
public:
    explicit FakeCaptureFilter(const FakeCaptureShape& shape = {})
        : BaseFilter(kFakeCaptureClass), pages_(shape.filterPages), extras_(shape.extras) {
        std::vector<media::MediaType> types;
        // Width, height and offersI420 matter only on this video branch.
        if (*shape.majorType == media::MEDIATYPE_Video) {
            types.push_back(videoType(media::MEDIASUBTYPE_RGB24, shape.width, shape.height));
            if (shape.offersI420) {
                types.push_back(videoType(media::MEDIASUBTYPE_I420, shape.width, shape.height));
            }
        } else {
            media::MediaType audio;
            audio.get().majortype = media::MEDIATYPE_Audio;
            audio.get().subtype = media::MEDIASUBTYPE_PCM;
            // The fields are, in order: format tag, 1 channel, 22050 samples a second, 44100 bytes
            // a second, 2-byte blocks, 16 bits, no extra bytes.
            media::WAVEFORMATEX wfx{media::WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
            audio.setFormat(media::FORMAT_WaveFormatEx, &wfx, sizeof wfx);
            types.push_back(audio);
        }
        if (shape.inputPin) {
            input_ = std::make_unique<FakeInputPin>(*this, u"Video In");
        }
        capture_ = std::make_unique<FakeOutputPin>(*this, u"Capture", media::PIN_CATEGORY_CAPTURE,
                                                   types, shape.pinPages);
        if (shape.previewPin) {
            preview_ = std::make_unique<FakeOutputPin>(*this, u"Preview", media::PIN_CATEGORY_PREVIEW,
                                                       types, shape.pinPages);
        }
    }

    HRESULT QueryInterface(com::REFIID iid, void** object) override {
        return BaseFilter::QueryInterface(iid, object);
    }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    // The shape's page class ids are copied into a CoTaskMemAlloc block, which the caller owns and
    // frees under the CAUUID convention. This is reachable only when filterPages is non-empty,
    // since queryOther refuses the interface otherwise.
    HRESULT GetPages(media::CAUUID* pages) override {
        pages->cElems = static_cast<uint32_t>(pages_.size());
        pages->pElems = static_cast<com::GUID*>(com::CoTaskMemAlloc(pages_.size() * sizeof(com::GUID)));
        std::copy(pages_.begin(), pages_.end(), pages->pElems);
        return com::S_OK;
    }

    // The order is input (when present), capture, then preview (when present).
    std::vector<media::BasePin*> pins() override {
        std::vector<media::BasePin*> list;
        if (input_) {
            list.push_back(input_.get());
        }
        list.push_back(capture_.get());
        if (preview_) {
            list.push_back(preview_.get());
        }
        return list;
    }

    FakeOutputPin& capture() { return *capture_; }
    // This is null when the shape asked for no preview pin.
    FakeOutputPin* preview() { return preview_.get(); }

protected:
    // Property pages are answered first. When extras is set, every other interface goes to it and
    // its answer, E_NOINTERFACE included, is final, so BaseFilter::queryOther is then never
    // reached.
    HRESULT queryOther(com::REFIID iid, void** object) override {
        if (iid == media::ISpecifyPropertyPages::kIid && !pages_.empty()) {
            *object = static_cast<media::ISpecifyPropertyPages*>(this);
            AddRef();
            return com::S_OK;
        }
        if (extras_ != nullptr) {
            return extras_->QueryInterface(iid, object);
        }
        return BaseFilter::queryOther(iid, object);
    }

private:
    const std::vector<com::CLSID> pages_;
    // The filter takes no reference here, so the object must outlive the filter.
    com::IUnknown* extras_;
    std::unique_ptr<FakeInputPin> input_;
    std::unique_ptr<FakeOutputPin> capture_;
    std::unique_ptr<FakeOutputPin> preview_;
};

}  // namespace vxcam::test
