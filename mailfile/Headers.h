#pragma once

// Reading one stored message: the header values it keeps, the size of its
// header section, and the display name of its sender.

#include <cstdint>

#include "platform/String.h"

constexpr int kStandardHeaderCount = 10;

// The header names whose values are kept, by slot.
extern const char* const g_StandardHeaders[kStandardHeaderCount];

enum StandardHeaderSlot {
	kDateSlot = 0,
	kMimeVersionSlot = 1,
	kFromSlot = 2,
	kToSlot = 3,
	kCcSlot = 4,
	kReplyToSlot = 5,
	kSubjectSlot = 6,
	kPrioritySlot = 7,
	kXPrioritySlot = 8,
	kXMSMailPrioritySlot = 9,
};

// Scans the header section of text (lines joined by CR LF; the first line is
// the separator) into values, which must start out empty. A line is matched
// against the names in slot order by a case-insensitive prefix test; the
// later of two lines for one slot wins; continuation lines are skipped. A
// line without a colon is reported as a console note. Returns the header
// length: the bytes up to and including the CR LF of the first empty line,
// or the whole text when there is none.
int64_t ExtractHeaders(const BString& text, BString values[kStandardHeaderCount]);

// The sender's name from a From value: the comment in parentheses if there
// is one, else the text outside the angle brackets, without surrounding
// white space and quotes; the whole value when that leaves nothing.
BString DisplayNameFromSender(const BString& from);

// isspace() of the default locale: 0x09 to 0x0D and 0x20.
inline bool
IsWhiteSpace(char byte)
{
	return byte == ' ' || (byte >= '\t' && byte <= '\r');
}
