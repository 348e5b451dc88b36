// Owners give back at scope exit what was obtained from the firmware, newest first.
// release() marks what passes to a caller or to the kernel.
#pragma once

#include <utility>

#include "uefi_stub/firmware.h"

namespace stub {

template <typename T, auto GiveBack>
class owner {
public:
    owner() = default;
    explicit owner(T* object) : object_(object) {}
    owner(const owner&) = delete;
    owner& operator=(const owner&) = delete;

    ~owner()
    {
        if (object_ != nullptr)
            GiveBack(object_);
    }

    [[nodiscard]] T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    T* release() { return std::exchange(object_, nullptr); }

    void reset(T* object = nullptr)
    {
        if (T* const old = std::exchange(object_, object))
            GiveBack(old);
    }

private:
    T* object_ = nullptr;
};

template <typename T>
using pool_buffer = owner<T, free_pool>;

// Fills an empty owner; the size is in bytes.
template <typename T>
EFI_STATUS allocate(pool_buffer<T>& buffer, UINTN size, EFI_MEMORY_TYPE type = EfiLoaderData)
{
    void* memory = nullptr;
    const EFI_STATUS status = allocate_pool(type, size, memory);
    buffer.reset(static_cast<T*>(memory));
    return status;
}

} // namespace stub
