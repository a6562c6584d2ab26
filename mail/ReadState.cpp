/*
 * Reduces the marks of several mail programs to one of three status texts, "Replied", "Read" or
 * "New". For headers, the two parsers turn raw values into flags or a label match, and ordered
 * tests then let the first match decide. Maildir flags take a separate, shorter path with the same
 * precedence for answered mail.
 */
#include "mail/ReadState.h"

#include <cstdint>
#include <cstring>
#include <string_view>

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
	// Eight digits fill the 32 bits; a ninth stays unread, so the final index test rejects the
	// value. "0003" gives 3: read and replied.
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


// Whether the X-Gmail-Labels value holds the label; labels are parted by
// commas, with white space around them, and one in double quotes is text.
static bool
HasGmailLabel(const BString& value, std::string_view label)
{
	std::string_view labels(value.String(), static_cast<size_t>(value.Length()));
	size_t start = 0;
	while (start <= labels.size()) {
		size_t end = start;
		bool quoted = false;
		while (end < labels.size() && (quoted || labels[end] != ',')) {
			if (labels[end] == '"')
				quoted = !quoted;
			end++;
		}
		size_t first = start;
		size_t last = end;
		while (first < last && IsWhiteSpace(labels[first]))
			first++;
		while (last > first && IsWhiteSpace(labels[last - 1]))
			last--;
		// Quotes stay part of the label and case counts, so neither "unread" nor a quoted Unread
		// matches.
		if (labels.substr(first, last - first) == label)
			return true;
		start = end + 1;
	}
	return false;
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
	const BString& gmailLabels = headers[kXGmailLabelsSlot];
	bool hasGmail = !gmailLabels.IsEmpty();
	if (hasGmail && HasGmailLabel(gmailLabels, "Unread"))
		return "New";
	// Status "O" alone is known but not read, giving "New"; with no header at all, known is false
	// and the result is "Read".
	bool known = !status.IsEmpty() || hasMozilla || hasGmail;
	bool read = status.FindFirst('R') >= 0 || (hasMozilla && (mozilla & kMozillaRead) != 0)
		|| hasGmail;
	return known && !read ? "New" : "Read";
}


const char*
MailStatusFromMaildirFlags(const char* flags)
{
	if (strchr(flags, 'R') != nullptr)
		return "Replied";
	if (strchr(flags, 'S') != nullptr)
		return "Read";
	return "New";
}
