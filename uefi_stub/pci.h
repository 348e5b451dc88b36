#pragma once

namespace stub {

// Keeps PCI devices from starting DMA between the firmware's exit and the kernel's drivers, as far
// as the firmware lets us.
void stop_pci_bus_mastering();

} // namespace stub
