// Listing the machine's devices, the device list, and the exports that only read or store.
#include <cstring>

#include "media/simulated_audio_source.h"
#include "tests/capture_helper/vidflow_fixture.h"

namespace vxcam::test {
namespace {

using vidflow::DeviceListEntry;
using vidflow::kMaxDevices;

TEST_F(VidflowTest, WithoutVideoDevicesNothingIsListedAndEveryIndexIsInvalid) {
    addDevice(media::CLSID_AudioInputDeviceCategory, u"Microphone", [](const com::IID& iid, void** object) {
        return com::makeComObject<FakeCaptureFilter>()->QueryInterface(iid, object);
    });
    EXPECT_EQ(Vidflow_Initialize(), com::S_FALSE);
    DeviceListEntry entries[kMaxDevices];
    ASSERT_EQ(Vidflow_GetDeviceList(entries), 1);
    for (const DeviceListEntry& e : entries) {
        EXPECT_EQ(e.kind, -1);
        EXPECT_EQ(e.index, -1);
        EXPECT_STREQ(e.name, "");
    }
    EXPECT_EQ(Vidflow_ConnectDevice(0, nullptr), com::E_INVALIDARG);
    EXPECT_EQ(Vidflow_SetStreamStatus(0, 0), com::E_INVALIDARG);
    int capturing = 7;
    Vidflow_IsCapturing(0, &capturing);
    EXPECT_EQ(capturing, 0);
    EXPECT_EQ(Vidflow_GetDeviceList(nullptr), 0);
}

TEST_F(VidflowTest, DeviceListHasVideoThenAudioAndSkipsFiltersWithInputs) {
    addCamera(u"Camera A");
    addCamera(u"Tuner with input", FakeCaptureShape{.inputPin = true});
    addCamera(u"Camera B");
    addDevice(media::CLSID_AudioInputDeviceCategory, u"Line", [](const com::IID& iid, void** object) {
        return com::makeComObject<FakeCaptureFilter>(FakeCaptureShape{.majorType = &media::MEDIATYPE_Audio})
            ->QueryInterface(iid, object);
    });
    EXPECT_EQ(Vidflow_Initialize(), com::S_FALSE);
    DeviceListEntry entries[kMaxDevices];
    ASSERT_EQ(Vidflow_GetDeviceList(entries), 1);
    const struct {
        int kind;
        int index;
        const char* name;
    } expected[] = {{0, 0, "Camera A"}, {0, 1, "Camera B"}, {1, 0, "Line"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].kind, expected[i].kind) << i;
        EXPECT_EQ(entries[i].index, expected[i].index) << i;
        EXPECT_STREQ(entries[i].name, expected[i].name) << i;
    }
    for (size_t i = 3; i < kMaxDevices; ++i) {
        EXPECT_EQ(entries[i].kind, -1) << i;
    }
}

TEST_F(VidflowTest, FullTablesFitTheCallersThirtyTwoEntries) {
    for (int i = 0; i < 30; ++i) {
        addCamera(u"Camera " + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    }
    for (int i = 0; i < 5; ++i) {
        addDevice(media::CLSID_AudioInputDeviceCategory, u"Mic", [](const com::IID& iid, void** object) {
            return com::makeComObject<FakeCaptureFilter>()->QueryInterface(iid, object);
        });
    }
    Vidflow_Initialize();
    // One entry more than the array holds would be written past its end: a guard entry shows it.
    DeviceListEntry entries[kMaxDevices + 1];
    entries[kMaxDevices] = DeviceListEntry{42, 42, "guard"};
    ASSERT_EQ(Vidflow_GetDeviceList(entries), 1);
    EXPECT_EQ(entries[29].kind, 0);
    EXPECT_EQ(entries[30].kind, 1);
    EXPECT_EQ(entries[31].kind, 1);
    EXPECT_EQ(entries[31].index, 1);
    EXPECT_EQ(entries[kMaxDevices].kind, 42);
}

TEST_F(VidflowTest, LongNamesAreCutOnACharacterBoundaryAndTerminated) {
    // 78 ASCII characters and then a two-byte character that would end at byte 80.
    std::u16string name(78, u'x');
    name += u"\u00e9tail";
    addCamera(name);
    Vidflow_Initialize();
    DeviceListEntry entries[kMaxDevices];
    Vidflow_GetDeviceList(entries);
    EXPECT_EQ(std::strlen(entries[0].name), 78u);
    EXPECT_EQ(std::string(entries[0].name), std::string(78, 'x'));
}

TEST_F(VidflowTest, CaptureFileTakesPathsThatLeaveRoomForTheExtension) {
    addCamera(u"Camera");
    Vidflow_Initialize();
    // The file name is not readable through the interface: a capture start shows what it is.
    // Here only the bounds: an over-long path leaves the field as it was, which the start then
    // reports as "no file".
    Vidflow_SetCaptureFile(0, std::string(300, 'a').c_str());
    EXPECT_EQ(Vidflow_StartCapture(0, 0, ""), com::E_FAIL);
    Vidflow_SetCaptureFile(5, "ignored");  // an invalid index does nothing
    Vidflow_SetCaptureFile(0, nullptr);
    EXPECT_EQ(Vidflow_StartCapture(0, 0, ""), com::E_FAIL);
    EXPECT_EQ(Vidflow_StartCapture(3, 0, ""), com::E_INVALIDARG);
    EXPECT_EQ(Vidflow_StopCapture(0), com::S_FALSE);
    EXPECT_EQ(Vidflow_StopCapture(3), com::E_INVALIDARG);
}

TEST_F(VidflowTest, AudioWantedWithoutAnAudioDeviceIsRefusedWithAMessage) {
    addCamera(u"Camera");
    Vidflow_Initialize();
    Vidflow_IfCaptureAudio(0, 1);
    EXPECT_EQ(messages(),
              std::vector<std::string>{"There is no available audio capture device to capture audiio!"});
    const std::vector<ui::MessageBoxRecord> boxes = ui::shownMessageBoxes();
    EXPECT_EQ(boxes.front().captionUtf8, "Error");
    EXPECT_EQ(boxes.front().type, ui::MB_OK);
    Vidflow_IfCaptureAudio(0, 0);
    Vidflow_IfCaptureAudio(9, 1);  // not a listed device: nothing
    EXPECT_EQ(ui::shownMessageBoxes().size(), 1u);
}

TEST_F(VidflowTest, CompressorNamesFillAtMostTenSlots) {
    for (int i = 0; i < 12; ++i) {
        addDevice(media::CLSID_VideoCompressorCategory, u"Codec " + std::u16string(1, char16_t(u'a' + i)),
                  [](const com::IID&, void** object) {
                      *object = nullptr;
                      return com::E_FAIL;
                  });
    }
    Vidflow_Initialize();
    char names[vidflow::kMaxCompressorNames + 1][vidflow::kNameBytes];
    std::strcpy(names[vidflow::kMaxCompressorNames], "guard");
    int count = -1;
    EXPECT_EQ(Vidflow_EnumAllVEncodFilter(&count, names), com::S_OK);  // stopped while more were left
    EXPECT_EQ(count, 10);
    EXPECT_STREQ(names[0], "Codec a");
    EXPECT_STREQ(names[9], "Codec j");
    EXPECT_STREQ(names[vidflow::kMaxCompressorNames], "guard");

    count = -1;
    EXPECT_EQ(Vidflow_EnumAllAEncodFilter(&count, names), com::S_FALSE);  // an empty category
    EXPECT_EQ(count, -1);
    EXPECT_EQ(Vidflow_EnumAllVEncodFilter(nullptr, names), com::E_POINTER);
    EXPECT_EQ(Vidflow_EnumAllVEncodFilter(&count, nullptr), com::E_POINTER);
}

// The audio device's input lines: their names in pin order, the one recorded from, and the
// exports' answers for a device that is not listed.
TEST_F(VidflowTest, AudioLinesAreTheInputPins) {
    addCamera(u"Camera");
    media::DeviceId microphone = media::registerSimulatedAudioSource(u"Microphone");
    Vidflow_Initialize();
    ui::CStringArray lines;
    ASSERT_EQ(Vidflow_GetAudioInArray(0, lines), com::S_OK);
    ASSERT_EQ(lines.GetSize(), 3u);
    EXPECT_STREQ(lines.GetAt(0).c_str(), "Microphone");
    EXPECT_STREQ(lines.GetAt(1).c_str(), "Line In");
    ui::CString line = "unchanged";
    EXPECT_EQ(Vidflow_GetAudioIn(0, line), com::S_OK);
    EXPECT_STREQ(line.c_str(), "Microphone");
    EXPECT_EQ(Vidflow_GetAudioInArray(1, lines), com::E_INVALIDARG);
    EXPECT_EQ(Vidflow_GetAudioIn(1, line), com::E_INVALIDARG);
    EXPECT_EQ(lines.GetSize(), 3u);
    media::removeDevice(microphone);
}

}  // namespace
}  // namespace vxcam::test
