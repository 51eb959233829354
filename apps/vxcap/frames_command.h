#pragma once

// vxcap frames [options] --out DIR
//
// Captures frames from a simulated camera through the driver, as a capture application
// would: the camera is plugged in and brought up, the stream is opened with the offered
// format of the size and pixel format asked for, run, read --count times and then paused,
// stopped, closed and torn down. Each frame is written to DIR as frame-0001.bmp (RGB24, a
// 24-bit bitmap) or frame-0001.i420 (raw planes); a summary follows. argv[0] is the command
// name. Exit status 0 when every frame was written and the driver left nothing behind, 1 for
// a failure at run time, 2 for bad usage (including a size the camera does not offer).
int runFrames(int argc, char** argv);
