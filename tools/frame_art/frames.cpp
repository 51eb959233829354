/*
 * Maps a frame number to the function that draws it; any number outside 0 to 8, negatives and
 * numbers from 10 up included, draws the magnifier of frame 9.
 */
#include "frames.h"

namespace vxcam::frame_art {

Canvas DrawFrame(int index) {
    switch (index) {
        case 0:
            return DrawPostcard();
        case 1:
            return DrawFlowerBorder();
        case 2:
            return DrawJungle();
        case 3:
            return DrawTelevision();
        case 4:
            return DrawMagazineCover();
        case 5:
            return DrawWantedPoster();
        case 6:
            return DrawScope();
        case 7:
            return DrawNewspaper();
        case 8:
            return DrawChristmasWreath();
        default:
            return DrawMagnifier();
    }
}

}  // namespace vxcam::frame_art
