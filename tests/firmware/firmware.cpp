/*
 * Plays the UEFI firmware to an image that runs on an emulated ARM processor. The constructor lays
 * out the system table and its services in guest memory, and boot runs the image until it gives up
 * or is about to enter the kernel. A service is a lone return instruction that the processor
 * watches: reaching it runs a host function, which reads arguments from registers and stack and
 * answers through guest memory. The ledgers of pages, pools and placed memory decide what the
 * image may touch, and map_key counts their changes so that ExitBootServices can refuse a stale
 * map.
 */
#include "tests/firmware/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr uint32_t image_address = 0x07001000;
constexpr address_range stack = {0x06000000, 0x4000};
constexpr uint32_t page_size = 4096;
// Fills new allocations, so that code which takes them to be zero goes wrong.
constexpr uint8_t junk = 0xA5;

using ledger = std::map<uint32_t, firmware::allocation>;

// Throws, and so ends the boot at once, where an EXPECT would let it run on.
void require(bool holds, const char* offence)
{
    if (!holds)
        throw std::runtime_error(offence);
}

// The entry that holds all of the range, or the end.
auto find_holder(const ledger& entries, uint32_t address, uint64_t size)
{
    // Entries do not overlap, so only the last one that starts at or below the address can hold
    // it. A range across two neighbouring entries has no single holder and is refused.
    auto entry = entries.upper_bound(address);
    if (entry == entries.begin())
        return entries.end();
    --entry;
    return address_range{entry->first, entry->second.size}.holds(address, size) ? entry
                                                                                : entries.end();
}

bool holds(const ledger& entries, uint32_t address, uint64_t size)
{
    return find_holder(entries, address, size) != entries.end();
}

// A table header, then slots of which those not named hold null.
byte_vector service_table(const std::map<int, uint32_t>& slots)
{
    // Slot n lies at 24 + 4 * n, which puts slot 2 at offset 32. There must be at least one named
    // slot, as the highest sets the table's length.
    byte_vector table(24);
    for (int slot = 0; slot <= slots.rbegin()->first; ++slot)
        table = table + packed(slots.contains(slot) ? slots.at(slot) : 0);
    return table;
}

} // namespace

const boot_image& firmware::usual_image()
{
    static const boot_image image = pack(code_like(301));
    return image;
}

firmware::firmware(const std::u16string& load_options, const boot_image& image)
    : cpu(image, image_address), regions{{memory_region::conventional, 0x40000000, 0, 0x30000, 8},
                                         {memory_region::runtime_data, 0x70001000, 0, 3,
                                          8 | memory_region::runtime}}
{
    data_start_ = memory.get(image_address + 0x70); // BaseOfData
    image_size_ = memory.get(image_address + 0x90); // SizeOfImage
    // Bits 0 and 2, the MMU and the data cache, are on at entry; boot expects both to be off at
    // the end.
    cpu.cp15["SCTLR"] = 0x1025;
    cpu.set_reg(machine::sp, stack.start + stack.size);
    // Judges the image's own accesses. The host's calls on memory are made directly, and answer is
    // what holds a service to the same rule.
    cpu.policy = [this](uint32_t address, uint32_t size, bool is_write) {
        return may_access(address, size, is_write);
    };

    const uint32_t output = place(
        packed(0U, service("OutputString", [this](const arguments& a) {
                   // Dropping the carriage returns leaves lines that complaints can split at the
                   // newline.
                   std::ranges::remove_copy(read_text(a[1]), std::back_inserter(console), '\r');
                   return success;
               })));
    // Room for 16 entries of a 16-byte GUID and a 4-byte address, so no more tables than that may
    // be installed at once.
    table_entries_ = place(byte_vector(size_t{20} * 16));
    // install_table and add_keyboard write into this table by offset: console input at 36, the
    // number of tables at 64. A change to the layout must change them too.
    system_table = place(
        to_bytes("IBI SYST") + byte_vector(36) +
        packed(output, 0U, 0U, make_runtime_services(), make_boot_services(), 0U, table_entries_));

    const auto* units = reinterpret_cast<const uint8_t*>(load_options.data());
    // In bytes, two to a character, with no null at the end.
    const auto size = static_cast<uint32_t>(2 * load_options.size());
    // Holds the system table's address, so it has to come after that table is placed.
    loaded_image = place(packed(0x1000U, 0U, system_table, device_handle, 0U, 0U, size,
                                place({units, units + size})));
    add_protocol(image_handle, parse_guid("5b1b31a1-9562-11d2-8e3f-00a0c969723b"), loaded_image);
}

