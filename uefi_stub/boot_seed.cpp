/*
 * Gathers random bytes from the firmware's RNG protocol, appends a seed left by an earlier boot
 * stage, and installs both as one configuration table. install_boot_seed decides how much to carry
 * over and publish_seed builds the table. The earlier seed is wiped and freed only once its copy
 * is installed.
 */
#include "uefi_stub/boot_seed.h"

#include <string.h>

#include "uefi_stub/console.h"
#include "uefi_stub/kernel_tables.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/uefi/rng.h"

namespace stub {
namespace {

constexpr uint32_t fresh_length = 32;
constexpr uint32_t longest_carried_seed = 512;

// Seed material never stays behind in memory that is given back.
void wipe(void* secret, size_t size)
{
    memset(secret, 0, size);
    asm volatile("" : : "r"(secret) : "memory"); // the zeros count as read, so they are written
}

// Asks for the raw algorithm first. Only EFI_UNSUPPORTED leads to a second try, in which null lets
// the firmware use its default; other errors go straight back.
EFI_STATUS get_fresh_bytes(EFI_RNG_PROTOCOL* rng, uint8_t* bytes)
{
    const EFI_STATUS status = rng->GetRNG(rng, &EFI_RNG_ALGORITHM_RAW, fresh_length, bytes);
    return status == EFI_UNSUPPORTED ? rng->GetRNG(rng, nullptr, fresh_length, bytes) : status;
}

EFI_STATUS publish_seed(EFI_RNG_PROTOCOL* rng, const boot_seed_table* earlier,
                        uint32_t carried_length)
{
    // Fresh bytes come first, then the carried ones: a carried seed of 32 bytes makes a
    // seed_length of 64.
    const UINTN size = sizeof(boot_seed_table) + fresh_length + carried_length;
    pool_buffer<boot_seed_table> table;
    // This memory type is kept when boot services end, so the kernel can still read the table.
    if (const EFI_STATUS status = allocate(table, size, EfiACPIReclaimMemory);
        status != EFI_SUCCESS) {
        log_printf(LOG_WARNING "WARNING: Failed to allocate memory for RNG seed.\n");
        return status;
    }

    EFI_STATUS status = get_fresh_bytes(rng, table->seed_bytes);
    if (status == EFI_SUCCESS) {
        table->seed_length = fresh_length + carried_length;
        if (carried_length != 0)
            memcpy(table->seed_bytes + fresh_length, earlier->seed_bytes, carried_length);
        status = install_config_table(QUELT_EFI_RNG_SEED_TABLE_GUID, table.get());
    }
    if (status != EFI_SUCCESS) {
        // Must come before reset, which gives the buffer up. It may already hold fresh bytes and a
        // copy of the earlier seed.
        wipe(table.get(), size);
        table.reset();
        log_printf(LOG_WARNING "WARNING: Failed to obtain seed from EFI_RNG_PROTOCOL\n");
        return status;
    }
    // The installed table now refers to this buffer, so the owner must not free it.
    table.release();
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS install_boot_seed()
{
    EFI_RNG_PROTOCOL* rng = nullptr;
    if (const EFI_STATUS status = locate_protocol(EFI_RNG_PROTOCOL_GUID, rng);
        status != EFI_SUCCESS)
        return status;

    auto* const earlier =
        static_cast<boot_seed_table*>(find_config_table(QUELT_EFI_RNG_SEED_TABLE_GUID));
    // A seed of more than 512 bytes is not carried at all, rather than cut. The bound also keeps
    // the table size small whatever length the earlier table claims.
    const uint32_t carried_length =
        earlier != nullptr && earlier->seed_length <= longest_carried_seed ? earlier->seed_length
                                                                           : 0;

    const EFI_STATUS status = publish_seed(rng, earlier, carried_length);
    if (status != EFI_SUCCESS) {
        if (earlier != nullptr)
            log_printf(LOG_WARNING "WARNING: Retaining bootloader-supplied seed only");
    } else if (carried_length != 0) {
        // The new table holds its own copy by now. Wiping has to precede free_pool, after which
        // the memory is no longer ours.
        wipe(earlier->seed_bytes, carried_length);
        free_pool(earlier);
    }
    return status;
}

} // namespace stub
