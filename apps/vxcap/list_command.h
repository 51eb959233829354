#pragma once

// vxcap list [--sensor NAME] [--variant N]
//
// Brings up a simulated camera of each of the installation's products (or of those with the
// sensor asked for) on the bridge variant that recognises it, or on --variant N, and prints
// its USB ids, hardware identifier, the sensor and bridge variant the driver identified and
// the formats its stream offers; each camera is torn down again. The registry file is read
// but not changed. argv[0] is the command name. Exit status 0 when every camera came up, 1
// when one did not, 2 for bad usage.
int runList(int argc, char** argv);
