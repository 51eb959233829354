// The stream's formats through the stream class: stream information, data intersection,
// opening with a negotiated format, and the black picture of a read while stopped.
#include <gtest/gtest.h>

#include <cstring>

#include "core/driver_memory.h"
#include "core/stream_formats.h"
#include "host/camera_rig.h"
#include "kernel/pool.h"
#include "registry/system_registry.h"
#include "streamclass/ks_video.h"

namespace vxcam {
namespace {

// Every fixture test opens this product, so each test here relies on the bridge recognising it and
// `initialize` succeeding.
host::RigOptions recognisedCamera() {
    return host::RigOptions::product(0x1B3F, 0x2D3E, 6);  // OV7648 on bridge variant 6
}

class StreamFormats : public ::testing::Test {
protected:
    void SetUp() override {
        // Registry cleared before and after each test so that settings written by one camera never
        // reach the next.
        registry::systemRegistry().clear();
        rig_ = std::make_unique<host::CameraRig>(recognisedCamera());
        // A failed assertion in SetUp ends the test before its body runs, so test bodies may
        // assume an initialised camera.
        ASSERT_EQ(rig_->initialize(), STATUS_SUCCESS);
    }
    void TearDown() override {
        rig_.reset();
        registry::systemRegistry().clear();
    }

    sc::Adapter& adapter() { return rig_->adapter(); }

    // The offered formats, from the stream information.
    std::vector<const ks::KS_DATARANGE_VIDEO*> offered() {
        sc::Request& info = adapter().newStreamInfo();
        EXPECT_EQ(adapter().call(info), STATUS_SUCCESS);
        // Only the first stream is read; StreamInformationNeedsTheWholeDescriptor checks that the
        // descriptor reports exactly one.
        const sc::HW_STREAM_INFORMATION& stream = sc::Adapter::descriptorOf(info)->StreamInfo[0];
        std::vector<const ks::KS_DATARANGE_VIDEO*> list;
        for (uint32_t i = 0; i < stream.NumberOfFormatArrayEntries; ++i) {
            // Each format entry is taken as a video data range without checking its kind.
            list.push_back(reinterpret_cast<const ks::KS_DATARANGE_VIDEO*>(stream.StreamFormatsArray[i]));
        }
        return list;
    }

    // Intersects `range` into `format`; the status.
    NTSTATUS intersect(const ks::KS_DATARANGE_VIDEO* range, void* buffer, uint32_t size,
                       uint32_t* reported) {
        // The intersect info copies `range`'s own data range as the request, so the result is the
        // driver's answer for exactly that offered range.
        sc::STREAM_DATA_INTERSECT_INFO info{0, &range->DataRange, buffer, size};
        sc::Request& request = adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
        request.srb.CommandData.IntersectInfo = &info;
        NTSTATUS status = adapter().call(request);
        *reported = request.bytesTransferred();
        return status;
    }

