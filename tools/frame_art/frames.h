#pragma once

#include "canvas.h"

// The ten stored photo frames, drawn in display orientation (top row first). Frames 0, 1, 2
// and 8 are laid over the picture at four fifths strength, so their artwork keeps to the
// edges; the others cover the picture wherever they are not key.
namespace vxcam::frame_art {

inline constexpr int kFrameCount = 10;

Canvas DrawFrame(int index);

// Laid over the picture at four fifths strength (frames_overlay.cpp).
Canvas DrawPostcard();         // 0: postcard corner with a stamp, and a kiss
Canvas DrawFlowerBorder();     // 1: flowers along the edges
Canvas DrawJungle();           // 2: jungle leaves, a monkey and a toucan
Canvas DrawChristmasWreath();  // 8: a wreath with falling snow

// Covering the picture outside the key (frames_cover.cpp).
Canvas DrawTelevision();     // 3: an old television set; the screen is key
Canvas DrawMagazineCover();  // 4: the lettering of a magazine cover
Canvas DrawWantedPoster();   // 5: a wanted poster on a brick wall
Canvas DrawScope();          // 6: a circular scope view on black
Canvas DrawNewspaper();      // 7: a newspaper page with one photo
Canvas DrawMagnifier();      // 9: a hand holding a magnifying glass; the lens is kLens

}  // namespace vxcam::frame_art
