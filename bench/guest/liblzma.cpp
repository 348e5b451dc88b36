// The yardstick: Debian's liblzma decoding the same stream on the same bare processor.

#include <lzma.h>
#include <string.h>

#include "bench/guest/addresses.h"
#include "bench/guest/counter.h"
#include "examples/program.h"
#include "lib/bytes.h"
#include "lib/environment.h"

// What the library expects of a C library.
extern "C" {

void* malloc(size_t size)
{
    static uintptr_t next = heap_address;
    void* const block = reinterpret_cast<void*>(next);
    next += align_up(size, alignof(max_align_t));
    return block;
}

// The heap is fresh RAM, and is never used twice.
void* calloc(size_t count, size_t size)
{
    return malloc(count * size);
}

void free(void* /*block*/) {}

extern const uint32_t __stack_chk_guard = 0;

void __stack_chk_fail()
{
    fatal_error("stack smashing detected");
}

void fatal_error(const char* message)
{
    print("%s\n", message);
    stop_emulator();
}
}

void program_main(uint32_t /*r0*/, uint32_t /*r1*/, uint32_t /*r2*/, uintptr_t /*address*/)
{
    const auto* const input = reinterpret_cast<const uint8_t*>(stream_address);
    uint64_t memory_limit = UINT64_MAX;
    size_t in_pos = 0;
    size_t out_pos = 0;

    const uint64_t start = instruction_count();
    const lzma_ret result = lzma_stream_buffer_decode(
        &memory_limit, 0, nullptr, input + sizeof(uint32_t), &in_pos, load_le32(input),
        reinterpret_cast<uint8_t*>(output_address), &out_pos, output_size);
    const uint64_t count = instruction_count() - start;

    if (result != LZMA_OK)
        fatal_error("liblzma refuses the stream");
    report_count(count);
    stop_emulator();
}
