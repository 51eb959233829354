#pragma once

#include <cstdint>
#include <vector>

// vxcap decode [--i420] IN OUT
//
// Decodes a baseline JPEG file of the kind the bridge's decoder accepts (4:2:2, the standard
// Huffman tables, at most 640 x 480) with the driver's own decoder and writes a 24-bit BMP, or
// raw I420 with --i420. A snapshot file written by the driver (its 24-byte header, then the
// delivered RGB24 or I420 frame) is converted the same way. argv[0] is the command name. Exit status 0 on success, 1 when the
// input cannot be read or decoded (the message names the decoder's error code), 2 for bad
// usage.
int runDecode(int argc, char** argv);

// The conversion behind runDecode, on the bytes of a file already read: `inPath` names it in
// messages, the result goes to `outPath`. Same exit statuses.
int decodeBytes(std::vector<uint8_t> file, const char* inPath, const char* outPath, bool i420);
