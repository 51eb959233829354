#pragma once

// vxcap effects [--sheet OUT.bmp [options]]: the values of the camera's "Effect" setting, or
// a contact sheet of every effect in the cycle as the driver draws it on the simulated
// camera's picture. Returns the exit status.
int runEffects(int argc, char** argv);
