#pragma once

// vxcap devices
//
// Lists what the capture helper finds on the machine: the video and audio capture devices
// (Vidflow_Initialize and Vidflow_GetDeviceList) and the video and audio compressors. Exit
// status 0, or 1 when no video device is found.
int runDevices(int argc, char** argv);
