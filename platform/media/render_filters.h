#pragma once

// Registers the layer's renderers, converters and still-capture filter with the component
// runtime: the Video Renderer, the Null Renderer, the AVI Decompressor, the Color Space
// Converter and the still-capture filter. The Video Mixing Renderer is not among them: its
// callers fall back to the Video Renderer.
namespace media {

void registerRenderFilters();

}  // namespace media
