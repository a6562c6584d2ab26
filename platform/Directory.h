#pragma once

// Checking that the run can write into the output directory before any
// message is read.

#include "platform/Status.h"

// B_OK when path names a directory (a symbolic link to one included) in
// which this process may create files; otherwise the status that says why,
// for example that of ENOTDIR or EACCES.
status_t CheckWritableDirectory(const char* path);
