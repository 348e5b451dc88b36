// Addresses and lengths are worked out in 64 bits here, so that a size that would wrap shows as an
// end beyond 4 GiB. Only such sizes are caught: the firmware's log is otherwise trusted, and is
// read as far as its entries say.

#include "uefi_stub/tpm_log.h"

#include <string.h>

#include <optional>
#include <span>

#include "lib/bytes.h"
#include "uefi_stub/console.h"
#include "uefi_stub/kernel_tables.h"
#include "uefi_stub/memory.h"
#include "uefi_stub/owner.h"
#include "uefi_stub/uefi/tcg2.h"

namespace stub {
namespace {

struct event_log {
    EFI_TCG2_EVENT_LOG_FORMAT format;
    EFI_PHYSICAL_ADDRESS location;
    EFI_PHYSICAL_ADDRESS last_entry; // 0 when the log is empty
};

// Empty when the log has no valid crypto-agile header; no entry can be measured then.
using digest_sizes = std::span<const TCG_EfiSpecIdEventAlgorithmSize>;

template <typename T>
const T* at(uint64_t address)
{
    static_assert(alignof(T) == 1, "the log's records lie at any address");
    return reinterpret_cast<const T*>(narrow_address(address));
}

std::optional<event_log> get_event_log(EFI_TCG2_PROTOCOL* tcg2, EFI_TCG2_EVENT_LOG_FORMAT format)
{
    // Success with a location of 0 is treated below like a failure: there is no log.
    event_log log = {format, 0, 0};
    BOOLEAN truncated = 0;
    const EFI_STATUS status =
        tcg2->GetEventLog(tcg2, format, &log.location, &log.last_entry, &truncated);
    if (status != EFI_SUCCESS || log.location == 0)
        return std::nullopt;
    return log;
}

// Even a crypto-agile log starts with an entry in the older layout, so TCG_PCR_EVENT is right
// here. Its event data is the header, directly followed by one id and digest size per algorithm.
// The returned span points into the firmware's log and copies nothing.
digest_sizes read_log_header(uint64_t location)
{
    const auto* entry = at<TCG_PCR_EVENT>(location);
    const auto* header = at<TCG_EfiSpecIDEventStruct>(location + sizeof(*entry));
    static constexpr uint8_t no_digest[sizeof(entry->Digest)] = {};
    if (entry->PCRIndex != 0 || entry->EventType != EV_NO_ACTION ||
        memcmp(entry->Digest, no_digest, sizeof(no_digest)) != 0 ||
        memcmp(header->signature, "Spec ID Event03", sizeof(header->signature)) != 0)
        return {};
    return {at<TCG_EfiSpecIdEventAlgorithmSize>(location + sizeof(*entry) + sizeof(*header)),
            header->numberOfAlgorithms};
}

std::optional<uint16_t> find_digest_size(digest_sizes algorithms, uint16_t id)
{
    for (const TCG_EfiSpecIdEventAlgorithmSize& algorithm : algorithms) {
        if (algorithm.algorithmId == id)
            return uint16_t{algorithm.digestSize};
    }
    return std::nullopt;
}

// 0 for an entry that is not well formed.
uint64_t agile_entry_size(uint64_t start, digest_sizes algorithms)
{
    const auto* entry = at<TCG_PCR_EVENT2>(start);
    // The loop runs on the header's count, so an entry with another number of digests is refused
    // before the walk.
    if (algorithms.empty() || entry->DigestCount != algorithms.size())
        return 0;

    uint64_t position = start + sizeof(*entry);
    for (size_t i = 0; i < algorithms.size(); ++i) {
        // Fields after the first digest can lie at odd addresses, hence the bytewise loads. An
        // unknown id ends the walk, because the digest's length is unknown and the next field
        // cannot be found.
        const std::optional<uint16_t> size =
            find_digest_size(algorithms, load_le16(at<uint8_t>(position)));
        if (!size)
            return 0;
        position += sizeof(uint16_t) + *size;
    }
    const uint32_t event_size = load_le32(at<uint8_t>(position));
    // Type 0 without data is not taken for an entry, which also ends the walk through the final
    // events.
    if (entry->EventType == 0 && event_size == 0)
        return 0;
    return position + sizeof(event_size) + event_size - start;
}

std::optional<uint32_t> length_between(uint64_t start, uint64_t end)
{
    // Room for the table's header is kept back, so that adding it to the length cannot wrap a
    // 32-bit size.
    if (end > address_space_end || end - start > UINT32_MAX - sizeof(tpm_log_table))
        return std::nullopt;
    return static_cast<uint32_t>(end - start);
}

std::optional<uint32_t> measure_log(const event_log& log)
{
    // An empty log is still published, with length 0; nullopt is for a log that cannot be
    // measured.
    if (log.last_entry == 0)
        return 0;
    const uint64_t start = narrow_address(log.location);
    const uint64_t last = narrow_address(log.last_entry);
    if (last < start)
        return std::nullopt;

    // The firmware gives the start of the last entry, not the log's end, so that entry's size is
    // added. From 0x1000 with the last entry at 0x1400 and 0x60 bytes long, the length is 0x460.
    // If a crypto-agile last entry is not well formed, its size is 0 and the log ends before it.
    const uint64_t last_size =
        log.format == EFI_TCG2_EVENT_LOG_FORMAT_TCG_2
            ? agile_entry_size(last, read_log_header(start))
            : sizeof(TCG_PCR_EVENT) + uint64_t{at<TCG_PCR_EVENT>(last)->EventSize};
    return length_between(start, last + last_size);
}

// The well-formed entries at the start of the firmware's final-events table.
std::optional<uint32_t> measure_final_events(const event_log& log)
{
    const auto* table = static_cast<const EFI_TCG2_FINAL_EVENTS_TABLE*>(
        find_config_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
    if (log.format != EFI_TCG2_EVENT_LOG_FORMAT_TCG_2 || table == nullptr)
        return 0;

    // The final events have no header of their own; the main log's header gives their digest
    // sizes. Without a valid one the first entry measures 0, and so does the whole table.
    const digest_sizes algorithms = read_log_header(log.location);
    const uint64_t start = reinterpret_cast<uintptr_t>(table + 1);
    uint64_t end = start;
    // The count is taken as signed, so one above INT32_MAX gives no entries. The address test
    // stops the walk before an entry would start beyond the address space.
    for (auto left = static_cast<int32_t>(table->NumberOfEvents);
         left > 0 && end < address_space_end; --left) {
        const uint64_t size = agile_entry_size(end, algorithms);
        if (size == 0)
            break;
        end += size;
    }
    return length_between(start, end);
}

} // namespace

void publish_tpm_event_log()
{
    EFI_TCG2_PROTOCOL* tcg2 = nullptr;
    if (locate_protocol(EFI_TCG2_PROTOCOL_GUID, tcg2) != EFI_SUCCESS)
        return;
    // The crypto-agile format is preferred, as it can carry digests of several algorithms; the
    // older one holds SHA-1 alone.
    std::optional<event_log> log = get_event_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_2);
    if (!log)
        log = get_event_log(tcg2, EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2);
    if (!log)
        return;

    const std::optional<uint32_t> log_length = measure_log(*log);
    const std::optional<uint32_t> final_events_length = measure_final_events(*log);
    if (!log_length || !final_events_length)
        return;

    const UINTN size = sizeof(tpm_log_table) + *log_length;
    pool_buffer<tpm_log_table> table;
    // The kernel may reuse loader data as free memory, but ACPI reclaim memory is reported to it
    // separately.
    if (allocate(table, size, EfiACPIReclaimMemory) != EFI_SUCCESS) {
        log_printf(LOG_ERROR "ERROR: Unable to allocate memory for event log\n");
        return;
    }
    memset(table.get(), 0, size);
    table->log_length = *log_length;
    table->final_events_length = *final_events_length;
    table->log_format = static_cast<uint8_t>(log->format);
    memcpy(table->log_bytes, at<uint8_t>(log->location), *log_length);

    // Once installed, the table must outlive this function, so the owner lets go of it. If
    // installing fails, the owner frees it.
    if (install_config_table(QUELT_EFI_EVENT_LOG_TABLE_GUID, table.get()) == EFI_SUCCESS)
        table.release();
}

} // namespace stub
