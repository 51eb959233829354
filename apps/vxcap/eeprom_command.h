#pragma once

// vxcap eeprom [options] read ADDR COUNT | write ADDR BYTE... | list
//
// The camera module's service tool. It brings up a simulated camera with the driver's EEPROM
// command channel switched on, writes its command into the camera's settings key ("Data",
// "CMD", then "CMDStatus" = 1), waits for the driver to set "CMDStatus" back to 0 and reports
// "CMDResult" and the "Data" answered. The channel's option is switched on in an in-memory
// copy of the registry file, so it holds for this run only and the file is never changed.
// The simulated module's EEPROM is kept in an image file between runs. argv[0] is the command
// name. Exit status 0 on success, 1 when the command failed or got no answer, 2 for bad usage.
int runEeprom(int argc, char** argv);
