#pragma once

// Registers the layer's renderers and converters with the component runtime: the Video
// Renderer, the Null Renderer, the AVI Decompressor and the Color Space Converter. The Video
// Mixing Renderer is not among them: its callers fall back to the Video Renderer.
namespace media {

void registerRenderFilters();

}  // namespace media
