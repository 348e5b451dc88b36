/*
 * Builds devices out of the guest's own view of them: tables of 32-bit addresses placed in guest
 * memory, whose function slots are entries made by fw.service and answered by the lambdas here.
 * Most are then found by GUID through add_protocol, while the keyboard hangs off the system table
 * and the earlier seed is a configuration table. What a device remembers lives in its lambdas'
 * captures or in guest memory, so it lasts as long as the firmware does.
 */
#include "tests/firmware/devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace {

// The byte's content means nothing; its address is the handle, and place gives out no address
// twice.
uint32_t new_handle(firmware& fw)
{
    return fw.place({0});
}

// An open EFI_FILE_PROTOCOL.
uint32_t open_object(firmware& fw, uint32_t open, uint32_t read, uint32_t get_info)
{
    const uint32_t close = fw.service("Close", [&fw](const arguments& a) {
        EXPECT_EQ(fw.open_objects.erase(a[0]), 1U) << "Close of what is not open";
        return success;
    });
    // The address stays in open_objects until Close takes it out, so a second Close fails the test
    // and a file left open can be seen there. Slots that hold 0 are not offered.
    return *fw.open_objects
                .insert(fw.place(packed(0x10000ULL, open, close, 0U, read, 0U, 0U, 0U, get_info)))
                .first;
}

uint32_t open_file(firmware& fw, const volume_file& file)
{
    // Shared, so that copies of the lambda move one position; another open of the same file starts
    // at 0 again.
    const auto position = std::make_shared<size_t>(0);
    const uint32_t read = fw.service("Read", [&fw, file, position](const arguments& a) {
        // The least of the caller's buffer, what is left and 2000. A file of 5000 bytes read with
        // a 4096-byte buffer comes as 2000, 2000, 1000 and then 0, which marks the end.
        const auto count =
            std::min<size_t>({fw.memory.get(a[1]), file.content.size() - *position, 2000});
        const uint8_t* const start =
            file.content.data() + std::exchange(*position, *position + count);
        fw.answer(a[2], {start, start + count});
        fw.answer(a[1], packed(static_cast<uint32_t>(count)));
        return success;
    });
    const uint32_t get_info = fw.service("GetInfo", [&fw, file](const arguments& a) {
        EXPECT_EQ(fw.memory.get<guid>(a[1]), parse_guid("09576e92-6d3f-11d2-8e39-00a0c969723b"));
        EXPECT_EQ(fw.memory.get(a[2]), 592U);
        // The structure's size and the file's size are real; the other 576 bytes are 0xFF, so no
        // other field can be relied on.
        fw.answer(a[3], packed(592ULL, file.claimed_size) + byte_vector(592 - 16, 0xFF));
        return success;
    });
    return open_object(fw, 0, read, get_info);
}

} // namespace

std::shared_ptr<std::vector<std::u16string>> add_volume(
    firmware& fw, const std::map<std::u16string, volume_file>& files)
{
    // Held by the caller and the lambda alike, so paths opened during the boot show up in what was
    // returned before it.
    auto opened = std::make_shared<std::vector<std::u16string>>();
    const uint32_t open = fw.service("Open", [&fw, files, opened](const arguments& a) {
        // The open mode and the attributes are 64 bits wide. The mode may not straddle r3 and the
        // stack, so a[3] is skipped and the two take a[4] to a[7].
        EXPECT_EQ((std::array{a[4], a[5], a[6], a[7]}), (std::array{1U, 0U, 0U, 0U}))
            << "not only for reading";
        // Recorded before the lookup, so a path that is not found is listed too.
        const auto file = files.find(opened->emplace_back(fw.read_text(a[2])));
        if (file == files.end())
            return not_found;
        fw.answer(a[1], packed(open_file(fw, file->second)));
        return success;
    });
    const uint32_t open_volume = fw.service("OpenVolume", [&fw, open](const arguments& a) {
        // The root directory: it can open files but has neither Read nor GetInfo.
        fw.answer(a[1], packed(open_object(fw, open, 0, 0)));
        return success;
    });
    fw.add_protocol(firmware::device_handle, parse_guid("964e5b22-6459-11d2-8e39-00a0c969723b"),
                    fw.place(packed(0x10000ULL, open_volume)));
    return opened;
}

void add_initrd(firmware& fw, const volume_file& disk)
{
    const uint32_t load = fw.service("LoadFile", [&fw, disk](const arguments& a) {
        // What is left of the device path must be its end node, so the caller has to pass the path
        // as LocateDevicePath moved it on.
        EXPECT_EQ(fw.memory.read(a[1], 4), (byte_vector{0x7F, 0xFF, 4, 0}));
        EXPECT_EQ(a[2], 0U);
        const size_t room = fw.memory.get(a[3]);
        // A call without a buffer learns the size here. With 100 claimed, 150 real and room for
        // 120, the next call writes 120 bytes and reports 150.
        if (a[4] == 0 || room < disk.claimed_size) {
            fw.answer(a[3], packed(static_cast<uint32_t>(disk.claimed_size)));
            return buffer_too_small;
        }
        const uint8_t* const start = disk.content.data();
        fw.answer(a[4], {start, start + std::min(room, disk.content.size())});
        fw.answer(a[3], packed(static_cast<uint32_t>(disk.content.size())));
        return success;
    });
    fw.add_protocol(new_handle(fw), parse_guid("4006c0c1-fcb3-403e-996d-4a6c8724e06d"),
                    fw.place(packed(load)));
}

