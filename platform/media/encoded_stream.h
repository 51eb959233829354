#pragma once

#include "media/media_type.h"

// What an encoder's output will carry when it next starts streaming. The encoders take their
// parameters until they start, after their output is connected, so a multiplexer asks the
// filter upstream for this (finding it as it finds a ByteSink downstream) rather than
// trusting the type the connection was made with. Filters without it are described by
// their connection's type.
namespace media {

class EncodedStream {
public:
    // The type of the stream as the current parameters and input make it.
    virtual MediaType streamType() const = 0;

protected:
    ~EncodedStream() = default;
};

}  // namespace media
