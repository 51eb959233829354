/*
 * Defines the decoder's error codes once, as an X-macro list that both the JpegError enum here and
 * JpegErrorText in jpeg_error.cpp expand, so a code, its name and its text stay in one entry.
 * Adding an entry gives both a new enumerator and its text with no change to the switch. Every
 * listed code is negative, so none collides with None's 0, and gaps in the numbering are fine
 * because each enumerator takes its value explicitly.
 */
#pragma once

#include <cstdint>

namespace vxcam {

// The decoder's numbered errors. The first error of a frame is kept; 0 means none.
// X-macro list: code, name, text.
#define VXCAM_JPEG_ERRORS(X)                                                          \
    X(-203, DqtLength, "DQT length below 2")                                          \
    X(-204, DqtTableIndex, "DQT table index above 3")                                 \
    X(-205, Precision, "SOF precision not 8")                                         \
    X(-206, Height, "SOF height 0 or above the plane height (480 at most)")           \
    X(-207, Width, "SOF width 0 or above the plane width (640 at most)")              \
    X(-208, ComponentCount, "more than 3 components")                                 \
    X(-209, SofLength, "SOF length wrong")                                            \
    X(-210, SegmentLength, "marker segment length below 2")                           \
    X(-212, SosLength, "SOS length or component count wrong")                         \
    X(-213, SosComponent, "SOS component id unknown")                                 \
    X(-215, Progressive, "progressive or arithmetic-coded frame")                     \
    X(-216, UnexpectedMarker, "unexpected marker (RST, DRI, DAC, JPG, or no SOS)")    \
    X(-217, NoSoi, "no SOI within 512 bytes")                                         \
    X(-218, Unsupported, "unsupported frame type or component layout")                \
    X(-219, DqtShort, "DQT segment too short")                                        \
    X(-221, TooManyAllocations, "more than 100 allocations")                          \
    X(-222, MissingTable, "component without quantisation table")                     \
    X(-227, CorruptData, "corrupt entropy-coded data")                                \
    X(-229, TooManyBlocks, "more than 160 blocks per MCU row")                        \
    X(-232, InputExhausted, "input exhausted or wrong amount left after the scan")    \
    X(-233, NoMemory, "decoder memory not available")

// A fixed signed 32-bit base holds the negative codes unchanged whatever the compiler would pick
// for a plain enum.
enum class JpegError : int32_t {
    None = 0,
// Each X(code, name, text) becomes `name = code,` with the text dropped; the trailing comma after
// the last entry is legal in an enum.
#define VXCAM_JPEG_ERROR_ENUM(code, name, text) name = code,
    VXCAM_JPEG_ERRORS(VXCAM_JPEG_ERROR_ENUM)
#undef VXCAM_JPEG_ERROR_ENUM
};

// Short description of an error code; "no error" for None, "unknown error" otherwise.
const char* JpegErrorText(JpegError error);

}  // namespace vxcam
