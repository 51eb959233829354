// The capture filter over the driver of a simulated camera: its one output pin and what the
// pin tells of itself (category, media types from the driver's data ranges), and the stream
// configuration that chooses the format the pin connects with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "media/capture_interfaces.h"
#include "sample_sink.h"
#include "streamclass/stream_descriptor.h"

namespace vxcam::test {
namespace {

using com::ComPtr;
using com::S_OK;
using media::AM_MEDIA_TYPE;
using media::MediaType;

// Collects every media type the pin enumerates, copying each into a MediaType and freeing the
// enumerator's allocation with deleteMediaType, so the list owns its copies. The loop ends at the
// first result other than S_OK, and a failed EnumMediaTypes leaves types null, which gives an
// empty list.
std::vector<MediaType> enumerated(media::IPin& pin) {
    ComPtr<media::IEnumMediaTypes> types;
    EXPECT_EQ(pin.EnumMediaTypes(types.put()), S_OK);
    std::vector<MediaType> list;
    AM_MEDIA_TYPE* type = nullptr;
    while (types && types->Next(1, &type, nullptr) == S_OK) {
        list.emplace_back(*type);
        media::deleteMediaType(type);
    }
    return list;
}

// GetFormat hands back an allocated type; it is copied and then freed here. A null result gives a
// default MediaType after the EXPECT has recorded the failure.
MediaType currentFormat(media::IAMStreamConfig& config) {
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(config.GetFormat(&type), S_OK);
    MediaType copy = type != nullptr ? MediaType(*type) : MediaType();
    media::deleteMediaType(type);
    return copy;
}

// Returns a zeroed static header when the type carries no video info header, so callers can memcmp
// the result without a null check; the EXPECT has already recorded the miss.
const media::VIDEOINFOHEADER& info(const MediaType& type) {
    const media::VIDEOINFOHEADER* vih = media::videoInfo(type.get());
    EXPECT_NE(vih, nullptr);
    static const media::VIDEOINFOHEADER none{};
    return vih != nullptr ? *vih : none;
}

// Adds access to the pin's stream configuration and to the driver's own format table, which the
// tests hold against what the pin reports.
class CaptureFilterTest : public CameraFixture {
protected:
    ComPtr<media::IAMStreamConfig> config() {
        ComPtr<media::IAMStreamConfig> c;
        // The raw pin is wrapped in a ComPtr only to query IAMStreamConfig; a failed query returns
        // a null pointer after the EXPECT.
        EXPECT_EQ(ComPtr<media::IPin>(&pin()).as(c), S_OK);
        return c;
    }

