#pragma once

// The classic ctime text of a time in local time, without the newline:
// "Fri Mar  8 09:41:07 2002". A time the host cannot convert gives its
// seconds count in decimal instead, never a crash.

#include <ctime>

#include "kits/String.h"

BString DateText(time_t time);
// The same text into text, whose memory it reuses.
void DateText(time_t time, BString& text);
