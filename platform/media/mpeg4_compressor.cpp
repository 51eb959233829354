/*
 * Compresses video inside a transform filter using libavcodec's msmpeg4 encoders. Connecting the
 * output checks the input format, builds an RGB24-to-I420 converter when one is needed and opens
 * the encoder. transform then copies each sample into the encoder's frame and hands back at most
 * one packet. The settings sit behind a mutex and are read as copies. The dialog interface may
 * change them only while the filter is stopped, and doing so reopens an open encoder, which starts
 * frame numbering again at zero.
 */
#include "media/mpeg4_compressor.h"

#include "media/ffmpeg_handles.h"

#include "media/compressor_dialog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace media {
namespace {

using com::S_OK;

// Sample times and frame periods count in these units, ten million per second.
constexpr int64_t kUnitsPerSecond = 10'000'000;
// Used when the input type has no positive AvgTimePerFrame: 333,333 units, about a thirtieth of a
// second.
constexpr int64_t kDefaultFramePeriod = 333'333;
constexpr int kMinQuantiser = 2;
constexpr int kMaxQuantiser = 31;

// The quantiser bound for a quality: 31 at 0, 2 at 10000.
int maxQuantiser(int32_t quality) {
    // Integer division rounds down: with kMaxQuality at 10000, quality 5000 gives 31 -
    // 145000/10000 = 31 - 14 = 17.
    return kMaxQuantiser - int(int64_t(quality) * (kMaxQuantiser - kMinQuantiser) / CompressorSettings::kMaxQuality);
}

// The encoder's time base: one tick per frame period, as a fraction the encoder takes.
AVRational timeBaseOf(int64_t framePeriod) {
    // For 333,333 units the rate is 30.00003, which av_d2q, keeping both terms at most 65,535,
    // turns into 30/1, so the time base is 1/30 second.
    const AVRational rate = av_d2q(double(kUnitsPerSecond) / double(framePeriod), 65'535);
    return av_inv_q(rate);
}

}  // namespace


Mpeg4Compressor::Mpeg4Compressor(Version version) : TransformFilter(CLSID_AVICo), version_(version) {}

Mpeg4Compressor::~Mpeg4Compressor() = default;

uint32_t Mpeg4Compressor::compression() const {
    // The same code labels biCompression, the output subtype and the encoder's codec tag.
    return version_ == Version::V2 ? fourCc('M', 'P', '4', '2') : fourCc('M', 'P', '4', '3');
}

CompressorSettings Mpeg4Compressor::settings() const {
    // A copy taken under the lock, so a caller never reads a record while applySettings is writing
    // it.
    std::lock_guard lock(settingsMutex_);
    return settings_;
}

HRESULT Mpeg4Compressor::queryOther(REFIID iid, void** object) {
    // Only the dialogs interface is answered here; the reference it takes is counted on the filter
    // through AddRef.
    if (iid != IAMVfwCompressDialogs::kIid) {
        return com::E_NOINTERFACE;
    }
    *object = static_cast<IAMVfwCompressDialogs*>(this);
    AddRef();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// Types and the stream

HRESULT Mpeg4Compressor::checkInputType(const AM_MEDIA_TYPE& type) {
    const std::optional<VideoFormat> format = VideoFormat::of(type);
    if (!format || (format->subtype != MEDIASUBTYPE_I420 && format->subtype != MEDIASUBTYPE_RGB24)) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // 4:2:0 needs even sizes.
    return format->width % 2 == 0 && format->height % 2 == 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<MediaType> Mpeg4Compressor::outputTypes(const AM_MEDIA_TYPE& input) {
    const VIDEOINFOHEADER* in = videoInfo(input);
    if (in == nullptr) {
        return {};
    }
    // Starting from the input's record carries over its size, rectangles and AvgTimePerFrame.
    VIDEOINFOHEADER info = *in;
    info.dwBitRate = uint32_t(settings().bitRate);
    info.dwBitErrorRate = 0;
    BITMAPINFOHEADER& bmi = info.bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    // A negative input height, which marks a top-down picture, is made positive.
    bmi.biHeight = std::abs(bmi.biHeight);
    bmi.biPlanes = 1;
    bmi.biBitCount = 24;
    bmi.biCompression = compression();
    // For 320 by 240 this bound is 230,400 bytes.
    bmi.biSizeImage = uint32_t(bmi.biWidth) * uint32_t(bmi.biHeight) * 3;  // at most
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = fourCcSubtype(compression());
    type.get().bFixedSizeSamples = 0;
    // Packets vary in size and depend on earlier frames, hence no fixed sample size and temporal
    // compression set.
    type.get().bTemporalCompression = 1;
    type.get().lSampleSize = 0;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return {type};
}

HRESULT Mpeg4Compressor::outputConnected(const AM_MEDIA_TYPE* input, const AM_MEDIA_TYPE* output) {
    // Whatever the last connection left is dropped first, so a disconnect (null types) leaves no
    // encoder and transform answers S_FALSE.
    closeEncoder();
    input_.reset();
    toYuv_.reset();
    if (input == nullptr || output == nullptr) {
        return S_OK;
    }
    const std::optional<VideoFormat> format = VideoFormat::of(*input);
    const VIDEOINFOHEADER* info = videoInfo(*input);
    if (!format || info == nullptr) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (format->subtype == MEDIASUBTYPE_RGB24) {
        // The target is top-down I420 of the same size; yuv_ is sized once here and reused for
        // every frame.
        const VideoFormat yuv{MEDIASUBTYPE_I420, format->width, format->height, false};
        toYuv_ = FrameConverter::create(*format, yuv);
        if (!toYuv_) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        yuv_.resize(yuv.imageSize());
    }
    const int64_t period = info->AvgTimePerFrame > 0 ? info->AvgTimePerFrame : kDefaultFramePeriod;
    const HRESULT hr = openEncoder(*format, period, settings());
    // On failure input_ stays empty, so transform delivers nothing until a later connection
    // succeeds.
    if (com::failed(hr)) {
        toYuv_.reset();
        return hr;
    }
    // Kept so that applySettings can reopen the encoder with the same input and period.
    input_ = format;
    framePeriod_ = period;
    return S_OK;
}

HRESULT Mpeg4Compressor::openEncoder(const VideoFormat& input, int64_t framePeriod,
                                     const CompressorSettings& settings) {
    closeEncoder();
    const AVCodec* codec = avcodec_find_encoder_by_name(version_ == Version::V2 ? "msmpeg4v2" : "msmpeg4");
    if (codec == nullptr) {
        return com::E_FAIL;
    }
    ffmpeg::quietAdvisoryLog();
    // All three are built in locals and moved into the members only once every step has succeeded,
    // so a failure leaves the encoder closed.
    ffmpeg::CodecPtr encoder(avcodec_alloc_context3(codec));
    ffmpeg::FramePtr frame(av_frame_alloc());
    ffmpeg::PacketPtr packet(av_packet_alloc());
    if (!encoder || !frame || !packet) {
        return com::E_OUTOFMEMORY;
    }
    encoder->width = input.width;
    encoder->height = input.height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = timeBaseOf(framePeriod);
    encoder->framerate = av_inv_q(encoder->time_base);
    // The rate is held to within a second's worth, with a buffer of one second that fills at
    // up to twice the rate: a ceiling at the rate itself makes the encoder code a busy
    // picture again at a coarser quantiser whenever the buffer would run dry.
    encoder->bit_rate = settings.bitRate;
    encoder->bit_rate_tolerance = settings.bitRate;
    encoder->rc_buffer_size = settings.bitRate;
    // At a bitRate of 800,000 the buffer holds 800,000 bits and may fill at up to 1,600,000 bits
    // per second.
    encoder->rc_max_rate = 2 * static_cast<int64_t>(settings.bitRate);
    encoder->gop_size = settings.keyFrameInterval;
    // No B frames: the packet transform reads right after sending a frame belongs to that frame.
    encoder->max_b_frames = 0;
    encoder->qmin = kMinQuantiser;
    encoder->qmax = maxQuantiser(settings.quality);
    encoder->codec_tag = compression();
    if (avcodec_open2(encoder.get(), codec, nullptr) < 0) {
        return com::E_FAIL;
    }
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = input.width;
    frame->height = input.height;
    // Alignment 0 lets libavutil pick the row padding, so linesize may exceed the width; transform
    // copies with av_image_copy for that reason.
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        return com::E_OUTOFMEMORY;
    }
    encoder_ = std::move(encoder);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    // Each newly opened encoder numbers its frames from zero again.
    nextPts_ = 0;
    return S_OK;
}

void Mpeg4Compressor::closeEncoder() {
    encoder_.reset();
    frame_.reset();
    packet_.reset();
}

HRESULT Mpeg4Compressor::transform(const Sample& in, std::vector<uint8_t>& buffer, Sample& out) {
    if (!encoder_ || !input_) {
        return com::S_FALSE;  // the output is not connected: nothing to compress for
    }
    // A sample shorter than one input image is refused.
    if (in.data == nullptr || in.length < input_->imageSize()) {
        return com::E_INVALIDARG;
    }
    const uint8_t* yuv = in.data;
    if (toYuv_) {
        if (!toYuv_->convert(in.data, yuv_.data())) {
            return com::E_FAIL;
        }
        yuv = yuv_.data();
    }
    // The frame's buffer is ours again unless the encoder still holds it.
    if (av_frame_make_writable(frame_.get()) < 0) {
        return com::E_OUTOFMEMORY;
    }
    const int w = input_->width;
    const int h = input_->height;
    // Tightly packed I420: for 320 by 240, U starts at byte 76,800 and V at 96,000, each plane 160
    // bytes wide.
    const uint8_t* planes[4] = {yuv, yuv + w * h, yuv + w * h + (w / 2) * (h / 2), nullptr};
    const int strides[4] = {w, w / 2, w / 2, 0};
    // Copies row by row into the frame's own strides, which may be wider than `w`.
    av_image_copy(frame_->data, frame_->linesize, planes, strides, AV_PIX_FMT_YUV420P, w, h);
    // Frames are numbered by their time, and never backwards.
    const int64_t at = av_rescale_q(in.start, AVRational{1, int(kUnitsPerSecond)}, encoder_->time_base);
    // Two samples both starting at 0 get ticks 0 and 1: a tick already used is never reused.
    frame_->pts = std::max(at, nextPts_);
    nextPts_ = frame_->pts + 1;

    if (avcodec_send_frame(encoder_.get(), frame_.get()) < 0) {
        return com::E_FAIL;
    }
    const int received = avcodec_receive_packet(encoder_.get(), packet_.get());
    // EAGAIN means the encoder wants more input before it gives a packet; nothing is delivered for
    // this frame.
    if (received == AVERROR(EAGAIN)) {
        return com::S_FALSE;
    }
    if (received < 0) {
        return com::E_FAIL;
    }
    buffer.assign(packet_->data, packet_->data + packet_->size);  // within the kept capacity
    out.data = buffer.data();
    out.length = uint32_t(buffer.size());
    // The key-frame flag becomes the sample's sync point.
    out.syncPoint = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    // Unreferenced so the same packet can be filled again on the next call.
    av_packet_unref(packet_.get());
    return S_OK;
}

// ---------------------------------------------------------------------------------------
// IAMVfwCompressDialogs

HRESULT Mpeg4Compressor::applySettings(const CompressorSettings& settings) {
    // Refused while running or paused, so the encoder is never reopened during a run.
    if (state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    {
        std::lock_guard lock(settingsMutex_);
        settings_ = settings;
    }
    // Only an open encoder is reopened; without one, the settings take effect at the next output
    // connection. A failed reopen leaves the encoder closed.
    if (encoder_ && input_) {
        return openEncoder(*input_, framePeriod_, settings);
    }
    return S_OK;
}

HRESULT Mpeg4Compressor::ShowDialog(int32_t dialog, ui::HWND) {
    switch (dialog) {
        // The query cases only report what is available and show nothing.
        case VfwCompressDialog_QueryConfig:
            return S_OK;
        case VfwCompressDialog_QueryAbout:
            return com::S_FALSE;
        case VfwCompressDialog_About:
            return com::E_NOTIMPL;
        case VfwCompressDialog_Config:
            break;
        default:
            return com::E_INVALIDARG;
    }
    if (state() != State_Stopped) {
        return VFW_E_NOT_STOPPED;
    }
    CompressorSettings edited = settings();
    const HRESULT hr = runCompressorDialog(edited);
    // Any answer but S_OK, other success codes included, leaves the settings as they were.
    if (hr != S_OK) {
        return hr;
    }
    if (!edited.valid()) {
        return com::E_INVALIDARG;
    }
    return applySettings(edited);
}

HRESULT Mpeg4Compressor::GetState(void* state, int32_t* size) {
    if (size == nullptr) {
        return com::E_POINTER;
    }
    // A null buffer asks for the record's size.
    if (state == nullptr) {
        *size = int32_t(sizeof(CompressorState));
        return S_OK;
    }
    // A buffer too small for the whole record is refused; nothing is written.
    if (*size < int32_t(sizeof(CompressorState))) {
        return com::E_INVALIDARG;
    }
    const CompressorState record = CompressorState::of(settings());
    std::memcpy(state, &record, sizeof record);
    *size = int32_t(sizeof record);
    return S_OK;
}

HRESULT Mpeg4Compressor::SetState(void* state, int32_t size) {
    CompressorSettings read;
    // The record is read and checked before anything changes; its failure is returned as it
    // stands.
    const HRESULT hr = CompressorState::read(state, size, &read);
    if (com::failed(hr)) {
        return hr;
    }
    return applySettings(read);
}

}  // namespace media
