#pragma once

#include "platform/String.h"
#include "platform/Status.h"

// Saves one message (its lines joined by CR LF, the separator line first) as
// a new file under OutputDirectoryPathName, named "sender - date", with a
// numbered variant when that name is taken. The text's end is normalised in
// place to exactly one CR LF. Returns B_OK, or the status of a failure that
// has already been reported on standard error.
status_t SaveMessage(BString& message);
