#pragma once

namespace vxcam {

// Instruction-set extensions of the processor, probed once.
bool CpuHasSse2();
bool CpuHasAvx2();

}  // namespace vxcam
