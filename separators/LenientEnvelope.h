#pragma once

#include <cstddef>

#include "kits/String.h"

// The envelope lines that other mailbox writers make, for --lenient: the
// strict test (Separators.h) refuses Mailman's "From upi at papat.org  Wed
// Feb  1 19:06:04 2006", envelopes without seconds, zones of four letters
// before the year and RFC 822 dates. The whole line must match, case as
// written, where SP is one or more spaces or tabs:
//
//   "From " [SP] SENDER SP DATE [SP]
//   SENDER: any text that begins with a byte other than space and tab
//   DATE:   DAY SP MON SP DD SP TIME [SP ZONE] SP YEAR [SP ZONE]    (ctime order)
//         | [DAY [","] SP] DD SP MON SP YEAR SP TIME [SP ZONE]     (RFC 822 order)
//   DAY "Mon".."Sun", MON "Jan".."Dec", DD 1 or 2 digits, TIME H:MM, HH:MM
//   or HH:MM:SS, ZONE 1 to 5 ASCII letters or a sign and 4 digits, YEAR 19dd
//   or 20dd.
//
// The line is NUL-terminated with its line end removed, as for the strict
// tests; it is only read.

// True when line matches the grammar above. Makes no note.
bool IsLenientEnvelope(const char* line);

// Where the DATE of a line that matches the grammar starts (the sender is
// everything before it), or nullptr when the line does not match.
const char* LenientEnvelopeDate(const char* line);
// The same for a line of length bytes (its terminator at line[length]).
const char* LenientEnvelopeDate(const char* line, size_t length);

// The envelope test of a --lenient run: a line of the grammar above opens a
// message without a note; any other line goes to the strict test, which
// appends its "False alarm" notes to notes as usual, so a line it accepts
// stays a separator.
bool IsStartOfMailMessageLeniently(const char* line, BString& notes);
