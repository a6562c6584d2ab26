#pragma once

// Reading a file that was there before the run, to tell whether it already
// holds what the run would write. The file is only read: it is opened
// read-only, without following a symbolic link and without blocking (a
// FIFO or a device must not hang the run), and never changed.

#include <cstddef>

// True when path names a regular file (not a symbolic link, FIFO, device or
// anything else) whose content is exactly the size bytes at bytes. The
// sizes are compared before any byte is read. A file that cannot be opened
// or read is not the same.
bool FileHoldsExactly(const char* path, const char* bytes, size_t size);
