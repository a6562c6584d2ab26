#pragma once

// The file calls every part shares: reads and writes that go on past partial
// and interrupted calls, and the read-only open of a file that must be a
// regular file. Each call is one read(2), pread(2), write(2) or openat(2) of
// the host at a time, so failures injected at those calls meet them as
// they meet any other code.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "kits/Status.h"

// One read of up to size bytes, retried while interrupted, which a pipe or
// terminal answers with what it has: the count read (0 at the end), or a
// negative status. The count is returned beside the status because the
// input's hot loop reads block after block through it.
int64_t ReadSome(int descriptor, void* buffer, size_t size);

// Reads size bytes at offset, going on after partial and interrupted reads
// until they are all read or the file ends. done receives the count read,
// also on a failure. Returns B_OK (done < size then means the end) or the
// status of the failure.
status_t ReadFully(int descriptor, void* buffer, size_t size, int64_t offset, size_t& done);

// Writes size bytes at the descriptor's position, going on after partial and
// interrupted writes. written receives the count stored, also on a failure.
// Returns B_OK, or the status of the failure (that of EIO for a write that
// stored nothing and gave no reason).
status_t WriteAll(int descriptor, const void* buffer, size_t size, size_t& written);
status_t WriteAll(int descriptor, const void* buffer, size_t size);

// Opens the entry name of directory read-only, without following a symbolic
// link, blocking or taking a terminal, and only when the open file is a
// regular file (an entry may be replaced after it was looked at). Sets
// descriptor (-1 on a failure) and info; returns B_OK, the status of the
// failure to open, or that of EINVAL for anything but a regular file.
status_t OpenRegularFile(int directory, const char* name, int& descriptor, struct stat& info);

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, as git and coreutils do when they start, so that no file a
// program opens later takes one of their numbers and receives what is
// written to standard output or standard error. Returns B_OK, or the status
// of the open that failed (the descriptors before it are open then).
status_t OpenClosedStandardDescriptors();

// Gives the calling thread a table of descriptors of its own, a copy of the
// process's, so that its opens and closes take no lock that other threads
// take (threads that share a table wait for each other at every open and
// close). Only for a thread whose descriptors no other thread uses, and
// never the main thread. Where the host refuses (a sandbox may), or in a
// ThreadSanitizer build (which knows descriptors by number, process-wide),
// the thread goes on with the shared table: only the speed differs.
void UseOwnDescriptorTable();
// Whether UseOwnDescriptorTable asks the host (not in a ThreadSanitizer
// build).
extern const bool kOwnDescriptorTablesAsked;
