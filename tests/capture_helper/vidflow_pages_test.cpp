// Property pages of a connected device on fakes: which page kinds exist for each shape of
// device, what the property frame is given, and what happens to the graph around it.
#include <algorithm>
#include <filesystem>
#include <optional>

#include <unistd.h>

#include "media/simulated_audio_source.h"
#include "media/stream_format_page.h"
#include "support/fake_property_page.h"
#include "tests/capture_helper/vidflow_fixture.h"
#include "ui/property_frame.h"

namespace vxcam::test {
namespace {

// The crossbar, TV audio and tuner of a TV card, one object for all three, with a page.
class TvCard final : public com::ComObject<media::IAMCrossbar, media::IAMTVAudio, media::IAMTVTuner,
                                           media::ISpecifyPropertyPages> {
public:
    // Each call is recorded as text so that the tuning case can compare the exact arguments and
    // their order, and the call always reports success.
    HRESULT put_Channel(int32_t channel, int32_t video, int32_t audio) override {
        calls.push_back("put_Channel(" + std::to_string(channel) + "," + std::to_string(video) + "," +
                        std::to_string(audio) + ")");
        return com::S_OK;
    }
    HRESULT put_InputType(int32_t index, int32_t type) override {
        calls.push_back("put_InputType(" + std::to_string(index) + "," + std::to_string(type) + ")");
        return com::S_OK;
    }
    // Reports exactly one page, kOtherFakePageClass, in memory from CoTaskMemAlloc, which the
    // caller then owns. The table expects this class whenever the object shown is the card.
    HRESULT GetPages(media::CAUUID* pages) override {
        pages->cElems = 1;
        pages->pElems = static_cast<com::GUID*>(com::CoTaskMemAlloc(sizeof(com::GUID)));
        pages->pElems[0] = kOtherFakePageClass;
        return com::S_OK;
    }
    // Cleared at the end of connect, so that it holds only the calls made by the existence test
    // and the display.
    std::vector<std::string> calls;
};

// Each value picks the FakeCaptureShape and any extra device that connect registers. SCOPED_TRACE
// prints it by position, from Camera as 0 to WithTvAudio as 5.
enum class Device { Camera, CameraWithoutPages, PreviewCamera, TvCamera, WithMicrophone, WithTvAudio };

// What the frame was shown with.
struct Shown {
    // Class IDs in the order the frame lists its pages.
    std::vector<com::CLSID> pages;
    com::IUnknown* object = nullptr;  // as given, not its identity
    // Read inside the frame script, so it is the stream status while the frame is open. It stays
    // -1 if that read does not write it.
    int32_t stateDuring = -1;
    std::u16string caption;
};

class VidflowPages : public VidflowTest {
protected:
    // COM is started before the stream format page is registered. The frame script stands in for
    // the user: it records what the frame was given and presses Cancel, so that no page applies
    // anything.
    void SetUp() override {
        VidflowTest::SetUp();
        com::CoInitialize(nullptr);
        media::registerStreamFormatPage();
        // The process id in the name keeps runs in separate processes from writing the same file.
        file_ = (std::filesystem::temp_directory_path() / ("vidflow-pages-" + std::to_string(::getpid())))
                    .string();
        ui::setPropertyFrameScript([this](ui::PropertyFrame& frame) {
            Shown shown;
            for (const auto& page : frame.pages()) {
                shown.pages.push_back(page.clsid);
            }
            // at(0) throws when the frame holds no object, so such a display fails the test
            // instead of reading past the end.
            shown.object = frame.objects().at(0);
            // Reading device 0's status from inside the frame is how the stopsGraph cases see a
            // stopped graph during the display.
            Vidflow_GetStreamStatus(0, &shown.stateDuring);
            shown.caption = frame.caption();
            shown_ = shown;
            return ui::FrameButton::Cancel;
        });
    }
    // Clears the frame script, then runs the fixture's teardown, then removes the microphone and
    // the recording, and ends COM last to match SetUp. The test also calls this inside its loop,
    // so microphone_ is zeroed to keep a device from being removed twice.
    void TearDown() override {
        ui::setPropertyFrameScript({});
        VidflowTest::TearDown();
        if (microphone_ != 0) {
            media::removeDevice(microphone_);
            microphone_ = 0;
        }
        std::error_code error;
        // The error_code overload does not throw when no recording was made and the file is
        // absent.
        std::filesystem::remove(file_ + ".avi", error);
        com::CoUninitialize();
    }

