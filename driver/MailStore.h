#pragma once

// A mail store as the input of a run: an archive (tar or zip, under any
// filter) read member by member, or a directory walked in name order, whose
// mailboxes each become a folder under the output directory (see
// driver/MailStore.cpp).

#include "driver/RunContext.h"
#include "kits/Status.h"

// Converts the store of run (run.store set: the input is a directory, or
// run.input an archive) into folders under the output directory, which
// run.save.prefix names. Returns B_OK or the status of the failure that
// stopped the run (reported).
status_t ConvertStore(RunContext& run);
