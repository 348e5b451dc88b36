/*
 * Records the processor's mode and control registers in a configuration table, once on entry and
 * once on exit. Both calls write to the same record, which cpu_state keeps hold of in between, so
 * the exit values appear in the installed table without installing it again.
 */
#include "uefi_stub/cpu_state.h"

#include "lib/arm_registers.h"
#include "uefi_stub/console.h"
#include "uefi_stub/kernel_tables.h"
#include "uefi_stub/owner.h"

namespace stub {
namespace {

constinit cpu_state_record* cpu_state = nullptr;

// Identification fields are signed: values from 8 up say "less than nothing", not "more".
bool has_lpae()
{
    const uint32_t vmsa = read_cp15<ID_MMFR0>() & ID_MMFR0_VMSA_MASK;
    return vmsa >= ID_MMFR0_VMSA_LPAE && vmsa < 8;
}

} // namespace

EFI_STATUS record_entry_cpu_state()
{
    const uint32_t cpsr = read_cpsr();
    const uint32_t sctlr = read_own_sctlr();
    log_printf(LOG_INFO "Entering in %s mode with MMU %sabled\n", in_hyp_mode() ? "HYP" : "SVC",
               (sctlr & SCTLR_M) != 0 ? "en" : "dis");

    pool_buffer<cpu_state_record> record;
    if (const EFI_STATUS status = allocate(record, sizeof(cpu_state_record));
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: allocate_pool() failed\n");
        return status;
    }
    record->entry_cpsr = cpsr;
    record->entry_sctlr = sctlr;

    // On failure the record is still owned here and goes away with the return.
    if (const EFI_STATUS status =
            install_config_table(QUELT_EFI_CPU_STATE_TABLE_GUID, record.get());
        status != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: install_configuration_table() failed\n");
        return status;
    }
    if (!has_lpae()) {
        log_printf(LOG_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
        // The table points at a record that is freed on return, so it has to be withdrawn first.
        withdraw_config_table(QUELT_EFI_CPU_STATE_TABLE_GUID);
        return EFI_UNSUPPORTED;
    }
    // From here on the record belongs to the table and is never freed here.
    cpu_state = record.release();
    return EFI_SUCCESS;
}

// Needs an earlier record_entry_cpu_state that returned EFI_SUCCESS; until then cpu_state is null.
void record_exit_cpu_state()
{
    cpu_state->exit_cpsr = read_cpsr();
    cpu_state->exit_sctlr = read_own_sctlr();
}

} // namespace stub
