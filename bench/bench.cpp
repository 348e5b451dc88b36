// usage: bench [KERNEL]
// Counts the instructions of whole boots under QEMU, and the bytes of the image. Fails when a
// figure is over its limit.

#include <cstdio>
#include <stdexcept>

#include "bench/guest/addresses.h"
#include "decompressor/layout.h"
#include "lib/bytes.h"
#include "tests/support/image.h"
#include "tests/support/qemu.h"

namespace {

constexpr const char* default_kernel = "/usr/lib/u-boot/qemu_arm/u-boot.bin";
constexpr uint32_t kernel_address = 0x40008000;
constexpr size_t synthetic_size = size_t{4} * MiB;

// Runs a program that reports a count, and makes sure that the work was really done.
double count_instructions(const fs::path& program, const command_line& options,
                          const byte_vector& expected, uint32_t address)
{
    qemu machine({.ram_size = 1024 * MiB},
                 command_line{"-icount", "shift=0,sleep=off", "-kernel", program} + options);
    machine.console.finish();
    const auto count = machine.ram.get<uint64_t>(count_address);
    if (count == 0 || machine.ram.read(address, expected.size()) != expected)
        throw std::runtime_error("the kernel was not decoded:" + machine.console.transcript());
    return static_cast<double>(count);
}

struct measurement {
    boot_image image;
    double boot;
    double liblzma;

    [[nodiscard]] double per_byte() const
    {
        return boot / static_cast<double>(image.kernel.size());
    }
};

measurement measure(const char* name, const byte_vector& kernel)
{
    const temp_directory work;
    const boot_image image = pack(guest_program("bench_probe") + kernel);
    const auto stream = image.file.begin() + image["payload_start"];
    const auto stream_size = static_cast<uint32_t>(image.stream_size());
    const fs::path input =
        work.add("input", packed(stream_size) + byte_vector(stream, stream + stream_size));

    measurement m = {
        image,
        count_instructions(work.add("image", image.file), {}, image.kernel, kernel_address),
        count_instructions(target_path("bench_liblzma.bin"), preload(input, stream_address),
                           image.kernel, output_address),
    };
    std::printf("| %-14s | %9zu | %9u | %9zu | %11.0f | %11.0f | %5.3f |\n", name,
                image.kernel.size(), stream_size, image.file.size(), m.boot, m.liblzma,
                m.boot / m.liblzma);
    return m;
}

double stream_size_ratio(const boot_image& image)
{
    const temp_directory work;
    run({"xz", "--threads=1", "--arm", "--lzma2=preset=9e", work.add("kernel", image.kernel)});
    return static_cast<double>(image.stream_size()) /
           static_cast<double>(fs::file_size(work / "kernel.xz"));
}

bool report(const char* name, double value, double limit)
{
    std::printf("| %-58s | %8.3f |\n", name, value);
    if (value > limit)
        std::fprintf(stderr, "bench: %s: over the limit of %g\n", name, limit);
    return value <= limit;
}

bool benchmark(const fs::path& kernel)
{
    std::puts("| Kernel         |     Bytes |    Stream |     Image |  Whole boot |     liblzma | "
              "Ratio |\n"
              "|----------------|----------:|----------:|----------:|------------:|------------:|--"
              "----:|");
    const measurement code = measure("A32 code", read_file(kernel));
    const measurement random = measure("incompressible", noise(synthetic_size));
    const measurement zeros = measure("zeros", byte_vector(synthetic_size));
    const size_t overhead = code.image.file.size() - code.image.stream_size();
    // The stream's length decides how much fill comes before the data section.
    const size_t fill = code.image["data_start"] - code.image["payload_end"];
    const size_t worst_overhead = overhead - fill + SECTION_ALIGNMENT - 1;

    std::puts("\n| Measure                                                    | Measured |\n"
              "|------------------------------------------------------------|---------:|");
    bool met = report("whole boot against liblzma, A32 code", code.boot / code.liblzma, 0.78);
    met &= report("instructions a byte, incompressible kernel", random.per_byte(), 8);
    met &= report("instructions a byte, kernel of zeros", zeros.per_byte(), 8);
    met &= report("file size less the XZ stream, KiB", static_cast<double>(overhead) / KiB, 65);
    met &= report("the same at worst, for any kernel (alignment padding), KiB",
                  static_cast<double>(worst_overhead) / KiB, 65);
    met &= report("stream size against xz --arm, preset 9e", stream_size_ratio(code.image), 1.00);
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return benchmark(argc > 1 ? argv[1] : default_kernel) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench: %s\n", error.what());
        return 1;
    }
}