    // Connects a device of that shape with its preview running; the microphone kinds record
    // a moment with sound first, which gives the device its audio capture filter.
    void connect(Device device) {
        // Every shape starts with the filter page and pin pages. Only CameraWithoutPages drops the
        // filter page.
        FakeCaptureShape shape{.filterPages = {kFakePageClass}, .pinPages = true};
        if (device == Device::CameraWithoutPages) {
            shape.filterPages.clear();
        }
        // Only PreviewCamera gets a preview pin, so kind 2 finds nothing on the other shapes.
        shape.previewPin = device == Device::PreviewCamera;
        // Both TV shapes carry the same card_ object, so its calls are logged in one place.
        if (device == Device::TvCamera || device == Device::WithTvAudio) {
            shape.extras = cardUnknown();
        }
        addCamera(u"Camera", shape);
        if (device == Device::WithMicrophone) {
            microphone_ = media::registerSimulatedAudioSource(u"Microphone");
        } else if (device == Device::WithTvAudio) {
            // The TV audio device builds a new audio filter on each bind, and that filter also
            // carries the card. This lets kind 7 reach the card through the audio device.
            addDevice(media::CLSID_AudioInputDeviceCategory, u"TV audio", [this](const com::IID& iid, void** out) {
                auto filter = com::makeComObject<FakeCaptureFilter>(
                    FakeCaptureShape{.majorType = &media::MEDIATYPE_Audio,   .extras = cardUnknown()});
                return filter->QueryInterface(iid, out);
            });
        }
        // Devices are registered before Initialize, and index 0 is then connected with no window.
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
        // The capture file must be set before StartCapture. The recording is stopped at once,
        // because only its side effect on the device is needed.
        if (device == Device::WithMicrophone || device == Device::WithTvAudio) {
            Vidflow_IfCaptureAudio(0, 1);
            Vidflow_SetCaptureFile(0, file_.c_str());
            ASSERT_EQ(Vidflow_StartCapture(0, 0, ""), com::S_OK);
            ASSERT_EQ(Vidflow_StopCapture(0), com::S_OK);
        }
        // The preview is left running, so each case can check that the display returns the graph
        // to kRun.
        ASSERT_EQ(Vidflow_SetStreamStatus(0, vidflow::kRun), com::S_OK);
        // Clearing after the setup means a frame shown or a card call made while connecting is not
        // counted.
        shown_.reset();
        card_->calls.clear();
    }

    // The last filter in bound is taken as the camera that connect has just set up.
    FakeCaptureFilter& camera() { return *bound.back(); }

