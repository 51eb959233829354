/*
 * Reports whether the processor supports SSE2 or AVX2. Each answer is probed once and cached, and
 * other architectures report false.
 */
#include "imaging/cpu_features.h"

namespace vxcam {

bool CpuHasSse2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

bool CpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

}  // namespace vxcam
