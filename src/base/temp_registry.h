// The temporary files a process has open for results in progress, kept where a signal handler
// can reach them: a fixed table of fixed-size slots, filled and emptied without locks or
// allocation, so that removeRegisteredTempFiles() may run inside a handler of SIGINT, SIGTERM
// or SIGHUP and leave no temporary file behind when the process is interrupted.
#pragma once

namespace temp_registry {

// Notes `path` (a file about to be created); returns the slot to release it with, or -1 when
// every slot is taken or the path does not fit in one (such a file is simply not removed by
// a signal).
int add(const char* path) noexcept;

// Forgets the file of `slot` (renamed into place or removed); -1 does nothing.
void release(int slot) noexcept;

// Unlinks every noted file. Async-signal-safe: it only reads the table and calls unlink().
void removeRegisteredTempFiles() noexcept;

}  // namespace temp_registry
