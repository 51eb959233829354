#include "install/installation.h"

#include <optional>
#include <utility>
#include <vector>

#include "registry/registry_text.h"

namespace vxcam::install {
namespace {

bool failWith(std::string* error, std::string message) {
    if (error != nullptr) {
        *error = std::move(message);
    }
    return false;
}

}  // namespace

bool seedRegistry(registry::Registry& reg, std::string* error) {
    std::string parseError;
    std::vector<registry::KeyRecord> seed;
    if (!registry::parseRegistryText(installationText(), &seed, &parseError)) {
        return failWith(error, "installation data: " + parseError);
    }

    // Merge in a scratch registry (memory only) so that key and value names match with the
    // registry's own case rules.
    registry::Registry merged;
    if (!merged.importText(reg.exportText(), &parseError)) {
        return failWith(error, "existing registry: " + parseError);
    }
    for (const registry::KeyRecord& key : seed) {
        if (merged.createKey(key.path) != STATUS_SUCCESS) {
            return failWith(error, "cannot create key " + key.path);
        }
        for (const auto& [name, value] : key.values) {
            if (merged.read(key.path, name).has_value()) {
                continue;  // the user's value wins
            }
            if (merged.write(key.path, name, value) != STATUS_SUCCESS) {
                return failWith(error, "cannot write " + key.path + "\\" + name);
            }
        }
    }

    if (!reg.importText(merged.exportText(), &parseError)) {
        return failWith(error, "merged registry: " + parseError);
    }
    // Importing replaces the tree in memory only; the registry saves its whole tree to an
    // attached file with every write, so writing one value back unchanged saves the merge.
    if (!reg.file().empty() && !seed.empty() && !seed.back().values.empty()) {
        const registry::KeyRecord& last = seed.back();
        const std::string& name = last.values.back().first;
        std::optional<registry::Value> current = reg.read(last.path, name);
        if (!current.has_value() || reg.write(last.path, name, *current) != STATUS_SUCCESS) {
            return failWith(error, "seeded in memory, but saving " + reg.file() + " failed");
        }
    }
    return true;
}

}  // namespace vxcam::install
