// Fuzz target: the files `vxcap decode` reads — baseline JPEGs (marker walk, Huffman-table
// check, then the driver's decoder) and the driver's snapshot files (header checked against
// the file). The first input byte picks BMP or I420 output; output goes nowhere. The command
// reports each refused input on stderr: run libFuzzer with -close_fd_mask=3 to keep it quiet.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> file(data + 1, data + size);
    decodeBytes(std::move(file), "input", "/dev/null", (data[0] & 1) != 0);
    return 0;
}