uint32_t firmware::make_boot_services()
{
    std::map<int, uint32_t> slots;
    const auto offer = [&](int slot, const char* name,
                           const std::function<status(const arguments&)>& body) {
        slots[slot] = service(name, body);
    };
    offer(2, "AllocatePages", [this](const arguments& a) { return allocate_pages(a); });
    offer(3, "FreePages", [this](const arguments& a) { return free_pages(a); });
    offer(4, "GetMemoryMap", [this](const arguments& a) { return get_memory_map(a); });
    offer(5, "AllocatePool", [this](const arguments& a) {
        // A request of exactly 1 MiB still succeeds.
        if (a[1] > 1 << 20)
            return out_of_resources;
        answer(a[2], packed(allocate_pool(a[0], a[1])));
        return success;
    });
    offer(6, "FreePool", [this](const arguments& a) {
        require(pools.erase(a[0]) == 1, "FreePool of what is not held");
        // A table has to be withdrawn before its memory goes, or the system table would point at
        // freed memory.
        require(
            std::ranges::none_of(tables, [&](const auto& table) { return table.second == a[0]; }),
            "FreePool of an installed table");
        // Makes the key of any map fetched earlier stale.
        ++map_key;
        return success;
    });
    offer(7, "CreateEvent", [this](const arguments& a) {
        // An event is a byte of 0, which WaitForEvent takes as not signalled. It counts as open
        // until CloseEvent.
        answer(a[4], packed(*open_objects.insert(place({0})).first));
        return success;
    });
    offer(8, "SetTimer", [](const arguments&) { return success; });
    offer(9, "WaitForEvent", [this](const arguments& a) {
        // The last event is the timer; any other is signalled when it holds a 1.
        uint32_t index = 0;
        // With a keyboard and a timer, a pressed key gives index 0; otherwise the search stops at
        // 1, as if the time had run out at once.
        while (index + 1 < a[0] && memory.get<uint8_t>(memory.get(a[1] + 4 * index)) == 0)
            ++index;
        answer(a[2], packed(index));
        return success;
    });
    offer(11, "CloseEvent", [this](const arguments& a) {
        require(open_objects.erase(a[0]) == 1, "CloseEvent of what is not open");
        return success;
    });
    offer(16, "HandleProtocol",
          [this](const arguments& a) { return handle_protocol(a[0], a[1], a[2]); });
    offer(19, "LocateHandle", [this](const arguments& a) { return locate_handle(a); });
    offer(20, "LocateDevicePath", [this](const arguments& a) { return locate_device_path(a); });
    offer(21, "InstallConfigurationTable", [this](const arguments& a) {
        install_table(memory.get<guid>(a[0]), a[1]);
        return success;
    });
    offer(26, "ExitBootServices", [this](const arguments& a) {
        // Stays set when the call fails: the caller may fetch the map again and retry, but service
        // then refuses further allocations.
        exit_tried_ = true;
        exited_ = a[0] == image_handle && a[1] == map_key;
        return exited_ ? success : invalid_parameter;
    });
    offer(28, "Stall", [](const arguments&) { return success; });
    offer(31, "DisconnectController", [](const arguments&) { return success; });
    offer(37, "LocateProtocol", [this](const arguments& a) {
        const std::vector<uint32_t> handles = handles_with(a[0]);
        // Takes the handle with the lowest address when several have the protocol.
        return handles.empty() ? not_found : handle_protocol(handles[0], a[0], a[2]);
    });
    return place(service_table(slots));
}

