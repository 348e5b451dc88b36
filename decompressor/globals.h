// The decompressor's globals, all reached through the GOT. They are usable only once the head has
// fixed the GOT up and cleared BSS.
#pragma once

#include <cstdint>

#include "decompressor/layout.h"

// Filled in, in this order, by globals.S.
struct global_offset_table {
    const uint8_t* payload_end; // behind the size word that follows the stream
    uintptr_t* arena_next;      // 0 until the arena is first used
    const uint8_t* payload_start;
    int32_t* arena_live_count;
    uint32_t* crc32_table;
    uintptr_t* arena_end;
    void (*fatal_error)(const char* message);
    uint8_t** unpack_dest; // this and machine_type are kept for whoever debugs a halt
    uint32_t* machine_type;
    uintptr_t* arena_start;
};
static_assert(sizeof(global_offset_table) == GOT_SLOTS * sizeof(uintptr_t));

extern "C" [[gnu::visibility("hidden")]] const global_offset_table got;
