/*
 * Builds a libavformat output over a ByteSink. The constructor pairs the named muxer's format
 * context and a reusable packet with a custom AVIOContext whose write and seek callbacks reach the
 * sink at a tracked byte position. Sink, muxer and allocation failures all go through fail, which
 * keeps only the first. Once a failure is kept, writeBytes refuses further writes. close writes
 * the trailer and flushes only when the header was written, then frees the format context before
 * the I/O context it points at.
 */
#include "media/sink_output.h"

#include "media/ffmpeg_handles.h"

#include <cstdio>

namespace media {
namespace {

constexpr int kIoBufferSize = 64 * 1024;
// How far one stream may run ahead of another before the muxer writes what it holds (a
// connected stream that delivers nothing would otherwise hold the others to the end).
constexpr int64_t kMaxInterleaveDelta = AV_TIME_BASE;

}  // namespace

void SinkOutput::FormatContextDeleter::operator()(AVFormatContext* context) const {
    avformat_free_context(context);
}

void SinkOutput::IoContextDeleter::operator()(AVIOContext* context) const {
    if (context != nullptr) {
        av_freep(&context->buffer);
        avio_context_free(&context);
    }
}


SinkOutput::SinkOutput(ByteSink& sink, const char* muxer) : sink_(sink) {
    ffmpeg::quietAdvisoryLog();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer != nullptr) {
        // The write flag is 1, and this object is the opaque pointer both callbacks cast back. No
        // read callback is given, since the context only writes and seeks.
        io_.reset(avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &writeBytes, &seekBytes));
        if (!io_) {
            // avio_alloc_context did not take the buffer, so it is freed here; once it succeeds,
            // IoContextDeleter frees it.
            av_free(buffer);
        }
    }
    AVFormatContext* context = nullptr;
    if (avformat_alloc_output_context2(&context, nullptr, muxer, nullptr) >= 0) {
        format_.reset(context);
    }
    packet_.reset(av_packet_alloc());
    if (!io_ || !format_ || !packet_) {
        format_.reset();
        fail(com::E_OUTOFMEMORY);
        return;
    }
    format_->pb = io_.get();
    // Marks pb as supplied by the caller, so libavformat opens and closes no file of its own for
    // it.
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->max_interleave_delta = kMaxInterleaveDelta;
}

SinkOutput::~SinkOutput() = default;

HRESULT SinkOutput::fail(HRESULT hr) {
    if (com::succeeded(error_)) {
        error_ = hr;
    }
    return error_;
}

HRESULT SinkOutput::failFfmpeg(int error) {
    // A failure of the sink is kept as the sink reported it; the muxer only passes it on.
    return fail(error == AVERROR(ENOMEM) ? com::E_OUTOFMEMORY : com::E_FAIL);
}

HRESULT SinkOutput::close(bool headerWritten) {
    if (headerWritten && format_) {
        const int result = av_write_trailer(format_.get());
        if (result < 0) {
            failFfmpeg(result);
        }
        avio_flush(io_.get());
        // avio_flush returns nothing, so a sink failure during the flush shows only in io_->error.
        if (io_->error < 0) {
            failFfmpeg(io_->error);
        }
    }
    format_.reset();
    io_.reset();
    return error_;
}

int SinkOutput::writeBytes(void* opaque, uint8_t* data, int length) {
    auto* self = static_cast<SinkOutput*>(opaque);
    // Once any failure is kept, nothing more reaches the sink, and the muxer sees an I/O error.
    if (com::failed(self->error_)) {
        return AVERROR(EIO);
    }
    const HRESULT hr = self->sink_.write(self->position_, data, size_t(length));
    if (com::failed(hr)) {
        self->fail(hr);
        return AVERROR(EIO);
    }
    // Writes continue from the current position; only seekBytes moves it elsewhere.
    self->position_ += length;
    return length;
}

int64_t SinkOutput::seekBytes(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<SinkOutput*>(opaque);
    int64_t position = 0;
    // AVSEEK_FORCE only asks for the seek to be made even if costly, so it is masked off before
    // reading the direction.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            // A size query moves no position.
            return self->sink_.size();
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = self->position_ + offset;
            break;
        case SEEK_END:
            position = self->sink_.size() + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // A negative target is refused and leaves the position as it was; for example, SEEK_CUR with
    // offset -10 at position 4.
    if (position < 0) {
        return AVERROR(EINVAL);
    }
    self->position_ = position;
    return position;
}

}  // namespace media
