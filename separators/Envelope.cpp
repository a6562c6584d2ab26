/*
 * Splits an envelope line into views of its sender and date, trying the lenient grammar first and
 * otherwise cutting after the first word.
 */
#include "separators/Envelope.h"

#include <cstring>

#include "separators/LenientEnvelope.h"
#include "text/Ascii.h"


static std::string_view
TrimmedText(const char* start, const char* end)
{
	while (start < end && IsBlank(*start))
		start++;
	while (end > start && IsBlank(end[-1]))
		end--;
	return std::string_view(start, static_cast<size_t>(end - start));
}


EnvelopeParts
ReadEnvelope(const char* line)
{
	EnvelopeParts parts;
	size_t length = strlen(line);
	if (length < 5 || memcmp(line, "From ", 5) != 0)
		return parts;
	const char* sender = line + 5;
	const char* end = line + length;
	const char* date = LenientEnvelopeDate(line, length);
	const char* senderEnd = date;
	if (date == nullptr) {
		// Only spaces part words here, as in the strict test; a tab inside the sender does not end
		// it.
		while (*sender == ' ')
			sender++;
		senderEnd = sender;
		while (senderEnd < end && *senderEnd != ' ')
			senderEnd++;
		// At the line's end this leaves an empty date.
		date = senderEnd;
	}
	parts.sender = TrimmedText(sender, senderEnd);
	parts.date = TrimmedText(date, end);
	return parts;
}
