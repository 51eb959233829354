/*
 * Each deleter passes the address of its pointer to FFmpeg's free function, which frees the object
 * and nulls that local copy.
 */
#include "media/ffmpeg_pointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace media::ffmpeg {

void CodecDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }

}  // namespace media::ffmpeg
