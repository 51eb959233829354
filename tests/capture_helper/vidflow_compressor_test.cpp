// The MPEG-4 compressor's settings through the capture helper: the state record read and
// written around the compressor's dialog, and the stored state applied to the compressor
// that records.
#include <cstring>

#include "media/compressor_dialog.h"
#include "media/compressor_settings.h"
#include "media/compressors.h"
#include "media/property_page_interfaces.h"
#include "tests/capture_helper/vidflow_fixture.h"

namespace vxcam::test {
namespace {

using media::CompressorSettings;
using media::CompressorState;

class VidflowCompressor : public VidflowTest {
protected:
    void SetUp() override {
        VidflowTest::SetUp();
        compressors_ = media::registerCompressors();
        addCamera(u"Camera");
        Vidflow_Initialize();
        ASSERT_EQ(Vidflow_ConnectDevice(0, nullptr), com::S_OK);
    }
    void TearDown() override {
        media::setCompressorDialogScript(nullptr);
        VidflowTest::TearDown();
        media::unregisterCompressors(compressors_);
    }

    static CompressorSettings settingsOf(const uint8_t* state) {
        CompressorSettings settings;
        EXPECT_EQ(CompressorState::read(state, sizeof(CompressorState), &settings), com::S_OK);
        return settings;
    }

    media::RegisteredCompressors compressors_;
};

TEST_F(VidflowCompressor, StateGoesThroughTheDialogAndBack) {
    // apply 0: the dialog sees the compressor's own state; the buffer gets what it left.
    media::setCompressorDialogScript([](CompressorSettings& s) {
        s.bitRate = 500'000;
        return com::S_OK;
    });
    uint8_t state[256] = {};
    ASSERT_EQ(Vidflow_SetMpeg4VideoCompressPara(0, state, 0), com::S_OK);
    EXPECT_EQ(settingsOf(state).bitRate, 500'000);
    EXPECT_EQ(settingsOf(state).keyFrameInterval, 15);

    // apply 1: the buffer's state goes in first; a dialog closed without change keeps it.
    media::setCompressorDialogScript(nullptr);
    CompressorSettings wanted;
    wanted.bitRate = 300'000;
    wanted.keyFrameInterval = 12;
    const CompressorState record = CompressorState::of(wanted);
    std::memcpy(state, &record, sizeof record);
    ASSERT_EQ(Vidflow_SetMpeg4VideoCompressPara(1, state, 0), com::S_OK);
    EXPECT_EQ(settingsOf(state), wanted);

    // A record that is not the compressor's is refused, and the buffer keeps it.
    uint8_t zeros[256] = {};
    EXPECT_EQ(Vidflow_SetMpeg4VideoCompressPara(1, zeros, 0), com::E_INVALIDARG);
    EXPECT_EQ(Vidflow_SetMpeg4VideoCompressPara(1, nullptr, 0), com::E_POINTER);
    EXPECT_EQ(Vidflow_SetMpeg4VideoCompressPara(1, state, 5), com::E_INVALIDARG);
}

// The state stored with SetCustomRecordFormat4 reaches the compressor put in the recording
// graph (not only the one found at connection), in the other type's AVI variant.
TEST_F(VidflowCompressor, StoredStateReachesTheCompressorThatRecords) {
    CompressorSettings wanted;
    wanted.bitRate = 250'000;
    uint8_t stored[256] = {};
    const CompressorState record = CompressorState::of(wanted);
    std::memcpy(stored, &record, sizeof record);
    Vidflow_SetCustomRecordFormat4(stored);
    Vidflow_SetCaptureFile(0, "/tmp/vidflow-compressor-test");
    Vidflow_IfCaptureAudio(0, 0);
    ASSERT_EQ(Vidflow_StartCapture(0, 3, ""), com::S_OK);

    media::FILTER_INFO info{};
    bound.back()->QueryFilterInfo(&info);
    com::ComPtr<media::IFilterGraph> graph = com::ComPtr<media::IFilterGraph>::adopt(info.pGraph);
    com::ComPtr<media::IBaseFilter> compressor;
    ASSERT_EQ(graph->FindFilterByName(u"Microsoft MPEG-4 VKI V1", compressor.put()), com::S_OK);
    com::ComPtr<media::IAMVfwCompressDialogs> dialogs;
    ASSERT_EQ(compressor->QueryInterface(media::IAMVfwCompressDialogs::kIid, dialogs.putVoid()), com::S_OK);
    uint8_t state[sizeof(CompressorState)] = {};
    int32_t size = sizeof state;
    ASSERT_EQ(dialogs->GetState(state, &size), com::S_OK);
    EXPECT_EQ(settingsOf(state).bitRate, 250'000);
    EXPECT_EQ(Vidflow_StopCapture(0), com::S_OK);
    std::remove("/tmp/vidflow-compressor-test.avi");
}

}  // namespace
}  // namespace vxcam::test
