#pragma once

// vxcap record [--type avi|mpeg|mpeg4] [--seconds N] [--size WxH] [--format rgb24|i420]
//              [--audio] [--line NAME] OUT
//
// Records the camera through the capture helper: an uncompressed AVI (capture type 0), MPEG
// (type 1) or AVI with MPEG-4 video and ADPCM sound (type 2):
// the camera is connected, the capture started for N seconds (default 3) with a progress
// line, stopped, and the file read back for a summary. With --audio the simulated
// microphone's sound goes into the file too, from the line NAME when given. OUT may end in
// the type's extension or not; the file is OUT with it. Exit status 0, 1 for a failure, 2 for bad
// usage.
int runRecord(int argc, char** argv);
