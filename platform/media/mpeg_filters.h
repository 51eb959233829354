#pragma once

// Registers the MPEG recording filters with the component runtime: the MPEG video encoder,
// the MPEG audio encoder and the MPEG multiplexer (CLSID_MpegVideoEncoder,
// CLSID_MpegAudioEncoder, CLSID_MpegMultiplexer).
namespace media {

void registerMpegFilters();

}  // namespace media
