#pragma once
#include <ctime>
// Reads the date in a mail Date header value (or an envelope ctime date) and
// returns its time in seconds since 1970-01-01 00:00 UTC, or -1 when the text
// is not a date this parser reads. A date without a zone is local time (TZ).
// now is accepted for interface compatibility; -1 means "the current time".
time_t parsedate(const char *text, time_t now);
