#include "separators/Envelope.h"

#include <cstring>

#include "separators/LenientEnvelope.h"


static bool
IsBlank(char byte)
{
	return byte == ' ' || byte == '\t';
}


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
	if (strncmp(line, "From ", 5) != 0)
		return parts;
	const char* sender = line + 5;
	const char* end = line + strlen(line);
	const char* date = LenientEnvelopeDate(line);
	const char* senderEnd = date;
	if (date == nullptr) {
		while (*sender == ' ')
			sender++;
		senderEnd = sender;
		while (senderEnd < end && *senderEnd != ' ')
			senderEnd++;
		date = senderEnd;
	}
	parts.sender = TrimmedText(sender, senderEnd);
	parts.date = TrimmedText(date, end);
	return parts;
}
