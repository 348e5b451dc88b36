// The decoder's memory: a bump allocator that rewinds when its last block comes back.

#include "decompressor/globals.h"
#include "lib/bytes.h"
#include "lib/environment.h"

void* arena_alloc(int32_t size)
{
    if (size < 0)
        return nullptr;

    const uintptr_t next = *got.arena_next != 0 ? *got.arena_next : *got.arena_start;
    const auto start = align_up<uint64_t>(next, sizeof(raw_word));
    const uint64_t end = start + static_cast<uint32_t>(size);
    if (end >= *got.arena_end)
        return nullptr;

    *got.arena_next = static_cast<uintptr_t>(end);
    ++*got.arena_live_count;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(start));
}

void arena_release(void* /*block*/)
{
    if (--*got.arena_live_count == 0)
        *got.arena_next = *got.arena_start;
}