uint32_t firmware::make_runtime_services()
{
    const uint32_t set_map = service("SetVirtualAddressMap", [this](const arguments& a) {
        // The map must lie wholly in one pool allocation that is still held, and boot services
        // must be over.
        require(exited_ && a[1] == descriptor_size && a[2] == 1 && holds(pools, a[3], a[0]),
                "bad SetVirtualAddressMap");
        // Steps by the descriptor size that GetMemoryMap reported, which may be more than the
        // fields take up.
        for (uint32_t offset = 0; offset < a[0]; offset += descriptor_size)
            virtual_map.push_back(memory.get<memory_region>(a[3] + offset));
        return success;
    });
    return place(service_table(
        {{4, set_map},
         {6, service("GetVariable", [this](const arguments& a) { return get_variable(a); })}}));
}

status firmware::boot()
{
    // The run stops on reaching this instruction, so the registers are what the kernel would be
    // given; the kernel itself is not run.
    const uint32_t last_instruction = cpu.base + cpu.last_instruction();
    cpu.set_reg(0, image_handle);
    cpu.set_reg(1, system_table);
    const uint32_t end =
        cpu.run(image_address + memory.get(image_address + 0x68), {last_instruction});
    // The image has returned to its caller. That is right only with an error, and with the stack
    // pointer back where it began.
    if (end == machine::return_address) {
        EXPECT_NE(cpu.reg(0), success);
        EXPECT_EQ(cpu.reg(machine::sp), stack.start + stack.size);
        return static_cast<status>(cpu.reg(0));
    }
    // A stop anywhere else, or before boot services have ended, is no handover.
    require(end == last_instruction && exited_, "the boot has halted");

    kernel_address = cpu.reg(4);
    const address_range kernel = {kernel_address, cpu.image.kernel.size()};
    // The ARM boot protocol: 0 in r0, a machine number in r1, here all ones, and the device tree's
    // address in r2.
    EXPECT_EQ(cpu.reg(0), 0U);
    EXPECT_EQ(cpu.reg(1), ~0U);
    EXPECT_EQ(cpu.cp15["SCTLR"] & 5, 0U);
    EXPECT_EQ(memory.read(kernel.start, kernel.size), cpu.image.kernel);
    // With the data cache off the kernel reads main memory, so what was written for it must have
    // been cleaned out of the cache.
    EXPECT_TRUE(cpu.is_clean(kernel));
    // A device tree is big-endian, and the word at offset 4 is its total size.
    const address_range tree = {cpu.reg(2), __builtin_bswap32(memory.get(cpu.reg(2) + 4))};
    EXPECT_TRUE(holds(pages, tree.start, tree.size));
    EXPECT_TRUE(cpu.is_clean(tree));
    if (expects_sound_tree)
        (void)handoff();
    return success;
}

void firmware::fail(const std::string& name, status result, int nth)
{
    // Wraps the hook set before, so several failures can be planned. The earlier one is asked
    // first even when this one overrules it, which keeps its count going.
    interfere = [=, earlier = interfere](const firmware_call& call) mutable {
        const std::optional<status> other = earlier ? earlier(call) : std::nullopt;
        // Counts from 0 and only calls of this name: with nth at 1, the first call passes, the
        // second gets the result, and later ones pass again.
        return call.name == name && nth-- == 0 ? result : other;
    };
}

uint32_t firmware::place(const byte_vector& content)
{
    const uint32_t address = next_own_;
    // Rounds up to 8 and leaves at least 16 bytes that belong to no entry, so an overrun is
    // caught: 1 or 8 bytes advance by 24, and 9 by 32.
    next_own_ += (content.size() + 23) & ~7U;
    own_memory_[address] = {content.size(), 0};
    memory.write(address, content);
    return address;
}

