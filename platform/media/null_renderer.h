#pragma once

#include "media/base_renderer.h"

// The Null Renderer: takes any type, counts the samples and drops them.
namespace media {

class NullRenderer final : public BaseRenderer {
public:
    NullRenderer();

protected:
    HRESULT checkInputType(const AM_MEDIA_TYPE&) override { return com::S_OK; }
    HRESULT render(const Sample&) override { return com::S_OK; }
};

}  // namespace media
