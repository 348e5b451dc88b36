#include "tests/support/data.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

byte_vector noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    byte_vector result(size);
    std::ranges::generate(result, [&] { return static_cast<uint8_t>(random()); });
    return result;
}

byte_vector code_like(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    const auto below = [&](size_t limit) { return static_cast<uint32_t>(random() % limit); };
    byte_vector result;
    const auto add_word = [&](uint32_t word) { result = std::move(result) + packed(word); };

    while (result.size() < size) {
        const uint32_t kind = result.empty() ? 0 : below(16);
        if (kind < 7) {
            add_word(0xE5900000 | below(4) << 16 | below(8) << 12 | below(16) << 2);
        } else if (kind < 10) {
            add_word(0xEB000000 | ((below(32) * 1000 - result.size() / 4) & 0xFFFFFF));
        } else {
            const size_t distance = 1 + below(std::min(result.size(), size_t{1} << below(20)));
            for (uint32_t words = 1 + below(kind == 15 ? 90 : 4), i = 0; i < 4 * words; ++i)
                result.push_back(result[result.size() - distance]);
        }
    }
    result.resize(size);
    return result;
}

byte_vector read_file(const fs::path& path)
{
    byte_vector content(fs::file_size(path));
    std::ifstream file(path, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(content.data()), std::ssize(content)))
        throw std::runtime_error("cannot read " + path.string());
    return content;
}

void write_file(const fs::path& path, byte_span content)
{
    fs::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary);
    if (!file.write(reinterpret_cast<const char*>(content.data()), std::ssize(content)).flush())
        throw std::runtime_error("cannot write " + path.string());
}

fs::path source_path(const fs::path& relative)
{
    return QUELT_SOURCE_DIR / relative;
}

fs::path target_path(const fs::path& relative)
{
    return source_path("build/target") / relative;
}

temp_directory::temp_directory()
{
    std::string name = fs::temp_directory_path() / "quelt-XXXXXX";
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make " + name);
    path_ = name;
}

temp_directory::~temp_directory()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

fs::path temp_directory::add(const fs::path& name, byte_span content) const
{
    write_file(path_ / name, content);
    return path_ / name;
}

guest_memory::guest_memory(uint64_t base, uint64_t size, const fs::path& file) : base_(base)
{
    int descriptor = -1;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    if (!file.empty()) {
        write_file(file, {});
        fs::resize_file(file, size);
        descriptor = open(file.c_str(), O_RDWR);
        flags = MAP_SHARED;
    }
    void* const mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, descriptor, 0);
    if (descriptor >= 0)
        close(descriptor);
    if (mapping == MAP_FAILED)
        throw std::runtime_error("cannot map the guest's memory");
    bytes_ = {static_cast<uint8_t*>(mapping), size};
}

guest_memory::~guest_memory()
{
    munmap(bytes_.data(), bytes_.size());
}

std::span<uint8_t> guest_memory::view(uint64_t address, uint64_t size) const
{
    if (address < base_ || size > bytes_.size() || address - base_ > bytes_.size() - size)
        throw std::out_of_range(hex(size) + " bytes at " + hex(address) + " are not in RAM");
    return bytes_.subspan(address - base_, size);
}

byte_vector guest_memory::read(uint64_t address, uint64_t size) const
{
    const byte_span content = view(address, size);
    return {content.begin(), content.end()};
}

void guest_memory::write(uint64_t address, byte_span content) const
{
    std::ranges::copy(content, view(address, content.size()).begin());
}