uint32_t firmware::service(const std::string& name,
                           const std::function<status(const arguments&)>& body)
{
    // Once the host function is done, this instruction takes the image back to its caller.
    const uint32_t entry = place(packed(machine::return_instruction));
    cpu.watch(entry, [=, this] {
        firmware_call call = {name, {}};
        // The calling convention passes four words in r0 to r3 and the rest on the stack. Words
        // beyond what a service takes hold whatever happens to be there.
        for (int i = 0; i < std::ssize(call.args); ++i)
            call.args[i] = i < 4 ? cpu.reg(i) : memory.get(cpu.reg(machine::sp) + 4 * (i - 4));
        // The convention also wants the stack pointer at a multiple of 8 at a call.
        require(cpu.reg(machine::sp) % 8 == 0, "a call on a misaligned stack");
        require(!exited_ || name == "SetVirtualAddressMap", "a call after ExitBootServices");
        require(!exit_tried_ || !name.starts_with("Allocate"), "an allocation after the final map");
        calls.push_back(call);

        // Nothing can be done about a failed release, so it is carried out all the same.
        const std::optional<status> forced = interfere ? interfere(call) : std::nullopt;
        const bool releases = name.starts_with("Free") || name.starts_with("Close");
        // A forced result otherwise replaces the service altogether: nothing is written or
        // allocated, and the success named here is overruled on the next line.
        const status result = !forced || releases ? body(call.args) : success;
        cpu.set_reg(0, forced.value_or(result));
        // A callee may destroy these registers, so code that counts on them after a call must
        // fail. The arguments have been read by now.
        for (const int scratch : {1, 2, 3, 12})
            cpu.set_reg(scratch, 0xBAD00000);
    });
    return entry;
}

uint32_t firmware::allocate_pool(uint32_t type, uint32_t size)
{
    const uint32_t address = next_pool_;
    // Addresses only go up, so a freed one does not come back and a late use of it is refused by
    // may_access.
    next_pool_ += (size + 23) & ~7U;
    pools[address] = {size, type};
    memory.write(address, byte_vector(size, junk));
    ++map_key;
    return address;
}

void firmware::answer(uint32_t address, const byte_vector& content)
{
    // Holds the service to what the image itself may write. A buffer that runs past its allocation
    // stops the boot instead of being overrun.
    require(content.empty() || may_access(address, content.size(), true),
            "a buffer is smaller than claimed");
    memory.write(address, content);
}

void firmware::install_table(const guid& name, uint32_t address)
{
    // Address 0 withdraws the table; any other adds it or replaces the one of that name.
    if (address != 0)
        tables[name] = address;
    else
        require(tables.erase(name) == 1, "withdrawal of a table that is not installed");
    byte_vector entries;
    for (const auto& [key, table] : tables)
        entries = entries + packed(key, table);
    memory.write(table_entries_, entries);
    // The count is what ends the list, as entries beyond it keep their old bytes after a
    // withdrawal.
    memory.put(system_table + 64, static_cast<uint32_t>(tables.size()));
}

void firmware::add_protocol(uint32_t handle, const guid& protocol, uint32_t interface)
{
    protocols_[{handle, protocol}] = interface;
}

std::u16string firmware::read_text(uint32_t address) const
{
    std::u16string text;
    for (; memory.get<char16_t>(address) != 0; address += 2)
        text += memory.get<char16_t>(address);
    return text;
}

std::vector<arguments> firmware::calls_to(const std::string& name) const
{
    std::vector<arguments> found;
    for (const firmware_call& call : calls) {
        if (call.name == name)
            found.push_back(call.args);
    }
    return found;
}