void add_rng(firmware& fw)
{
    const uint32_t get = fw.service("GetRNG", [&fw](const arguments& a) {
        // The algorithm in a[1] is not looked at.
        fw.answer(a[3], noise(a[2]));
        return success;
    });
    fw.add_protocol(new_handle(fw), parse_guid("3152bca5-eade-433d-862e-c01cdc291f44"),
                    fw.place(packed(0U, get)));
}

uint32_t add_earlier_seed(firmware& fw, const byte_vector& seed)
{
    const auto length = static_cast<uint32_t>(seed.size());
    // From the pool rather than from place, so that the image may write to it, and may free it
    // once the table is withdrawn.
    const uint32_t table = fw.allocate_pool(memory_region::acpi_reclaim, 4 + length);
    fw.answer(table, packed(length) + seed);
    fw.install_table(seed_guid, table);
    return table;
}

void add_keyboard(firmware& fw, bool key_is_pressed)
{
    // The key is given whether pressed or not; only the event tells the two apart.
    const uint32_t read = fw.service("ReadKeyStroke", [&fw](const arguments& a) {
        fw.answer(a[1], packed(uint16_t{0}, u'k'));
        return success;
    });
    // WaitForEvent reads this byte and takes anything but 0 as signalled.
    const uint32_t event = fw.place({static_cast<uint8_t>(key_is_pressed)});
    // Offset 36 is the console input's interface, which is null until now.
    fw.memory.put(fw.system_table + 36, fw.place(packed(0U, read, event)));
}

void add_display(firmware& fw, const display& device)
{
    // A version of 0 and the 32 bytes of video_mode make the 36 bytes reported below. A mode
    // number out of range throws.
    const auto info = [device](uint32_t number) { return packed(0U, device.modes.at(number)); };
    const uint32_t state =
        fw.place(packed(static_cast<uint32_t>(device.modes.size()), device.current,
                        fw.place(info(device.current)), 36U, device.framebuffer, 0U));
    const uint32_t query = fw.service("QueryMode", [&fw, info](const arguments& a) {
        // A fresh pool copy for each query, which is the caller's to free.
        const uint32_t copy = fw.allocate_pool(4, 36);
        fw.answer(copy, info(a[1]));
        fw.answer(a[2], packed(36U));
        fw.answer(a[3], packed(copy));
        return success;
    });
    const uint32_t set = fw.service("SetMode", [&fw, info, state](const arguments& a) {
        // Replaces the current mode at offset 4 and the address of its information at 8. It writes
        // directly, since answer would refuse memory that the image may only read.
        fw.memory.write(state + 4, packed(a[1], fw.place(info(a[1]))));
        return success;
    });
    const uint32_t handle = new_handle(fw);
    fw.add_protocol(handle, parse_guid("9042a9de-23dc-4a38-96fb-7aded080516a"),
                    fw.place(packed(query, set, 0U, state)));
    // Only the presence of this protocol on the same handle counts, so its interface is null.
    if (device.shows_console)
        fw.add_protocol(handle, parse_guid("d3b36f2c-d551-11d4-9a46-0090273fc14d"), 0);
}

void add_tpm(firmware& fw, uint32_t format, const byte_vector& log, std::optional<int> last_entry)
{
    // The byte in front pushes the log off the aligned address that place returns.
    const uint64_t location = fw.place(byte_vector{0} + log) + 1;
    const uint32_t get = fw.service("GetEventLog", [=, &fw](const arguments& a) {
        if (a[1] != format)
            return invalid_parameter;
        fw.answer(a[2], packed(location));
        // The address of the last entry, not its offset. With one entry it equals location, so an
        // empty log needs 0 to be told apart.
        fw.answer(a[3], packed(last_entry ? location + *last_entry : 0));
        // The log is reported as truncated.
        fw.answer(a[4], {1});
        return success;
    });
    fw.add_protocol(new_handle(fw), parse_guid("607f766c-7455-42be-930b-e4d76db2720f"),
                    fw.place(packed(0U, get)));
}

pci_function add_pci_function(firmware& fw, uint32_t bus, uint16_t class_code, uint16_t command)
{
    // The start of configuration space: the command register lands at offset 4 and the class code
    // at 10.
    const uint32_t space = fw.place(packed(0U, command, 0U, class_code));
    const auto word_at = [space](const arguments& a) {
        EXPECT_EQ(std::pair(a[1], a[3]), std::pair(1U, 1U)) << "not one 16-bit access";
        return space + a[2];
    };
    const uint32_t read = fw.service("Pci.Read", [=, &fw](const arguments& a) {
        fw.answer(a[4], fw.memory.read(word_at(a), 2));
        return success;
    });
    const uint32_t write = fw.service("Pci.Write", [=, &fw](const arguments& a) {
        // Writes reach the same bytes that command_address points to, so a test can read the
        // outcome there.
        fw.memory.write(word_at(a), fw.memory.read(a[4], 2));
        return success;
    });
    const uint32_t get_location = fw.service("GetLocation", [=, &fw](const arguments& a) {
        // Segment, bus, device and function in turn; all but the bus are 7, so taking the wrong
        // one shows unless the bus is 7 as well.
        for (const int field : {1, 2, 3, 4})
            fw.answer(a[field], packed(field == 2 ? bus : 7U));
        return success;
    });
    const uint32_t handle = new_handle(fw);
    // With 4-byte slots, the gaps put Pci.Read at 24, Pci.Write at 28 and GetLocation at 56.
    fw.add_protocol(
        handle, parse_guid("4cf5b200-68b8-4ca5-9eec-b23e3f50029a"),
        fw.place(byte_vector(24) + packed(read, write) + byte_vector(24) + packed(get_location)));
    return {handle, space + 4};
}
