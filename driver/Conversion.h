#pragma once

#include "kits/Status.h"

constexpr status_t kUsageStatus = -10;

// The whole run of "Parcelor [OPTIONS] InputFile [OutputDirectory]": reads
// the command line, splits the input into messages and saves each one.
// Returns B_OK (also after --help and --version), kUsageStatus after a usage
// error or the usage text, or the status of the failure that stopped the run
// (already reported on standard error). The input and any attribute dump
// file are closed on return, so that another run may follow in the same
// process.
status_t RunCommand(int argc, char** argv);

// The process exit code for a status: 0 for B_OK, 2 for a usage error and
// 1 for every other failure.
int ExitCodeFromStatus(status_t status);
