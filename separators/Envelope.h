#pragma once

// The sender and the date of an envelope line, the "From " line that opens
// each message of a Unix mailbox.

#include <string_view>

struct EnvelopeParts {
	std::string_view sender;  // as written; empty when the line has none
	std::string_view date;  // as written, for the date parser; empty when none
};

// The parts of line, an envelope line that the strict or the lenient test
// took (line end removed), as views into it. A line of the lenient grammar
// (LenientEnvelope.h) has its date in its last words and the sender, which
// may hold blanks, before them; any other line has the sender as its first
// word after "From " and the date after it, as the strict test reads it.
// line must be NUL-terminated, without a NUL inside.
EnvelopeParts ReadEnvelope(const char* line);
