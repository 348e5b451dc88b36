#pragma once

namespace stub {

// Gives the kernel a copy of the firmware's TPM event log, if there is a sound one.
void publish_tpm_event_log();

} // namespace stub