    // The driver's offered ranges, straight from its stream information.
    std::vector<ks::KS_DATARANGE_VIDEO> driverRanges() {
        // Sends a stream-information request through the adapter and reads stream 0 of its
        // descriptor. Each format array entry is read as a KS_DATARANGE_VIDEO and copied by value
        // into the list.
        sc::Request& request = adapter().newStreamInfo();
        EXPECT_EQ(adapter().call(request), STATUS_SUCCESS);
        const sc::HW_STREAM_INFORMATION& s = sc::Adapter::descriptorOf(request)->StreamInfo[0];
        std::vector<ks::KS_DATARANGE_VIDEO> list;
        for (uint32_t i = 0; i < s.NumberOfFormatArrayEntries; ++i) {
            list.push_back(*reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(s.StreamFormatsArray[i]));
        }
        return list;
    }
};

TEST_F(CaptureFilterTest, OneCaptureOutputPinWithTheDriversRangesAsMediaTypes) {
    com::CLSID clsid{};
    EXPECT_EQ(filter_->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, ks::CLSID_CameraCaptureFilter);

    ComPtr<media::IEnumPins> pins;
    ASSERT_EQ(filter_->EnumPins(pins.put()), S_OK);
    std::vector<ComPtr<media::IPin>> all;
    media::IPin* next = nullptr;
    while (pins->Next(1, &next, nullptr) == S_OK) {
        all.push_back(ComPtr<media::IPin>::adopt(next));
    }
    // The filter has exactly one pin.
    ASSERT_EQ(all.size(), 1u);
    media::PIN_INFO pinInfo{};
    ASSERT_EQ(all[0]->QueryPinInfo(&pinInfo), S_OK);
    // QueryPinInfo adds a reference to the filter it returns in pFilter; releasing it here keeps
    // the filter's count balanced.
    pinInfo.pFilter->Release();
    EXPECT_EQ(pinInfo.dir, media::PINDIR_OUTPUT);
    EXPECT_EQ(std::u16string(pinInfo.achName), u"Capture");

    ComPtr<media::IKsPropertySet> properties;
    ASSERT_EQ(all[0].as(properties), S_OK);
    com::GUID category{};
    uint32_t returned = 0;
    ASSERT_EQ(properties->Get(media::AMPROPSETID_Pin, media::AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                              &category, sizeof category, &returned),
              S_OK);
    // The category is a GUID, so a full answer is its 16 bytes.
    EXPECT_EQ(returned, 16u);
    EXPECT_EQ(category, media::PIN_CATEGORY_CAPTURE);

    // The media types are the driver's ranges, in its order.
    const std::vector<ks::KS_DATARANGE_VIDEO> ranges = driverRanges();
    const std::vector<MediaType> types = enumerated(*all[0]);
    ASSERT_EQ(types.size(), ranges.size());
    int rgb24 = 0, i420 = 0;
    bool rgb320 = false, i420At320 = false;
    // Types and ranges are walked with the same index, so the checks also prove the order. Each
    // type takes its subtype from the range's SubFormat, carries the range's header byte for byte
    // and has the range's biSizeImage as its sample size.
    for (size_t i = 0; i < types.size(); ++i) {
        SCOPED_TRACE("type " + std::to_string(i));
        const AM_MEDIA_TYPE& t = types[i].get();
        const ks::KS_DATARANGE_VIDEO& r = ranges[i];
        EXPECT_EQ(t.majortype, media::MEDIATYPE_Video);
        EXPECT_EQ(t.subtype, r.DataRange.SubFormat);
        EXPECT_EQ(t.formattype, media::FORMAT_VideoInfo);
        ASSERT_EQ(t.cbFormat, sizeof(media::VIDEOINFOHEADER));
        EXPECT_EQ(std::memcmp(t.pbFormat, &r.VideoInfoHeader, sizeof r.VideoInfoHeader), 0);
        EXPECT_EQ(t.lSampleSize, r.VideoInfoHeader.bmiHeader.biSizeImage);
        const ks::KS_BITMAPINFOHEADER& bmi = info(types[i]).bmiHeader;
        const bool at320 = bmi.biWidth == 320 && bmi.biHeight == 240;
        if (t.subtype == media::MEDIASUBTYPE_RGB24) {
            ++rgb24;
            rgb320 = rgb320 || at320;
        } else if (t.subtype == media::MEDIASUBTYPE_I420) {
            ++i420;
            i420At320 = i420At320 || at320;
        }
    }
    // At least three ranges of each subtype, and a 320 x 240 one of each, which the format and
    // streaming tests rely on.
    EXPECT_GE(rgb24, 3);
    EXPECT_GE(i420, 3);
    EXPECT_TRUE(rgb320);
    EXPECT_TRUE(i420At320);

    // Nothing set yet: the format is the first range's.
    const MediaType format = currentFormat(*config());
    // With no SetFormat yet, the current format matches the first enumerated type in subtype and
    // header.
    EXPECT_EQ(format.get().subtype, types[0].get().subtype);
    EXPECT_EQ(std::memcmp(&info(format), &info(types[0]), sizeof(media::VIDEOINFOHEADER)), 0);
}

// One IKsPropertySet call: the set and id, the buffer length offered and the HRESULT expected.
struct PropertyCase {
    const char* name;
    bool set;  // Set rather than Get
    com::GUID propertySet;
    uint32_t id;
    uint32_t length;
    com::HRESULT expected;
};

TEST_F(CaptureFilterTest, PinPropertySetAnswersOnlyTheCategory) {
    // A set the pin does not know.
    constexpr com::GUID kOtherSet = {0x1234ABCD, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A 16-byte buffer holds the GUID exactly and 32 also succeeds, while 15 gets E_UNEXPECTED.
    // Setting the category fails as an unsupported id, but a Set in another set fails as an
    // unsupported set, so the set is checked before the id.
    const PropertyCase cases[] = {
        {"category", false, media::AMPROPSETID_Pin, media::AMPROPERTY_PIN_CATEGORY, 16, S_OK},
        {"category, larger buffer", false, media::AMPROPSETID_Pin, media::AMPROPERTY_PIN_CATEGORY,
         32, S_OK},
        {"category, short buffer", false, media::AMPROPSETID_Pin, media::AMPROPERTY_PIN_CATEGORY,
         15, com::E_UNEXPECTED},
        {"other id", false, media::AMPROPSETID_Pin, 1, 16, media::E_PROP_ID_UNSUPPORTED},
        {"other set", false, kOtherSet, 0, 16, media::E_PROP_SET_UNSUPPORTED},
        {"setting the category", true, media::AMPROPSETID_Pin, media::AMPROPERTY_PIN_CATEGORY, 16,
         media::E_PROP_ID_UNSUPPORTED},
        {"setting in another set", true, kOtherSet, 0, 16, media::E_PROP_SET_UNSUPPORTED},
    };
    // Ties the two codes to their numeric values.
    EXPECT_EQ(media::E_PROP_SET_UNSUPPORTED, int32_t(0x80070492));
    EXPECT_EQ(media::E_PROP_ID_UNSUPPORTED, int32_t(0x80070490));
    ComPtr<media::IKsPropertySet> properties;
    ASSERT_EQ(ComPtr<media::IPin>(&pin()).as(properties), S_OK);
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case's length is at most 32, so the call stays inside this buffer.
        uint8_t buffer[32] = {};
        uint32_t returned = 0;
        const com::HRESULT hr =
            c.set ? properties->Set(c.propertySet, c.id, nullptr, 0, buffer, c.length)
                  : properties->Get(c.propertySet, c.id, nullptr, 0, buffer, c.length, &returned);
        EXPECT_EQ(hr, c.expected);
        // Only a successful Get is checked for its 16 bytes of category.
        if (!c.set && hr == S_OK) {
            EXPECT_EQ(returned, 16u);
            EXPECT_EQ(std::memcmp(buffer, &media::PIN_CATEGORY_CAPTURE, 16), 0);
        }
    }
}

// One SetFormat request written into the current format, its expected result and, when accepted,
// the values the pin is expected to store.
struct FormatCase {
    const char* name;
    com::GUID subtype;
    int32_t width;
    int32_t height;
    int64_t frameTime;  // asked for
    com::HRESULT expected;
    // When accepted: what the pin made of it.
    uint16_t bitCount;
    uint32_t compression;
    uint32_t imageSize;
    int64_t frameTimeSet;
};

TEST_F(CaptureFilterTest, SetFormatTakesAnOfferedSizeAndSubtypeAndFixesTheRest) {
    using media::MEDIASUBTYPE_I420;
    using media::MEDIASUBTYPE_RGB24;
    constexpr uint32_t kRgb = ks::KS_BI_RGB;
    constexpr uint32_t kI420 = ks::FOURCC_I420;
    constexpr com::HRESULT kOk = S_OK;
    constexpr com::HRESULT kRefused = media::VFW_E_INVALIDMEDIATYPE;
    // 320 x 240 and 176 x 144 allow 333333 to 666666 (100 ns) between frames, 333333 by default.
    const FormatCase cases[] = {
        {"RGB24 320x240", MEDIASUBTYPE_RGB24, 320, 240, 400000, kOk, 24, kRgb, 230400, 400000},
        {"I420 320x240", MEDIASUBTYPE_I420, 320, 240, 500000, kOk, 12, kI420, 115200, 500000},
        {"I420 176x144", MEDIASUBTYPE_I420, 176, 144, 333333, kOk, 12, kI420, 38016, 333333},
        {"RGB24 176x144", MEDIASUBTYPE_RGB24, 176, 144, 666666, kOk, 24, kRgb, 76032, 666666},
        {"too fast", MEDIASUBTYPE_RGB24, 320, 240, 100000, kOk, 24, kRgb, 230400, 333333},
        {"too slow", MEDIASUBTYPE_I420, 320, 240, 10000000, kOk, 12, kI420, 115200, 666666},
        {"no frame time", MEDIASUBTYPE_RGB24, 320, 240, 0, kOk, 24, kRgb, 230400, 333333},
        {"size not offered", MEDIASUBTYPE_RGB24, 321, 240, 333333, kRefused, 0, 0, 0, 0},
        {"1280x960 not offered", MEDIASUBTYPE_I420, 1280, 960, 2000000, kRefused, 0, 0, 0, 0},
        {"top-down", MEDIASUBTYPE_RGB24, 320, -240, 333333, kRefused, 0, 0, 0, 0},
        {"subtype not offered", media::MEDIASUBTYPE_YUY2, 320, 240, 333333, kRefused, 0, 0, 0, 0},
    };
    // Image sizes follow from the size and bit count: 320 x 240 x 3 = 230400 for RGB24 and x 1.5 =
    // 115200 for I420, and 176 x 144 gives 76032 and 38016. A frame time below 333333 becomes
    // 333333, one above 666666 becomes 666666, and 0 takes the default 333333. A width of 321,
    // 1280 x 960, a negative height and YUY2 are refused.
    ComPtr<media::IAMStreamConfig> streamConfig = config();
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Read, change the subtype, size and frame time, write back: the bit count, the
        // compression and the image size left in the record are those of the old format.
        MediaType type = currentFormat(*streamConfig);
        // Kept to show that a refused SetFormat leaves the whole header as it was.
        const MediaType before = type;
        type.get().subtype = c.subtype;
        media::VIDEOINFOHEADER* vih = media::videoInfo(type.get());
        ASSERT_NE(vih, nullptr);
        vih->bmiHeader.biWidth = c.width;
        vih->bmiHeader.biHeight = c.height;
        vih->AvgTimePerFrame = c.frameTime;
        // An assertion, so a wrong result stops the loop before the checks below read a format
        // that does not belong to the case.
        ASSERT_EQ(streamConfig->SetFormat(&type.get()), c.expected);

        const MediaType after = currentFormat(*streamConfig);
        if (c.expected != S_OK) {
            EXPECT_EQ(std::memcmp(&info(after), &info(before), sizeof(media::VIDEOINFOHEADER)), 0);
            continue;
        }
        // Cases run in order, so stale fields carry over. After "RGB24 320x240" the "I420 320x240"
        // request still holds 24 bits and 230400 bytes, and the pin must store 12 bits,
        // FOURCC_I420 and 115200 from the range it names.
        EXPECT_EQ(after.get().subtype, c.subtype);
        EXPECT_EQ(after.get().lSampleSize, c.imageSize);
        const media::VIDEOINFOHEADER& set = info(after);
        EXPECT_EQ(set.bmiHeader.biWidth, c.width);
        EXPECT_EQ(set.bmiHeader.biHeight, c.height);
        EXPECT_EQ(set.bmiHeader.biBitCount, c.bitCount);
        EXPECT_EQ(set.bmiHeader.biCompression, c.compression);
        EXPECT_EQ(set.bmiHeader.biSizeImage, c.imageSize);
        EXPECT_EQ(set.AvgTimePerFrame, c.frameTimeSet);

        // The pin proposes the set format first.
        const std::vector<MediaType> proposed = enumerated(pin());
        ASSERT_FALSE(proposed.empty());
        EXPECT_EQ(proposed[0].get().subtype, c.subtype);
        EXPECT_EQ(std::memcmp(&info(proposed[0]), &set, sizeof set), 0);
        EXPECT_EQ(proposed.size(), driverRanges().size());
    }