    // The logs are declared before the PageClass members that take them by reference, because
    // members are built in declaration order.
    PageLog filterPageLog_;
    PageLog cardPageLog_;
    PageClass filterPage_{kFakePageClass, filterPageLog_};
    PageClass cardPage_{kOtherFakePageClass, cardPageLog_};
    // Made once per fixture object, so the TearDown and SetUp calls inside the loop keep it. That
    // is why connect clears its calls.
    com::ComPtr<TvCard> card_ = com::makeComObject<TvCard>();
    // The cast picks one IUnknown base, since the card derives from several interfaces and a
    // direct conversion would be ambiguous.
    com::IUnknown* cardUnknown() { return static_cast<media::IAMCrossbar*>(card_.get()); }
    std::optional<Shown> shown_;
    std::string file_;
    media::DeviceId microphone_ = 0;
};

constexpr com::HRESULT kFound = com::S_OK;
constexpr com::HRESULT kNotFound = com::E_NOINTERFACE;

// For each case, the existence test and the display must both return the case's status, and a
// frame appears only when there is an object to show.
TEST_F(VidflowPages, EachKindShowsThePagesOfItsObject) {
    enum class Object { None, Filter, CapturePin, PreviewPin, Card, AudioPin };
    struct Case {
        Device device;
        int kind;
        com::HRESULT status;  // of the existence test and of the display
        int exists;
        Object object;
        // True when the graph is stopped while the frame is open and started again afterwards.
        bool stopsGraph;
    };
    // Kinds 12 and -1 lie outside the accepted range and give E_INVALIDARG. Inside it, the table
    // separates E_FAIL from E_NOINTERFACE kind by kind. The note on kind 6 with TV audio explains
    // its E_FAIL.
    const Case cases[] = {
        {Device::Camera, 0, kFound, 1, Object::Filter, false},
        {Device::CameraWithoutPages, 0, kNotFound, 0, Object::None, false},
        {Device::Camera, 1, kFound, 1, Object::CapturePin, true},
        {Device::Camera, 2, com::E_FAIL, 0, Object::None, false},  // no preview pin
        {Device::PreviewCamera, 2, kFound, 1, Object::PreviewPin, true},
        {Device::Camera, 3, kNotFound, 0, Object::None, false},
        {Device::TvCamera, 3, kFound, 1, Object::Card, false},
        {Device::Camera, 4, com::E_FAIL, 0, Object::None, false},
        {Device::WithMicrophone, 4, kNotFound, 0, Object::None, false},
        {Device::Camera, 5, com::E_FAIL, 0, Object::None, false},
        {Device::WithMicrophone, 5, kFound, 1, Object::AudioPin, true},
        {Device::WithMicrophone, 6, kNotFound, 0, Object::None, false},
        {Device::WithTvAudio, 6, com::E_FAIL, 0, Object::None, false},  // the video card's crossbar
        {Device::WithMicrophone, 7, kNotFound, 0, Object::None, false},
        {Device::WithTvAudio, 7, kFound, 1, Object::Card, false},
        {Device::Camera, 8, kNotFound, 0, Object::None, false},
        {Device::TvCamera, 8, kFound, 1, Object::Card, false},
        {Device::Camera, 9, com::E_FAIL, 0, Object::None, false},
        {Device::Camera, 10, com::E_FAIL, 0, Object::None, false},
        {Device::Camera, 11, com::E_FAIL, 0, Object::None, false},
        {Device::Camera, 12, com::E_INVALIDARG, 0, Object::None, false},
        {Device::Camera, -1, com::E_INVALIDARG, 0, Object::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("device " + std::to_string(static_cast<int>(c.device)) + " kind " + std::to_string(c.kind));
        connect(c.device);
        // Starting at 7 shows that the call writes its answer even when it fails, where the table
        // expects 0.
        int exists = 7;
        EXPECT_EQ(Vidflow_IsPropertyExist(0, c.kind, &exists), c.status);
        EXPECT_EQ(exists, c.exists);
        // Cleared again so that the has_value check reflects only the display call.
        shown_.reset();
        EXPECT_EQ(Vidflow_DisplayPropertyDialogs(0, c.kind, nullptr, "Properties"), c.status);
        // ASSERT stops the case before shown_ would be dereferenced without a value.
        ASSERT_EQ(shown_.has_value(), c.object != Object::None);
        if (shown_) {
            EXPECT_EQ(shown_->caption, u"Properties");
            EXPECT_EQ(shown_->stateDuring, c.stopsGraph ? vidflow::kStop : vidflow::kRun);
            // The filter shows the fake page, the card shows the other fake page, and either pin
            // shows the stream format page registered in SetUp.
            const com::CLSID expectedPage = c.object == Object::Filter  ? kFakePageClass
                                            : c.object == Object::Card ? kOtherFakePageClass
                                                                        : media::CLSID_StreamFormatPage;
            EXPECT_EQ(shown_->pages, std::vector<com::CLSID>{expectedPage});
            if (c.object == Object::Filter) {
                // The object may be given through any of its interfaces, so its IUnknown identity
                // is compared with the camera's. Release balances the reference that
                // QueryInterface adds.
                com::IUnknown* identity = nullptr;
                shown_->object->QueryInterface(com::IUnknown::kIid, reinterpret_cast<void**>(&identity));
                EXPECT_EQ(identity, static_cast<com::IUnknown*>(static_cast<media::IBaseFilter*>(&camera())));
                identity->Release();
            } else if (c.object == Object::CapturePin || c.object == Object::PreviewPin) {
                media::IPin* pin = nullptr;
                shown_->object->QueryInterface(media::IPin::kIid, reinterpret_cast<void**>(&pin));
                media::IPin* expected = c.object == Object::CapturePin ? &camera().capture() : camera().preview();
                EXPECT_EQ(pin, expected);
                pin->Release();
            }
        }
        // Every case, including the stopping ones, must leave the preview running as connect left
        // it.
        int state = -1;
        Vidflow_GetStreamStatus(0, &state);
        EXPECT_EQ(state, vidflow::kRun);  // as it was before
        // The expected list has four entries: the same two calls once for the existence test and
        // again for the display.
        if (c.kind == 8 && c.status == kFound) {
            // Tuned to channel 3 from the antenna at each test, the display's included.
            const std::vector<std::string> once = {"put_Channel(3,-2,-1)", "put_InputType(0,1)"};
            std::vector<std::string> twice = once;
            twice.insert(twice.end(), once.begin(), once.end());
            EXPECT_EQ(card_->calls, twice);
        }
        // Restarting the fixture in the loop gives each case fresh devices, a fresh graph and a
        // fresh frame script, while card_ carries over.
        TearDown();
        SetUp();
    }
}

TEST_F(VidflowPages, ANewCaptureFormatRebuildsThePreviewInIt) {
    connect(Device::Camera);
    // Connected in I420, the camera's first choice, shown through a decompressor.
    EXPECT_EQ(camera().capture().current().get().subtype, media::MEDIASUBTYPE_I420);
    ui::setPropertyFrameScript([](ui::PropertyFrame& frame) {
        com::ComPtr<media::IStreamFormatPage> page;
        // The page at index 0 is the stream format page shown for the capture pin, and
        // ComPtr::putVoid receives the interface.
        frame.pages().at(0).page->QueryInterface(media::IStreamFormatPage::kIid, page.putVoid());
        int32_t count = 0;
        page->GetFormatCount(&count);
        EXPECT_EQ(count, 2);  // RGB24 and I420 at the camera's one size
        char text[64];
        page->GetFormatText(1, text, sizeof text);
        EXPECT_STREQ(text, "RGB24 320 x 240");
        int32_t selected = -1;
        page->GetSelection(&selected);
        // Index 0 is the current I420 format, so selecting index 1 with Ok switches to RGB24.
        EXPECT_EQ(selected, 0);
        page->Select(1);
        return ui::FrameButton::Ok;
    });
    // Kind 1 is the capture pin, and a null caption is accepted.
    EXPECT_EQ(Vidflow_DisplayPropertyDialogs(0, 1, nullptr, nullptr), com::S_OK);
    EXPECT_EQ(camera().capture().current().get().subtype, media::MEDIASUBTYPE_RGB24);
    // The preview runs again, straight to the renderer now, with one still-capture filter.
    EXPECT_EQ(connections(&camera()), Strings{"Video Capture Device:Capture -> Video Renderer:Input"});
    const Strings names = filterNames(&camera());
    // Exactly one still-capture filter shows that rebuilding the preview did not add a second one.
    EXPECT_EQ(std::count(names.begin(), names.end(), "InterVideo Still Capture"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "AVI Decompressor"), 0);
    int state = -1;
    Vidflow_GetStreamStatus(0, &state);
    EXPECT_EQ(state, vidflow::kRun);
}

TEST_F(VidflowPages, TheCaptureFormatCannotChangeDuringARecording) {
    connect(Device::Camera);
    Vidflow_SetCaptureFile(0, file_.c_str());
    ASSERT_EQ(Vidflow_StartCapture(0, 0, ""), com::S_OK);
    // During a recording, kind 1 is refused with VFW_E_WRONG_STATE before any frame opens, and the
    // recording goes on.
    EXPECT_EQ(Vidflow_DisplayPropertyDialogs(0, 1, nullptr, nullptr), media::VFW_E_WRONG_STATE);
    EXPECT_FALSE(shown_.has_value());
    int capturing = 0;
    Vidflow_IsCapturing(0, &capturing);
    EXPECT_EQ(capturing, 1);
    EXPECT_EQ(Vidflow_StopCapture(0), com::S_OK);
}

TEST_F(VidflowPages, NoDeviceNoPages) {
    // Before Initialize, device 0 does not exist, so both calls give E_INVALIDARG.
    int exists = 7;
    EXPECT_EQ(Vidflow_IsPropertyExist(0, 0, &exists), com::E_INVALIDARG);
    EXPECT_EQ(Vidflow_DisplayPropertyDialogs(0, 0, nullptr, nullptr), com::E_INVALIDARG);
    addCamera(u"Camera");
    Vidflow_Initialize();
    // A null output pointer is rejected as an invalid argument even after the device is listed.
    EXPECT_EQ(Vidflow_IsPropertyExist(0, 0, nullptr), com::E_INVALIDARG);
    // Listed but not connected: no graph builder yet.
    EXPECT_EQ(Vidflow_IsPropertyExist(0, 0, &exists), com::E_FAIL);
    // The failing call still overwrites the 7 with 0.
    EXPECT_EQ(exists, 0);
}

}  // namespace
}  // namespace vxcam::test
