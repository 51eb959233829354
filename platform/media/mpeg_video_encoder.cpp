#include "media/mpeg_video_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
}

#include "media/ffmpeg_handles.h"
#include "media/frame_converter.h"
#include "media/video_format.h"

namespace media {
namespace {

using com::S_FALSE;
using com::S_OK;

constexpr int64_t kUnitsPerSecond = 10'000'000;  // time stamps: 100 ns units
constexpr int64_t kFramePeriod25 = 400'000;
constexpr int32_t kMaxDimension = 4095;  // what an MPEG-1 sequence header can hold
// A gap in the input longer than this is not filled with repeated pictures: the stream's
// time jumps instead.
constexpr int64_t kMaxRepeatedSlots = 150;
constexpr int kMaxBFrames = 4;
// The video buffer size the sequence header can state: 16 kbit units, at most 1023 of them.
constexpr int64_t kMinBufferBits = 16 * 1024 * 4;
constexpr int64_t kMaxBufferBits = 16 * 1024 * 1023;

// The frame rate of the stream for an input of this frame period: 25 when the input is
// 25 fps, else 30.
int framesPerSecond(int64_t inputPeriod) {
    return inputPeriod > 0 && std::abs(inputPeriod - kFramePeriod25) <= kFramePeriod25 / 100 ? 25 : 30;
}

int64_t inputPeriodOf(const AM_MEDIA_TYPE& type) {
    const VIDEOINFOHEADER* info = videoInfo(type);
    return info != nullptr ? info->AvgTimePerFrame : 0;
}

std::optional<VideoFormat> encodableFormat(const AM_MEDIA_TYPE& type) {
    std::optional<VideoFormat> format = VideoFormat::of(type);
    if (!format || format->width % 2 != 0 || format->height % 2 != 0 || format->width > kMaxDimension ||
        format->height > kMaxDimension) {
        return std::nullopt;
    }
    return format;
}

}  // namespace

struct MpegVideoEncoder::Encoder {
    ffmpeg::CodecPtr codec;
    ffmpeg::PacketPtr packet;
    ffmpeg::FramePtr picture;  // the last picture loaded
    ffmpeg::BufferPoolPtr pool;
    std::unique_ptr<FrameConverter> converter;  // null for I420 input
    VideoFormat input;
    int fps = 30;
    int64_t next = 0;  // the next slot of the stream's frame grid to fill
    int64_t end = 0;   // the slot after the last picture's stop time
    bool havePicture = false;

