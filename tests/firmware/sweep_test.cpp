// One boot with every device present, and then one for each of its firmware calls failing.

#include <gmock/gmock.h>

#include <algorithm>

#include "tests/firmware/devices.h"

namespace {

const std::u16string options = u"dtb=a dtb=b video=efifb:mode=1 efi=disable_early_pci_dma";

void equip(firmware& fw)
{
    static const byte_vector tree = compile_tree("model = \"files\";");
    add_volume(fw, {{u"a", {tree}}, {u"b", {noise(4500)}}});
    add_display(fw, {{{640, 480}, {800, 600}}});
    add_tpm(fw, 1, byte_vector(32), 0);
    add_initrd(fw, {noise(5000)});
    add_rng(fw);
    add_earlier_seed(fw, noise(16));
    add_pci_function(fw, 1, 0x0604, 7);
    fw.variables[u"SecureBoot"] = {global_variable_guid, {0}};
}

// What the stub holds besides its installed tables.
size_t loose_pools(const firmware& fw)
{
    return std::ranges::count_if(fw.pools, [&](const auto& pool) {
        return std::ranges::none_of(fw.tables,
                                    [&](const auto& table) { return table.second == pool.first; });
    });
}

void expect_only_what_should_stay(const firmware& fw, status result)
{
    EXPECT_THAT(fw.open_objects, testing::IsEmpty());
    const size_t memreserve = fw.complaints().starts_with("Failed to install memreserve") ? 1 : 0;
    if (result != success) {
        EXPECT_THAT(fw.pages, testing::IsEmpty());
        EXPECT_FALSE(fw.tables.contains(framebuffer_guid));
        EXPECT_EQ(loose_pools(fw), fw.calls_to("ExitBootServices").empty() ? 0U : 1U)
            << "only the final map may stay";
        return;
    }
    const uefi_handoff handoff = fw.handoff();
    const size_t from_files = handoff.tree.property("/", "model") ? 1 : 0;
    EXPECT_EQ(fw.pages.size(), 2 + from_files + (handoff.initrd_bounds() ? 1 : 0))
        << "the kernel's, and the new tree's";
    EXPECT_EQ(loose_pools(fw), 3 + memreserve) << "the command line and two maps";
    EXPECT_EQ(fw.calls.end()[-3].name + " " + fw.calls.end()[-2].name,
              "GetMemoryMap ExitBootServices");
}

TEST(scripted_firmware, each_call_of_a_boot_fails_in_turn)
{
    firmware whole(options);
    equip(whole);
    ASSERT_EQ(whole.boot(), success);
    ASSERT_EQ(whole.complaints(), "");
    expect_only_what_should_stay(whole, success);

    std::vector<std::string> outcomes;
    for (size_t index = 0; index < whole.calls.size(); ++index) {
        const std::string name = whole.calls[index].name;
        SCOPED_TRACE("call " + std::to_string(index) + ", " + name);
        firmware fw(options);
        equip(fw);
        fw.interfere = [&](const firmware_call&) {
            return fw.calls.size() == index + 1 ? std::optional(device_error) : std::nullopt;
        };
        const status result = fw.boot();
        expect_only_what_should_stay(fw, result);

        const std::string outcome =
            name + (result == success ? " boots: " : " gives " + hex(result) + ": ") +
            fw.complaints();
        if (!outcome.ends_with("boots: ") && std::ranges::count(outcomes, outcome) == 0)
            outcomes.push_back(outcome);
    }

    // Every other failure passes in silence.
    const std::string no_kernel =
        "Unable to allocate memory for uncompressed kernel. | Failed to relocate kernel";
    const std::string no_tree = " | Failed to load device tree!";
    const std::string earlier_seed = " | Retaining bootloader-supplied seed only";
    const std::string no_exit = " | Failed to update FDT and exit boot services";
    const std::vector<std::string> expected = {
        "AllocatePool gives 0x80000007: allocate_pool() failed",
        "InstallConfigurationTable gives 0x80000007: install_configuration_table() failed",
        "HandleProtocol gives 0x80000007: Failed to get loaded image protocol",
        "AllocatePool gives 0x80000009: getting command line via LOADED_IMAGE_PROTOCOL",
        "AllocatePool gives 0x80000007: Failed to parse options",
        "QueryMode boots: Couldn't get mode information",
        "SetMode boots: Failed to set requested mode",
        "AllocatePool gives 0x80000007: " + no_kernel,
        "GetMemoryMap gives 0x80000007: " + no_kernel,
        "AllocatePages gives 0x8000000e: " + no_kernel,
        "AllocatePool boots: Unable to allocate memory for event log",
        "GetVariable boots: Could not determine UEFI Secure Boot status. | Ignoring DTB from "
        "command line.",
        "HandleProtocol gives 0x80000007: Failed to handle fs_proto" + no_tree,
        "OpenVolume gives 0x80000007: Failed to open volume" + no_tree,
        "Open gives 0x80000007: Failed to open file: a" + no_tree,
        "GetInfo gives 0x80000007: Failed to get file info" + no_tree,
        "AllocatePages gives 0x80000007: Failed to allocate memory for files" + no_tree,
        "Read gives 0x80000007: Failed to read file" + no_tree,
        "Open gives 0x80000007: Failed to open file: b" + no_tree,
        "LocateDevicePath boots: Failed to load initrd!",
        "HandleProtocol boots: Failed to load initrd!",
        "LoadFile boots: Failed to load initrd!",
        "AllocatePages boots: Failed to load initrd!",
        "AllocatePool boots: Failed to allocate memory for RNG seed." + earlier_seed,
        "GetRNG boots: Failed to obtain seed from EFI_RNG_PROTOCOL" + earlier_seed,
        "InstallConfigurationTable boots: Failed to obtain seed from EFI_RNG_PROTOCOL" +
            earlier_seed,
        "AllocatePool boots: Failed to allocate memreserve entry!",
        "InstallConfigurationTable boots: Failed to install memreserve config table!",
        "AllocatePool gives 0x80000007: Unable to retrieve UEFI memory map." + no_exit,
        "GetMemoryMap gives 0x80000007: Unable to retrieve UEFI memory map." + no_exit,
        "AllocatePages gives 0x80000001: Unable to allocate memory for new device tree." + no_exit,
        "LocateHandle boots: Failed to locate PCI I/O handles'",
        "AllocatePool boots: Failed to allocate memory for 'pci_handle'",
        "Pci.Write boots: Failed to disable PCI busmastering",
        "AllocatePool gives 0x80000001: Exit boot services failed." + no_exit,
        "GetMemoryMap gives 0x80000001: Exit boot services failed." + no_exit,
        "ExitBootServices gives 0x80000001: Exit boot services failed." + no_exit,
    };
    EXPECT_THAT(outcomes, testing::ElementsAreArray(expected));
}

TEST(scripted_firmware, refusal_releases_newest_first)
{
    firmware fw(options);
    equip(fw);
    fw.fail("ExitBootServices", device_error);
    ASSERT_EQ(fw.boot(), load_error);

    std::vector<std::string> releases;
    for (auto call = std::ranges::find(fw.calls, "ExitBootServices", &firmware_call::name) + 1;
         call != fw.calls.end(); ++call) {
        if (call->name != "OutputString")
            releases.push_back(call->name +
                               (call->name == "FreePages" ? " " + hex(call->args[0]) : ""));
    }
    // The new tree and the runtime map; the disk, the files and the kernel's region; the
    // framebuffer's description; the command line.
    EXPECT_THAT(releases,
                testing::ElementsAre("FreePages 0x6fdfd000", "FreePool", "FreePages 0x5fffe000",
                                     "FreePages 0x6fffd000", "FreePages 0x40003000",
                                     "InstallConfigurationTable", "FreePool", "FreePool"));
}

} // namespace
