#pragma once

#include <cstddef>
#include <cstdint>

#include "com/hresult.h"

// A byte stream that a multiplexer writes a file through: positional writes, so that a
// header written first can be completed once the data after it is known. A file sink's
// input pin offers it; the multiplexer's output pin finds it on the pin it is connected to.
// Writes come from one thread at a time (the writer serialises them).
namespace media {

class ByteSink {
public:
    // Writes `length` bytes at `offset`, growing the stream as needed. A failure (the disk
    // full, the sink not open) is returned as is; bytes may have been written in part.
    virtual com::HRESULT write(int64_t offset, const uint8_t* data, size_t length) = 0;
    // The stream's length: the end of the furthest byte written so far.
    virtual int64_t size() const = 0;

protected:
    ~ByteSink() = default;
};

}  // namespace media
