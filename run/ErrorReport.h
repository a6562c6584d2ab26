#pragma once

#include "kits/Status.h"

// Writes a two-line report to standard error: the title ("Error Message:"
// when null), then the message. A non-zero errorCode is appended to the
// message as ", error code $HEX/DECIMAL (description) has occured.". A null
// message reads "Something went wrong", or, with no error, "No error, no
// message, why bother?".
void PrintErrorMessage(const char* message, status_t errorCode, const char* title);
