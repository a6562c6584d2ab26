#pragma once

// The output directory as a whole: checking that the run can write into it
// before any message is read, and flushing its entries to disk at the end.

#include "platform/Status.h"

// B_OK when path names a directory (a symbolic link to one included) in
// which this process may create files; otherwise the status that says why,
// for example that of ENOTDIR or EACCES.
status_t CheckWritableDirectory(const char* path);

// Flushes the directory's entries to disk (fsync), so that the names of the
// files made in it survive a power loss. Returns B_OK or the failure.
status_t SyncDirectory(const char* path);
