#pragma once

#include <cstddef>
#include <cstdint>

#include "streamclass/stream_class.h"

namespace sc {
class Adapter;
}

namespace ks {

// The process's open device instances: each handle names the stream-class adapter of one
// open instance (a capture filter opens one for its life). Handles are never handed out
// twice, so a closed handle stays refused. A request on a handle holds a Use for as long as
// it needs the adapter; closing the handle refuses new uses and waits for those under way to
// end, so that the adapter is never reached through a handle after its close returned.
class DeviceHandles {
public:
    // A use of an open handle, or nothing (false) when the handle is unknown or closed.
    class Use {
    public:
        Use() = default;
        ~Use();
        Use(Use&& other) noexcept;
        Use& operator=(Use&&) = delete;
        Use(const Use&) = delete;

        explicit operator bool() const { return adapter_ != nullptr; }
        sc::Adapter& adapter() const { return *adapter_; }

    private:
        friend class DeviceHandles;
        Use(sc::HANDLE handle, sc::Adapter* adapter) : handle_(handle), adapter_(adapter) {}

        sc::HANDLE handle_ = nullptr;
        sc::Adapter* adapter_ = nullptr;
    };

    // Opens an instance over `adapter`, which must outlive the handle's close.
    static sc::HANDLE open(sc::Adapter& adapter);
    // Closes `handle` once the uses under way have ended; false when it was not open.
    static bool close(sc::HANDLE handle);
    static Use use(sc::HANDLE handle);
    // Handles open now (all adapters).
    static size_t openCount();

private:
    static void endUse(sc::HANDLE handle);
};

}  // namespace ks
