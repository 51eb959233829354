#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/compressor_settings.h"
#include "media/ffmpeg_pointers.h"
#include "media/frame_converter.h"
#include "media/property_page_interfaces.h"
#include "media/transform_filter.h"
#include "media/video_format.h"

// A Microsoft MPEG-4 video compressor, on libavcodec: takes I420 video (or bottom-up RGB24,
// converted to 4:2:0 first) and delivers one compressed frame per frame received, under
// the compression code MP42 (the version 2 bitstream, encoder "msmpeg4v2") or MP43
// (version 3, encoder "msmpeg4"), key frames marked as sync points. The output type is the
// input's size and frame period with that code. The encoder is opened when the output
// connects, with the frame period as its time base and the settings of the moment; what it
// still holds when the stream ends is not flushed (it holds nothing: no B frames).
//
// IAMVfwCompressDialogs edits the settings (see CompressorSettings for the state record).
// They map onto the encoder as bit_rate (the rate control's target), gop_size (the key
// frame interval) and the quantiser range: qmin 2, qmax from 31 at quality 0 down to 2 at
// quality 10000, so that a higher quality never lets a picture get coarser than its bound,
// even at the cost of the bit rate. Settings change only while the filter is stopped
// (VFW_E_NOT_STOPPED otherwise); with the output connected, the encoder is opened again
// at once with them, so the next run uses them.
namespace media {

inline constexpr com::CLSID CLSID_AVICo = {
    0xD76E2820, 0x1563, 0x11CF, {0xAC, 0x98, 0x00, 0xAA, 0x00, 0x4C, 0x0F, 0xA9}};

class Mpeg4Compressor final : public TransformFilter, public IAMVfwCompressDialogs {
public:
    enum class Version { V2, V3 };

    explicit Mpeg4Compressor(Version version);
    ~Mpeg4Compressor() override;

    // IUnknown: the filter's, for every interface.
    HRESULT QueryInterface(REFIID iid, void** object) override { return BaseFilter::QueryInterface(iid, object); }
    uint32_t AddRef() override { return BaseFilter::AddRef(); }
    uint32_t Release() override { return BaseFilter::Release(); }

    // IAMVfwCompressDialogs. ShowDialog: VfwCompressDialog_Config runs the configuration
    // dialog (see compressor_dialog.h) and applies what it answers S_OK with; the queries
    // answer S_OK for the configuration dialog and S_FALSE for an about box, which there is
    // none of (E_NOTIMPL when asked to show it).
    HRESULT ShowDialog(int32_t dialog, ui::HWND owner) override;
    HRESULT GetState(void* state, int32_t* size) override;
    using BaseFilter::GetState;  // IBaseFilter's, of the filter's state
    HRESULT SetState(void* state, int32_t size) override;

    Version version() const { return version_; }
    uint32_t compression() const;
    CompressorSettings settings() const;

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE& type) override;
    std::vector<MediaType> outputTypes(const AM_MEDIA_TYPE& input) override;
    HRESULT outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) override;
    HRESULT transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) override;
    HRESULT queryOther(REFIID iid, void** object) override;

private:
    // Opens the encoder for the connection's input (closing any before); E_FAIL when
    // libavcodec will not.
    HRESULT openEncoder(const VideoFormat& input, int64_t framePeriod, const CompressorSettings& settings);
    void closeEncoder();
    HRESULT applySettings(const CompressorSettings& settings);

    const Version version_;
    mutable std::mutex settingsMutex_;  // settings_: the dialog's callers and the connection
    CompressorSettings settings_;

    // The stream's state, set up when the output connects (while stopped).
    std::optional<VideoFormat> input_;
    int64_t framePeriod_ = 0;
    std::unique_ptr<FrameConverter> toYuv_;  // RGB24 input only
    std::vector<uint8_t> yuv_;               // the converted frame, kept from frame to frame
    ffmpeg::CodecPtr encoder_;
    ffmpeg::FramePtr frame_;
    ffmpeg::PacketPtr packet_;
    int64_t nextPts_ = 0;
};

}  // namespace media
