#include "uefi_stub/kernel_placement.h"

#include "decompressor/handover.h"
#include "lib/bytes.h"
#include "uefi_stub/console.h"
#include "uefi_stub/memory.h"

namespace stub {
namespace {

constexpr UINTN kernel_base_alignment = 2 * MiB;

// The first bytes above kernel_base need not be ours, so firmware may keep a little there.
constexpr UINTN reserve_offset = KERNEL_OFFSET - UEFI_RESERVE_BELOW_KERNEL;

// Wherever a block of this size starts, the reserve fits inside it.
constexpr UINTN block_size = UEFI_RESERVE_SIZE + kernel_base_alignment;

static_assert(UEFI_RESERVE_BELOW_KERNEL >= SECTION_MAP_SIZE);

} // namespace

EFI_STATUS place_kernel_image(uintptr_t* image_addr, uintptr_t* reserve_addr, UINTN* reserve_size)
{
    uintptr_t block = 0;
    const EFI_STATUS status = load_le32(inflated_size_word) <= UEFI_KERNEL_ROOM
                                  ? alloc_lowest_above(block_size, EFI_PAGE_SIZE, &block, 0)
                                  : EFI_OUT_OF_RESOURCES;
    if (status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
        return status;
    }

    uintptr_t kernel_base = align_down(block, kernel_base_alignment);
    if (kernel_base + reserve_offset < block) {
        kernel_base += kernel_base_alignment;
        log_printf(LOG_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", block,
                   kernel_base);
    }
    *reserve_addr = kernel_base + reserve_offset;
    *reserve_size = UEFI_RESERVE_SIZE;
    *image_addr = kernel_base + KERNEL_OFFSET;

    const UINTN spare_below = *reserve_addr - block;
    free_page_range(spare_below, block);
    free_page_range(block_size - spare_below - *reserve_size, *reserve_addr + *reserve_size);

    log_printf(LOG_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n", *image_addr,
               *reserve_addr);
    return EFI_SUCCESS;
}

} // namespace stub
