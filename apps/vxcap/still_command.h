#pragma once

// vxcap still [--size WxH] OUT.bmp
//
// Saves one picture of the camera as a 24-bit bitmap through the capture helper: the camera
// is connected, a capture is started (the still-capture filter sees every picture of it),
// the first picture is saved with Vidflow_CaptureStillToFile and the capture is stopped and
// its temporary recording removed. Exit status 0, 1 for a failure, 2 for bad usage.
int runStill(int argc, char** argv);
