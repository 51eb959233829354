/*
 * Constructs the Null Renderer by passing its class identifier to the base renderer.
 */
#include "media/null_renderer.h"

#include "media/filter_classes.h"

namespace media {

NullRenderer::NullRenderer() : BaseRenderer(CLSID_NullRenderer) {}

}  // namespace media