    std::unique_ptr<host::CameraRig> rig_;
};

TEST_F(StreamFormats, StreamInformationNeedsTheWholeDescriptor) {
    // One byte short of the descriptor: the call fails and the header's stream count stays zero.
    sc::Request& tooSmall = adapter().newStreamInfo(sc::kStreamDescriptorSize - 1);
    EXPECT_EQ(adapter().call(tooSmall), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(sc::Adapter::descriptorOf(tooSmall)->StreamHeader.NumberOfStreams, 0u);
    sc::Request& whole = adapter().newStreamInfo(sc::kStreamDescriptorSize);
    EXPECT_EQ(adapter().call(whole), STATUS_SUCCESS);
    EXPECT_EQ(whole.bytesTransferred(), sc::kStreamDescriptorSize);
    const sc::HW_STREAM_DESCRIPTOR* d = sc::Adapter::descriptorOf(whole);
    EXPECT_EQ(d->StreamHeader.NumberOfStreams, 1u);
    EXPECT_GT(d->StreamInfo[0].NumberOfFormatArrayEntries, 0u);
    EXPECT_LE(d->StreamInfo[0].NumberOfFormatArrayEntries, 13u);
}

TEST_F(StreamFormats, IntersectedFormatOpensTheStreamOnce) {
    std::vector<const ks::KS_DATARANGE_VIDEO*> ranges = offered();
    ASSERT_FALSE(ranges.empty());
    const ks::KS_DATARANGE_VIDEO* range = ranges.front();
    uint32_t needed = 0, reported = 0;
    // A 4-byte buffer gets only the size the full format needs, written as a 32-bit value, and
    // succeeds.
    ASSERT_EQ(intersect(range, &needed, 4, &reported), STATUS_SUCCESS);
    EXPECT_EQ(reported, 4u);
    EXPECT_EQ(needed, range->VideoInfoHeader.bmiHeader.biSize + 112);

    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    ASSERT_EQ(needed, sizeof format);
    EXPECT_EQ(intersect(range, &format, needed - 1, &reported), STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(intersect(range, &format, needed, &reported), STATUS_SUCCESS);
    EXPECT_EQ(reported, needed);
    const ks::KS_BITMAPINFOHEADER& bmi = format.VideoInfoHeader.bmiHeader;
    // Rows pad to 4-byte multiples: 320 x 240 at 24 bits gives (7680 + 31) / 32 * 4 = 960 bytes
    // per row, 230400 in all.
    EXPECT_EQ(bmi.biSizeImage,
              uint32_t((bmi.biBitCount * bmi.biWidth + 31) / 32 * 4 * std::abs(bmi.biHeight)));

    // Pool usage is sampled before opening so the open's allocation and the close's release can be
    // measured exactly.
    const int64_t before = kernel::poolUsage(kPoolTag).bytes;
    sc::HW_STREAM_OBJECT* stream = adapter().newStreamObject(0);
    ASSERT_EQ(adapter().openStream(stream, &format.DataFormat), STATUS_SUCCESS);
    EXPECT_EQ(kernel::poolUsage(kPoolTag).bytes, before + 88);  // the negotiated format's copy
    sc::HW_STREAM_OBJECT* again = adapter().newStreamObject(0);
    // A second open while the first stream is open is refused, even with the same format.
    EXPECT_EQ(adapter().openStream(again, &format.DataFormat), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(adapter().closeStream(stream), STATUS_SUCCESS);
    EXPECT_EQ(kernel::poolUsage(kPoolTag).bytes, before);

    // A request whose bitmap header claims to reach past its format is refused.
    format.VideoInfoHeader.bmiHeader.biSize = 200;
    // `again` was never opened, so this refusal comes from the bad header size rather than from
    // the stream already being open.
    EXPECT_EQ(adapter().openStream(again, &format.DataFormat), STATUS_INVALID_PARAMETER);
}

TEST_F(StreamFormats, StoppedI420ReadIsABlackPicture) {
    const ks::KS_DATARANGE_VIDEO* i420 = nullptr;
    for (const ks::KS_DATARANGE_VIDEO* range : offered()) {
        // The 12-bit range is the one the test treats as I420.
        if (range->VideoInfoHeader.bmiHeader.biBitCount == 12) {
            i420 = range;
            break;
        }
    }
    ASSERT_NE(i420, nullptr);
    ks::KS_DATAFORMAT_VIDEOINFOHEADER format{};
    uint32_t reported = 0;
    ASSERT_EQ(intersect(i420, &format, sizeof format, &reported), STATUS_SUCCESS);
    sc::HW_STREAM_OBJECT* stream = adapter().newStreamObject(0);
    ASSERT_EQ(adapter().openStream(stream, &format.DataFormat), STATUS_SUCCESS);

    const uint32_t size = format.VideoInfoHeader.bmiHeader.biSizeImage;
    sc::Request& read = adapter().newRead(stream, 1, size);
    std::memset(read.data(0), 0x55, size);
    // A read while stopped is cancelled and reports no data, yet its buffer is still overwritten.
    EXPECT_EQ(adapter().call(read), STATUS_CANCELLED);
    EXPECT_EQ(read.header(0)->DataUsed, 0u);
    const uint8_t* data = read.data(0);
    for (uint32_t i = 0; i < size; ++i) {
        // The first two thirds are the full-size luma plane (76800 bytes of 115200 at 320 x 240),
        // set to zero; the quarter-size chroma planes after it are set to 0x80.
        ASSERT_EQ(data[i], i < size / 3 * 2 ? 0x00 : 0x80) << "byte " << i;
    }
    // A buffer shorter than the picture is not written at all.
    sc::Request& shortRead = adapter().newRead(stream, 1, size - 1);
    std::memset(shortRead.data(0), 0x55, size - 1);
    EXPECT_EQ(adapter().call(shortRead), STATUS_CANCELLED);
    // The first byte keeps its fill value, so a short buffer is left untouched.
    EXPECT_EQ(shortRead.data(0)[0], 0x55);
    // Close status ignored; the fixture's TearDown still destroys the rig.
    adapter().closeStream(stream);
}

TEST(StreamFormatsUninitialised, IntersectionNeedsAnInitialisedCamera) {
    registry::systemRegistry().clear();
    // Bridge variant 0 is never recognised; this platform version brings it up anyway.
    host::CameraRig rig(host::RigOptions::product(0x1B3F, 0x2D31, 0));
    ASSERT_EQ(rig.initialize(), STATUS_SUCCESS);
    uint32_t size = 0;
    // The range comes from `rgb24Range` directly, since the stream information is not consulted
    // for this camera.
    sc::STREAM_DATA_INTERSECT_INFO info{0, &rgb24Range(0).DataRange, &size, 4};
    sc::Request& request = rig.adapter().newRequest(sc::SRB_GET_DATA_INTERSECTION);
    request.srb.CommandData.IntersectInfo = &info;
    // Intersection fails on an unrecognised camera even though initialisation reported success.
    EXPECT_EQ(rig.adapter().call(request), STATUS_UNSUCCESSFUL);
    registry::systemRegistry().clear();
}

}  // namespace
}  // namespace vxcam
