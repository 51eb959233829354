#pragma once

// vxcap record [--seconds N] [--size WxH] [--format rgb24|i420] [--audio] [--line NAME] OUT
//
// Records the camera to an uncompressed AVI through the capture helper (capture type 0):
// the camera is connected, the capture started for N seconds (default 3) with a progress
// line, stopped, and the file read back for a summary. With --audio the simulated
// microphone's sound goes into the file too, from the line NAME when given. OUT may end in
// ".avi" or not; the file is OUT with ".avi". Exit status 0, 1 for a failure, 2 for bad
// usage.
int runRecord(int argc, char** argv);
