// What each host's contract build gives the shared suite in common/: real
// hosts whose settings store, desktop values and folders belong to the test
// run, never to the user, and the few probes a host-neutral test cannot make
// through Host.h itself.
#pragma once

#include <memory>
#include <string>

#include "platform/Host.h"

namespace contract {

// A new real host. The first call sets the run's stores and folders aside;
// every host of the run shares them, so a value saved by one host is read by
// the next one (as after a restart), and a host made while another lives is
// a second instance. Tests use keys and files of their own.
std::unique_ptr<quillobe::Host> MakeContractHost();

// A fresh, empty folder of the run, ending with the host's separator.
std::string MakeScratchFolder();

// Creates a file that the host counts as hidden in `folder` (which ends with
// the separator), named after `stem` in the host's way ("." + stem on Linux,
// the hidden attribute on Windows); returns the name it got.
std::string MakeHiddenFile(const std::string& folder, const std::string& stem);

// Makes the file read-only in the host's way (no write permission on Linux,
// the read-only attribute on Windows), or writable again.
void SetReadOnly(const std::string& path, bool readOnly);

}  // namespace contract
