#pragma once

#include <memory>

// Owning pointers for FFmpeg's codec contexts, frames and packets that a header can name
// without including FFmpeg: the objects are only declared here, and each is freed with its
// own function in ffmpeg_pointers.cpp.
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace media::ffmpeg {

struct CodecDeleter {
    void operator()(AVCodecContext* context) const;
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const;
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const;
};

using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

}  // namespace media::ffmpeg