std::string firmware::complaints() const
{
    std::string joined;
    std::istringstream lines(console);
    for (std::string line; std::getline(lines, line);) {
        // The search starts at 1 to pass over the line's own prefix. A second message on the same
        // line is cut off and not reported.
        line = line.substr(0, line.find("EFI stub: ", 1)); // one warning has no line end
        for (const std::string_view start : {"EFI stub: ERROR: ", "EFI stub: WARNING: "}) {
            if (line.starts_with(start))
                joined += (joined.empty() ? "" : " | ") + line.substr(start.size());
        }
    }
    return joined;
}

bool firmware::may_access(uint32_t address, uint32_t size, bool is_write) const
{
    // The image may read all of itself but write only from its data onwards, not to its headers or
    // code.
    const uint32_t skipped = is_write ? data_start_ : 0;
    return stack.holds(address, size) ||
           address_range{image_address + skipped, image_size_ - skipped}.holds(address, size) ||
           holds(pages, address, size) || holds(pools, address, size) ||
           (!is_write && holds(own_memory_, address, size));
}

// Worked out afresh from regions and pages; pools do not appear in it. One page taken at
// 0x40001000 splits the first region into 1 free page, the taken one and 0x2FFFE free ones.
std::vector<memory_region> firmware::memory_map() const
{
    std::vector<memory_region> map;
    for (const memory_region& region : regions) {
        uint64_t next = region.physical;
        const auto add_up_to = [&](uint64_t end, uint32_t type) {
            // Leaves out empty pieces, as when an allocation begins where the region or the
            // previous one does.
            if (end > next)
                map.push_back({type, next, 0, (end - next) / page_size, region.attribute});
            next = end;
        };
        // The ledger is in address order, so next only moves up.
        for (const auto& [start, taken] : pages) {
            if (start >= region.physical && start < region.end()) {
                add_up_to(start, region.type);
                add_up_to(start + taken.size, taken.type);
            }
        }
        add_up_to(region.end(), region.type);
    }
    return map;
}

status firmware::allocate_pages(const arguments& a)
{
    // 2 asks for the address given and 1 for anywhere up to it. In the second case the address is
    // the last byte allowed, so 0xFFFFFFFF is valid.
    const bool exact = a[0] == 2;
    const uint64_t size = uint64_t{a[2]} * page_size;
    const auto wanted = memory.get<uint64_t>(a[3]);
    require((exact || a[0] == 1) && size != 0 &&
                (exact ? wanted + size : wanted + 1) <= uint64_t{1} << 32,
            "bad AllocatePages");

    std::optional<uint64_t> highest;
    for (const memory_region& region : memory_map()) {
        // Where the block would end. One page at or below 0x47FFFFFF ends at 0x48000000 and so
        // starts at 0x47FFF000; the highest fit over all free regions wins.
        const uint64_t end =
            exact ? wanted + size : std::min(region.end(), (wanted + 1) / page_size * page_size);
        // Comparing against the start plus the size keeps end - size from falling below the
        // region.
        if (region.type == memory_region::conventional && end >= region.physical + size &&
            end <= region.end())
            highest = std::max(highest.value_or(0), end - size);
    }
    if (!highest)
        return exact ? not_found : out_of_resources;
    pages[*highest] = {size, a[1]};
    // No more than the first 64 KiB is filled; beyond that the memory keeps what it held.
    memory.write(*highest, byte_vector(std::min<uint64_t>(size, 0x10000), junk));
    ++map_key;
    answer(a[3], packed(*highest));
    return success;
}