    // A type whose format block is not a video info header names no range.
    MediaType noFormat = currentFormat(*streamConfig);
    // A wave-format block with no data cannot be matched to any video range; a null type is
    // refused with E_POINTER.
    noFormat.setFormat(media::FORMAT_WaveFormatEx, nullptr, 0);
    EXPECT_EQ(streamConfig->SetFormat(&noFormat.get()), kRefused);
    EXPECT_EQ(streamConfig->SetFormat(nullptr), com::E_POINTER);
}

TEST_F(CaptureFilterTest, ConnectsWithTheSetFormatAndReconnectsWhenItChanges) {
    ComPtr<media::IGraphBuilder> graph = newGraph();
    ASSERT_TRUE(graph);
    auto sink = com::makeComObject<SampleSink>();
    ASSERT_EQ(graph->AddFilter(filter_.get(), u"Camera"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink.get(), u"Sink"), S_OK);

    ComPtr<media::IAMStreamConfig> streamConfig = config();
    MediaType type = currentFormat(*streamConfig);
    type.get().subtype = media::MEDIASUBTYPE_I420;
    media::videoInfo(type.get())->bmiHeader.biWidth = 176;
    media::videoInfo(type.get())->bmiHeader.biHeight = 144;
    // I420 at 176 x 144 is set before any connection; the frame time stays as read.
    ASSERT_EQ(streamConfig->SetFormat(&type.get()), S_OK);

    // A complete type connects only when it agrees with the range it names.
    MediaType disagreeing = currentFormat(*streamConfig);
    // Only the bit count differs from the set format, yet QueryAccept answers S_FALSE and the
    // direct connection fails, leaving the pin unconnected.
    media::videoInfo(disagreeing.get())->bmiHeader.biBitCount = 16;
    EXPECT_EQ(pin().QueryAccept(&disagreeing.get()), com::S_FALSE);
    EXPECT_EQ(graph->ConnectDirect(&pin(), &sink->in(), &disagreeing.get()),
              media::VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_FALSE(pin().isConnected());

    // Connect with no type proposed uses the set format, so the connection is I420 176 x 144 with
    // 176 x 144 x 1.5 = 38016 bytes.
    ASSERT_EQ(graph->Connect(&pin(), &sink->in()), S_OK);
    MediaType connection = pin().connectionType();
    EXPECT_EQ(connection.get().subtype, media::MEDIASUBTYPE_I420);
    EXPECT_EQ(info(connection).bmiHeader.biWidth, 176);
    EXPECT_EQ(info(connection).bmiHeader.biSizeImage, 38016u);

    // Connected: a new format reconnects the pin with it.
    type.get().subtype = media::MEDIASUBTYPE_RGB24;
    media::videoInfo(type.get())->bmiHeader.biWidth = 320;
    media::videoInfo(type.get())->bmiHeader.biHeight = 240;
    ASSERT_EQ(streamConfig->SetFormat(&type.get()), S_OK);
    ASSERT_TRUE(pin().isConnected());
    connection = pin().connectionType();
    EXPECT_EQ(connection.get().subtype, media::MEDIASUBTYPE_RGB24);
    EXPECT_EQ(info(connection).bmiHeader.biWidth, 320);
    EXPECT_EQ(info(connection).bmiHeader.biBitCount, 24);
    EXPECT_EQ(sink->in().connectionType().get().subtype, media::MEDIASUBTYPE_RGB24);
}

}  // namespace
}  // namespace vxcam::test
