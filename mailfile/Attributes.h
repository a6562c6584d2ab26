#pragma once

// The mail attributes of a saved message: file type, date, section lengths,
// sender, display name, recipients, reply address, subject, priority and
// status, written in that order once the text is stored.

#include <ctime>

#include "mailfile/Headers.h"
#include "platform/File.h"

// Writes the attributes of the message saved at path and open as file.
// A refused attribute is reported by a warning on standard error and does
// not fail the save.
void WriteMailAttributes(BFile& file, const BString& path,
	const BString headers[kStandardHeaderCount], const BString& displayName, time_t when,
	int64_t headerLength, int64_t contentLength);
