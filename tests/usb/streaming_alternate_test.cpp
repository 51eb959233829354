#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "usb/streaming_alternate.h"
#include "usb_camera.h"

namespace vxcam::test {
namespace {

struct AlternateCase {
    const char* name;
    uint8_t alternates;
    bool bandwidthAuto;
    uint32_t usbBandWidth;
    uint32_t bridgeVariant;
    std::vector<uint8_t> refused;  // settings the camera refuses
    std::vector<uint16_t> tried;   // SET_INTERFACE requests, in order
    uint32_t reached;
};

void PrintTo(const AlternateCase& c, std::ostream* out) { *out << c.name; }

class StreamingAlternate : public ::testing::TestWithParam<AlternateCase> {};

TEST_P(StreamingAlternate, StartsWhereTheSettingsSayAndGoesDownwards) {
    const AlternateCase& c = GetParam();
    sim::SimulatedCameraConfig config;
    config.alternates = c.alternates;
    UsbCamera usb(config);
    ASSERT_EQ(usb.start(), STATUS_SUCCESS);
    for (uint8_t alternate : c.refused) {
        usb.camera.refuseAlternate(alternate);
    }
    usb.camera.clearControlLog();

    EXPECT_EQ(usb.device->selectStreamingAlternate(c.bandwidthAuto, c.usbBandWidth, c.bridgeVariant), c.reached);
    std::vector<uint16_t> tried;
    for (const sim::ControlRecord& r : usb.standardRequests(usb::USB_REQUEST_SET_INTERFACE)) {
        tried.push_back(r.wValue);
    }
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(usb.device->useIsochronous, c.reached >= 1 ? 1u : 0u);
    EXPECT_EQ(firstStreamingAlternate(c.alternates, c.bandwidthAuto, c.usbBandWidth, c.bridgeVariant),
              c.tried.front());
}

INSTANTIATE_TEST_SUITE_P(
    Usb, StreamingAlternate,
    ::testing::Values(
        // Automatic bandwidth: n - 2 for bridge variants 1 and 3, n - 1 for the others.
        AlternateCase{"Auto8Variant1", 8, true, 0, 1, {}, {6}, 6},
        AlternateCase{"Auto8Variant0", 8, true, 0, 0, {}, {7}, 7},
        AlternateCase{"Auto9Variant3", 9, true, 0, 3, {}, {7}, 7},
        AlternateCase{"Auto9Variant2", 9, true, 0, 2, {}, {8}, 8},
        AlternateCase{"Auto9Variant6", 9, true, 0, 6, {}, {8}, 8},
        // Manual: "USBBandWidth" when 1 <= it <= n, else 0 (bulk).
        AlternateCase{"Manual8Band3", 8, false, 3, 0, {}, {3}, 3},
        AlternateCase{"Manual9Band1", 9, false, 1, 1, {}, {1}, 1},
        AlternateCase{"Manual8Band0", 8, false, 0, 0, {}, {0}, 0},
        AlternateCase{"Manual8Band9", 8, false, 9, 0, {}, {0}, 0},
        // "USBBandWidth" equal to the count names no setting: the highest is used.
        AlternateCase{"Manual8Band8", 8, false, 8, 0, {}, {7}, 7},
        AlternateCase{"Manual9Band9", 9, false, 9, 0, {}, {8}, 8},
        // Too few settings for the automatic rule.
        AlternateCase{"Auto1Variant1", 1, true, 0, 1, {}, {0}, 0},
        AlternateCase{"Auto2Variant3", 2, true, 0, 3, {}, {0}, 0},
        AlternateCase{"Auto2Variant0", 2, true, 0, 0, {}, {1}, 1},
        // Refused settings: downwards to the first accepted, ending in bulk at 0.
        AlternateCase{"Auto9RefusedDown", 9, true, 0, 0, {8, 7}, {8, 7, 6}, 6},
        AlternateCase{"Manual8RefusedToBulk", 8, false, 2, 0, {2, 1}, {2, 1, 0}, 0},
        AlternateCase{"EverythingRefused", 8, true, 0, 1, {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, 0}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace vxcam::test
