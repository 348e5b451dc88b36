// Turns the payload into the kernel.

#include "decompressor/globals.h"
#include "decompressor/output.h"
#include "lib/bytes.h"
#include "lib/environment.h"
#include "lib/xz/xz.h"

namespace {

const char* describe(xz_ret failure)
{
    switch (failure) {
    case XZ_MEM_ERROR:
        return "XZ decompressor ran out of memory";
    case XZ_FORMAT_ERROR:
        return "Input is not in the XZ format (wrong magic bytes)";
    case XZ_OPTIONS_ERROR:
        return "Input was encoded with settings that are not supported by this XZ decoder";
    case XZ_DATA_ERROR:
    case XZ_BUF_ERROR:
        return "XZ-compressed data is corrupt";
    default:
        return "Bug in the XZ decompressor";
    }
}

xz_ret run_decoder(xz_buf& buffers)
{
    xz_dec* const decoder = xz_dec_init(XZ_SINGLE, 0);
    if (decoder == nullptr)
        return XZ_MEM_ERROR;
    const xz_ret result = xz_dec_run(decoder, &buffers);
    xz_dec_end(decoder);
    return result;
}

} // namespace

uint32_t* locate_crc32_table()
{
    return got.crc32_table;
}

// The input is the stream and, behind it, the size word. That word bounds the output, because it
// is all the room that was made for the kernel. Returns 0, or -1 after reporting why not.
extern "C" int unpack_xz(const uint8_t* input, size_t input_length, uint8_t* output,
                         void (*report_error)(const char* message))
{
    xz_crc32_init();
    xz_buf buffers = {
        .in = input,
        .in_pos = 0,
        .in_size = input_length,
        .out = output,
        .out_pos = 0,
        .out_size = load_le32(input + input_length - sizeof(uint32_t)),
    };
    const xz_ret result = run_decoder(buffers);
    if (result == XZ_STREAM_END)
        return 0;
    report_error(describe(result));
    return -1;
}

// Called by the head. Returns only with the kernel in place.
extern "C" void unpack_kernel(uint8_t* destination, uintptr_t arena_start, uintptr_t arena_end,
                              uint32_t machine_type)
{
    *got.unpack_dest = destination;
    *got.arena_start = arena_start;
    *got.arena_end = arena_end;
    *got.machine_type = machine_type;

    put_string("Uncompressing Quelt...");
    const auto length = static_cast<size_t>(got.payload_end - got.payload_start);
    if (unpack_xz(got.payload_start, length, destination, got.fatal_error) != 0)
        fatal_error("decompressor returned an error");
    put_string(" done, booting the kernel.\n");
}