    int64_t slotOf(int64_t time) const {
        return av_rescale_rnd(time, fps, kUnitsPerSecond, AV_ROUND_NEAR_INF);
    }
    int64_t timeOf(int64_t slot) const { return av_rescale_rnd(slot, kUnitsPerSecond, fps, AV_ROUND_NEAR_INF); }
};

MpegVideoEncoder::MpegVideoEncoder()
    : TransformFilter(CLSID_MpegVideoEncoder),
      parameters_({{kBitRate, 1120}, {kGopLength, 12}, {kAnchorDistance, 3}}) {}

MpegVideoEncoder::~MpegVideoEncoder() = default;

HRESULT MpegVideoEncoder::create(com::IUnknown* outer, REFIID iid, void** object) {
    if (outer != nullptr) {
        return com::CLASS_E_NOAGGREGATION;
    }
    return com::makeComObject<MpegVideoEncoder>()->QueryInterface(iid, object);
}

int64_t MpegVideoEncoder::framePeriodFor(int64_t inputPeriod) {
    return kUnitsPerSecond / framesPerSecond(inputPeriod);
}

HRESULT MpegVideoEncoder::QueryInterface(REFIID iid, void** object) {
    return TransformFilter::QueryInterface(iid, object);
}
uint32_t MpegVideoEncoder::AddRef() { return TransformFilter::AddRef(); }
uint32_t MpegVideoEncoder::Release() { return TransformFilter::Release(); }

HRESULT MpegVideoEncoder::queryOther(REFIID iid, void** object) {
    if (iid == IID_MpegVideoParameters) {
        *object = static_cast<IEncoderParameters*>(this);
        AddRef();
        return S_OK;
    }
    return TransformFilter::queryOther(iid, object);
}

HRESULT MpegVideoEncoder::GetParam(int32_t number, int32_t* value) { return parameters_.get(number, value); }
HRESULT MpegVideoEncoder::SetParam(int32_t number, int32_t value) { return parameters_.set(number, value); }

HRESULT MpegVideoEncoder::checkInputType(const AM_MEDIA_TYPE& type) {
    return encodableFormat(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

std::vector<MediaType> MpegVideoEncoder::outputTypes(const AM_MEDIA_TYPE& input) {
    MediaType type = typeFor(input);
    if (type.get().majortype != MEDIATYPE_Video) {
        return {};
    }
    return {type};
}

MediaType MpegVideoEncoder::streamType() const {
    const MediaType input = const_cast<MpegVideoEncoder*>(this)->input().connectionType();
    return typeFor(input.get());
}

MediaType MpegVideoEncoder::typeFor(const AM_MEDIA_TYPE& input) const {
    const std::optional<VideoFormat> format = encodableFormat(input);
    if (!format) {
        return MediaType();
    }
    VIDEOINFOHEADER info{};
    info.dwBitRate = uint32_t(std::max(parameters_.value(kBitRate), 1)) * 1000u;
    info.AvgTimePerFrame = framePeriodFor(inputPeriodOf(input));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = format->width;
    info.bmiHeader.biHeight = format->height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 0;
    info.bmiHeader.biCompression = fourCc('m', 'p', 'g', '1');
    MediaType type;
    type.get().majortype = MEDIATYPE_Video;
    type.get().subtype = MEDIASUBTYPE_MPEG1Payload;
    type.get().bFixedSizeSamples = 0;
    type.get().bTemporalCompression = 1;
    type.get().lSampleSize = 0;
    type.setFormat(FORMAT_VideoInfo, &info, sizeof info);
    return type;
}

HRESULT MpegVideoEncoder::onPause() {
    if (state() != State_Stopped) {
        return S_OK;  // from running: the stream goes on
    }
    std::lock_guard lock(streamMutex_);
    encoder_.reset();
    if (!input().isConnected() || !output().isConnected()) {
        return S_OK;  // nothing to encode, or nowhere to send it
    }
    const MediaType inputType = input().connectionType();
    const std::optional<VideoFormat> format = encodableFormat(inputType.get());
    if (!format) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    auto encoder = std::make_unique<Encoder>();
    encoder->input = *format;
    encoder->fps = framesPerSecond(inputPeriodOf(inputType.get()));
    if (format->subtype != MEDIASUBTYPE_I420) {
        encoder->converter = FrameConverter::create(*format, VideoFormat{MEDIASUBTYPE_I420, format->width, format->height, false});
        if (!encoder->converter) {
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (codec == nullptr) {
        return com::E_FAIL;
    }
    encoder->codec.reset(avcodec_alloc_context3(codec));
    encoder->packet.reset(av_packet_alloc());
    encoder->picture.reset(av_frame_alloc());
    const int pictureBytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, format->width, format->height, 1);
    encoder->pool.reset(av_buffer_pool_init(size_t(pictureBytes) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
    if (!encoder->codec || !encoder->packet || !encoder->picture || !encoder->pool) {
        return com::E_OUTOFMEMORY;
    }
    AVCodecContext* c = encoder->codec.get();
    const int gop = std::max(parameters_.value(kGopLength), 1);
    c->width = format->width;
    c->height = format->height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, encoder->fps};
    c->framerate = AVRational{encoder->fps, 1};
    c->bit_rate = int64_t(std::max(parameters_.value(kBitRate), 1)) * 1000;
    // A constant rate, as MPEG-1 capture streams are: the encoder fills a picture that
    // needs fewer bits (a still scene) up to the rate, so the stream's rate is the one set.
    // A decoder's buffer of half a second at the rate keeps the rate control to the rate
    // over short recordings too.
    c->rc_max_rate = c->bit_rate;
    c->rc_min_rate = c->bit_rate;
    c->rc_buffer_size = int(std::clamp<int64_t>(c->bit_rate / 2, kMinBufferBits, kMaxBufferBits));
    c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    c->gop_size = gop;
    c->max_b_frames = gop > 1 ? std::clamp(parameters_.value(kAnchorDistance) - 1, 0, kMaxBFrames) : 0;
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        return com::E_FAIL;
    }
    encoder_ = std::move(encoder);
    return S_OK;
}

namespace {

// Sends a picture (or, with null, the end) to the codec and delivers every packet it has
// ready through `output`, the stream's time counted in slots of `encoder`.
template <typename EncoderT>
HRESULT encodeAndDeliver(EncoderT& e, const AVFrame* picture, BasePin& output) {
    int result = avcodec_send_frame(e.codec.get(), picture);
    if (result < 0 && result != AVERROR_EOF) {
        return com::E_FAIL;
    }
    AVPacket* packet = e.packet.get();
    while ((result = avcodec_receive_packet(e.codec.get(), packet)) >= 0) {
        Sample sample;
        sample.data = packet->data;
        sample.length = uint32_t(packet->size);
        sample.start = e.timeOf(packet->pts);
        sample.stop = e.timeOf(packet->pts + 1);
        sample.decodeTime = e.timeOf(packet->dts);
        sample.syncPoint = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const HRESULT delivered = output.isConnected() ? output.deliver(sample) : S_OK;
        av_packet_unref(packet);
        if (com::failed(delivered)) {
            return delivered;
        }
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? S_OK : com::E_FAIL;
}

}  // namespace

HRESULT MpegVideoEncoder::transform(const Sample& in, std::vector<uint8_t>&, Sample&) {
    std::lock_guard lock(streamMutex_);
    if (!encoder_) {
        return S_FALSE;
    }
    Encoder& e = *encoder_;
    if (in.data == nullptr || in.length < e.input.imageSize()) {
        return com::E_INVALIDARG;
    }
    const int64_t slot = e.slotOf(in.start);
    if (e.havePicture && slot < e.next) {
        return S_FALSE;  // faster than the stream's frame rate
    }
    AVFrame* picture = e.picture.get();
    // The picture before shows until this one.
    if (e.havePicture && slot - e.next <= kMaxRepeatedSlots) {
        for (; e.next < slot; ++e.next) {
            picture->pts = e.next;
            const HRESULT hr = encodeAndDeliver(e, picture, output());
            if (com::failed(hr)) {
                return hr;
            }
        }
    }
    // A buffer of the pool for the new picture: the codec may still hold the ones before.
    av_frame_unref(picture);
    picture->buf[0] = av_buffer_pool_get(e.pool.get());
    if (picture->buf[0] == nullptr) {
        return com::E_OUTOFMEMORY;
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = e.input.width;
    picture->height = e.input.height;
    av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data, AV_PIX_FMT_YUV420P,
                         e.input.width, e.input.height, 1);
    if (e.converter) {
        if (!e.converter->convert(in.data, picture->buf[0]->data)) {
            return com::E_FAIL;
        }
    } else {
        std::memcpy(picture->buf[0]->data, in.data, e.input.imageSize());
    }
    picture->pts = slot;
    e.havePicture = true;
    e.next = slot + 1;
    e.end = std::max(e.next, in.stop > in.start ? e.slotOf(in.stop) : e.next);
    const HRESULT hr = encodeAndDeliver(e, picture, output());
    return com::failed(hr) ? hr : S_FALSE;  // delivered here, packet by packet
}

HRESULT MpegVideoEncoder::onStop() {
    std::lock_guard lock(streamMutex_);
    if (!encoder_) {
        return S_OK;
    }
    Encoder& e = *encoder_;
    // The last picture lasts until its stop time; then what the codec holds comes out.
    if (e.havePicture) {
        for (; e.next < e.end && e.end - e.next <= kMaxRepeatedSlots; ++e.next) {
            e.picture->pts = e.next;
            if (com::failed(encodeAndDeliver(e, e.picture.get(), output()))) {
                break;
            }
        }
    }
    encodeAndDeliver(e, nullptr, output());
    encoder_.reset();
    return S_OK;
}

}  // namespace media
