#pragma once

// vxcap settings [CONTROL=VALUE ...]
//
// The camera's "Settings" page as a capture application opens it
// (Vidflow_DisplayPropertyDialogs, the camera's own page): prints each control with its
// caption and state. With CONTROL=VALUE arguments it operates those controls as a user would
// (a click on a check box or radio button, a drag and release of a trackbar), presses Save so
// that the camera keeps them, and prints the page again. Exit status 0, 1 for a failure, 2 for
// bad usage.
int runSettings(int argc, char** argv);