status firmware::free_pages(const arguments& a)
{
    const uint64_t size = uint64_t{a[2]} * page_size;
    const auto holder = find_holder(pages, a[0], size);
    // The address is 64 bits wide, in a[0] and a[1], so its upper half must be 0.
    require(holder != pages.end() && a[0] % page_size == 0 && a[1] == 0 && size != 0,
            "FreePages of what is not held");
    // Copied, because the erase below ends the entry's life.
    const auto [start, whole] = *holder;
    pages.erase(holder);
    // Freeing part of an allocation keeps the rest: of 4 pages at 0x40000000, freeing the second
    // leaves 1 page there and 2 at 0x40002000.
    if (a[0] > start)
        pages[start] = {a[0] - start, whole.type};
    if (const uint64_t above = start + whole.size - a[0] - size; above != 0)
        pages[a[0] + size] = {above, whole.type};
    ++map_key;
    return success;
}

status firmware::get_memory_map(const arguments& a)
{
    byte_vector map;
    // The junk after each region trips a caller that steps by the size of its own structure
    // instead of the reported one.
    for (const memory_region& region : memory_map())
        map = map + packed(region) + byte_vector(descriptor_size - sizeof(region), junk);
    // Has to be read before the next line overwrites the caller's size with the needed one.
    const bool fits = memory.get(a[0]) >= map.size();
    answer(a[0], packed(static_cast<uint32_t>(map.size())));
    answer(a[3], packed(descriptor_size));
    // A caller with too little room learns both sizes but gets no key.
    if (!fits)
        return buffer_too_small;
    answer(a[1], map);
    answer(a[2], packed(map_key));
    answer(a[4], packed(1U));
    return success;
}

std::vector<uint32_t> firmware::handles_with(uint32_t protocol) const
{
    // Ordered by handle, as the ledger's keys are.
    std::vector<uint32_t> handles;
    for (const auto& [key, interface] : protocols_) {
        if (key.second == memory.get<guid>(protocol))
            handles.push_back(key.first);
    }
    return handles;
}

status firmware::handle_protocol(uint32_t handle, uint32_t protocol, uint32_t interface_out)
{
    const auto found = protocols_.find({handle, memory.get<guid>(protocol)});
    if (found == protocols_.end())
        return unsupported;
    answer(interface_out, packed(found->second));
    return success;
}

status firmware::locate_handle(const arguments& a)
{
    require(a[0] == 2, "LocateHandle other than by protocol");
    byte_vector list;
    for (const uint32_t handle : handles_with(a[1]))
        list = list + packed(handle);
    if (list.empty())
        return not_found;
    // Compared before the answer below replaces the room with the size needed.
    const bool fits = memory.get(a[3]) >= list.size();
    answer(a[3], packed(static_cast<uint32_t>(list.size())));
    if (!fits)
        return buffer_too_small;
    answer(a[4], list);
    return success;
}

status firmware::locate_device_path(const arguments& a)
{
    // A vendor node of 20 bytes: a 4-byte header and a GUID. A path that does not begin with it is
    // not found.
    const byte_vector node =
        byte_vector{4, 3, 20, 0} + packed(parse_guid("5568e427-68fc-4f3d-ac74-ca555231cc68"));
    const uint32_t path = memory.get(a[1]);
    const std::vector<uint32_t> handles = handles_with(a[0]);
    if (handles.empty() || memory.read(path, node.size()) != node)
        return not_found;
    // Moves the caller's path past the node, so what remains is what LoadFile is to be given.
    answer(a[1], packed(static_cast<uint32_t>(path + node.size())));
    answer(a[2], packed(handles[0]));
    return success;
}

status firmware::get_variable(const arguments& a)
{
    // Variables are kept by name alone, so two vendors cannot both have one of the same name.
    const auto found = variables.find(read_text(a[0]));
    if (found == variables.end() || found->second.vendor != memory.get<guid>(a[1]))
        return not_found;
    const variable& v = found->second;
    const bool fits = memory.get(a[3]) >= v.value.size();
    answer(a[3], packed(static_cast<uint32_t>(v.value.size())));
    if (!fits)
        return buffer_too_small;
    // The attributes are optional, and are left alone when the value does not fit.
    if (a[2] != 0)
        answer(a[2], packed(v.attributes));
    answer(a[4], v.value);
    return success;
}
