#pragma once

// vxcap pages [--show KIND]
//
// Which property pages a capture application can offer for the camera and the microphone:
// each page kind of Vidflow_IsPropertyExist with whether it exists and why not. The audio
// kinds find their objects only once a recording with sound has been built, so a moment of
// one is recorded (to a temporary file, removed) before they are asked. With --show KIND,
// that kind's property frame is opened as Vidflow_DisplayPropertyDialogs does and closed
// again unchanged; its pages are printed, with the formats a format page lists. Exit status
// 0, 1 for a failure, 2 for bad usage.
int runPages(int argc, char** argv);
