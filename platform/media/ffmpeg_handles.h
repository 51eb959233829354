#pragma once

// Owning pointers for the FFmpeg objects the encoders and multiplexers hold, each freed with
// its own function. For the layer's .cpp files only: no public header includes FFmpeg.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <memory>

#include "media/ffmpeg_pointers.h"

namespace media::ffmpeg {

// Keeps FFmpeg's advisory lines (rate-control hints, buffer sizes, meant for people tuning by
// hand) off stderr; its errors still show. The layer reports its own failures.
inline void quietAdvisoryLog() {
    if (av_log_get_level() > AV_LOG_ERROR) {
        av_log_set_level(AV_LOG_ERROR);
    }
}

struct BufferPoolDeleter {
    void operator()(AVBufferPool* pool) const { av_buffer_pool_uninit(&pool); }
};
struct ResamplerDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
struct AudioFifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolDeleter>;
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;

}  // namespace media::ffmpeg
