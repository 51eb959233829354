#pragma once

#include "imaging/exposure_loop.h"

namespace vxcam {

// The constant loop object of each sensor class, one file each (the HV7131 and Micron
// families share theirs).
const ExposureLoop* HV7131RExposureLoop();
const ExposureLoop* HV7131GPExposureLoop();
const ExposureLoop* MI0360ExposureLoop();  // MI0360 and MI0360B
const ExposureLoop* MT9V111ExposureLoop();
const ExposureLoop* OV7648ExposureLoop();
const ExposureLoop* OV7630ExposureLoop();
const ExposureLoop* IGT99268ExposureLoop();
const ExposureLoop* OV7660ExposureLoop();
const ExposureLoop* ICM105CExposureLoop();
const ExposureLoop* PAS202ExposureLoop();

}  // namespace vxcam
