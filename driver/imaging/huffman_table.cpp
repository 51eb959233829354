/*
 * Builds the four annex K decode tables at compile time; only the two AC tables fill fastAc.
 */
#include "imaging/huffman_table.h"

namespace vxcam {

// constinit makes each table constant-initialised, so they are ready before any dynamic
// initialiser runs.
constinit const HuffmanTable kDcLuminanceTable{jpeg::kDcLuminance, false};
constinit const HuffmanTable kDcChrominanceTable{jpeg::kDcChrominance, false};
constinit const HuffmanTable kAcLuminanceTable{jpeg::kAcLuminance, true};
constinit const HuffmanTable kAcChrominanceTable{jpeg::kAcChrominance, true};

}  // namespace vxcam
