#include "mail/ReadState.h"

#include <cstdint>

#include "text/Ascii.h"

static const uint32_t kMozillaRead = 0x0001;
static const uint32_t kMozillaReplied = 0x0002;


// The flags of an X-Mozilla-Status value: hex digits, white space around
// them allowed. False for anything else.
static bool
ParseMozillaFlags(const BString& value, uint32_t& flags)
{
	int64_t index = 0;
	int64_t length = value.Length();
	while (index < length && IsWhiteSpace(value[index]))
		index++;
	int digits = 0;
	flags = 0;
	for (; index < length && digits < 8; index++, digits++) {
		int digit = HexDigitValue(value[index]);
		if (digit < 0)
			break;
		flags = flags << 4 | static_cast<uint32_t>(digit);
	}
	while (index < length && IsWhiteSpace(value[index]))
		index++;
	return digits > 0 && index == length;
}


const char*
MailStatusFromHeaders(const BString headers[kStandardHeaderCount])
{
	const BString& status = headers[kStatusSlot];
	const BString& extraStatus = headers[kXStatusSlot];
	uint32_t mozilla = 0;
	bool hasMozilla = ParseMozillaFlags(headers[kXMozillaStatusSlot], mozilla);

	if (extraStatus.FindFirst('A') >= 0 || (hasMozilla && (mozilla & kMozillaReplied) != 0))
		return "Replied";
	bool known = !status.IsEmpty() || hasMozilla;
	bool read = status.FindFirst('R') >= 0 || (hasMozilla && (mozilla & kMozillaRead) != 0);
	return known && !read ? "New" : "Read";
}
