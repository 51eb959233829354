#pragma once

// vxcap compressor [--load FILE] [--set bitrate=N,keyint=N,quality=N] [--bit-rate BPS]
//                  [--key-frames N] [--quality Q] [--save FILE]
//
// Shows or edits the MPEG-4 compressor's settings as a capture application does: the camera
// is connected, the settings are read from the compressor (or the state in --load FILE is
// put in first), the compressor's settings dialog runs (headless: the options are what the
// user types into it) and the resulting settings are printed; with --save the state record
// is saved to FILE as the 256 bytes a capture application keeps, and
// `vxcap record --type custom --state FILE` records with it.
// Exit status 0, 1 for a failure, 2 for bad usage.
int runCompressor(int argc, char** argv);
