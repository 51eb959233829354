/*
 * Provides one process-wide Registry, built on first call and shared by all callers.
 */
#include "registry/system_registry.h"

namespace registry {

Registry& systemRegistry() {
    static Registry machine;
    return machine;
}

}  // namespace registry
