#include "tests/support/image.h"

#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace {

boot_image read_image(const fs::path& path)
{
    boot_image image = {.file = read_file(path), .kernel = {}, .symbols = {}};
    std::istringstream table(run({"arm-none-eabi-nm", "--defined-only", path.string() + ".elf"}));
    uint32_t address = 0;
    for (std::string type, name; table >> std::hex >> address >> type >> name;)
        image.symbols[name] = address;
    return image;
}

} // namespace

uint32_t boot_image::operator[](const std::string& symbol) const
{
    if (!symbols.contains(symbol))
        throw std::runtime_error("the image has no " + symbol);
    return symbols.at(symbol);
}

size_t boot_image::stream_size() const
{
    return (*this)["inflated_size_word"] - (*this)["payload_start"];
}

boot_image pack(const byte_vector& kernel)
{
    const temp_directory work;
    run({source_path("tools/make-image"), work.add("kernel", kernel), work / "image"});
    boot_image image = read_image(work / "image");
    image.kernel = kernel;
    return image;
}

boot_image link_image(const byte_vector& stream, uint32_t kernel_size)
{
    const temp_directory work;
    run({source_path("tools/link-image"), work.add("stream", stream), hex(kernel_size), "0",
         work / "image"});
    return read_image(work / "image");
}

byte_vector guest_program(const std::string& name, size_t size)
{
    const byte_vector program = read_file(target_path(name + ".bin"));
    return program + code_like(std::max(size, program.size()) - program.size());
}
