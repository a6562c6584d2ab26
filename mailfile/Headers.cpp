#include "mailfile/Headers.h"

#include <cstring>

#include "platform/Console.h"

const char* const g_StandardHeaders[kStandardHeaderCount] = {
	"Date",
	"MIME-Version",
	"From",
	"To",
	"Cc",
	"Reply-To",
	"Subject",
	"Priority",
	"X-Priority",
	"X-MSMail-Priority",
};


static char
LowerCase(char byte)
{
	return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}


// True when line starts with name, ignoring ASCII case. Only the name's own
// length is compared, so "Date-Received" matches "Date". It stops at the
// first byte that differs, as every header line is tried against every name.
static bool
StartsWithName(const char* line, int64_t lineLength, const char* name)
{
	for (int64_t i = 0; name[i] != '\0'; i++) {
		if (i >= lineLength || LowerCase(line[i]) != LowerCase(name[i]))
			return false;
	}
	return true;
}


static void
ScanHeaderLine(const char* line, int64_t length, BString values[kStandardHeaderCount])
{
	const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(length)));
	if (colon == nullptr) {
		// The line's exact bytes, so that a NUL inside it hides nothing.
		Console::Note("Odd, line with no colon in the header section: \"");
		Console::NoteBytes(line, static_cast<size_t>(length));
		Console::Note("\".\n");
		return;
	}
	const char* end = line + length;
	const char* value = colon + 1;
	while (value < end && IsWhiteSpace(*value))
		value++;
	if (value == end)
		return;
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		if (StartsWithName(line, length, g_StandardHeaders[slot])) {
			values[slot].SetTo(value, end - value);
			return;
		}
	}
}


int64_t
ExtractHeaders(const BString& text, BString values[kStandardHeaderCount])
{
	const char* bytes = text.String();
	int64_t length = text.Length();
	int64_t cursor = 0;
	while (cursor < length) {
		// Lines are parted by CR LF; a bare CR is a byte of its line.
		int64_t lineEnd = text.FindFirst("\r\n", cursor);
		if (lineEnd < 0)
			lineEnd = length;
		if (lineEnd == cursor) {
			// The empty line that ends the header section belongs to it.
			cursor += 2;
			break;
		}
		// Folded continuation lines are skipped, not joined.
		if (!IsWhiteSpace(bytes[cursor]))
			ScanHeaderLine(bytes + cursor, lineEnd - cursor, values);
		cursor = lineEnd < length ? lineEnd + 2 : length;
	}
	return cursor < length ? cursor : length;
}


static bool
IsNameTrimByte(char byte)
{
	return IsWhiteSpace(byte) || byte == '"' || byte == '\'';
}


BString
DisplayNameFromSender(const BString& from)
{
	BString name(from);

	int64_t open = name.FindFirst('(');
	if (open >= 0) {
		int64_t close = name.FindFirst(')', open);
		if (close < 0)
			close = name.Length();
		name.Truncate(close);
		name.Remove(0, open + 1);
	}

	int64_t angle = name.FindFirst('<');
	if (angle >= 0) {
		// One past the last ">"; when there is none, or it stands before
		// the first "<", everything from the "<" on goes.
		int64_t end = name.FindLast('>') + 1;
		if (end <= angle)
			end = name.Length();
		name.Remove(angle, end - angle);
	}

	int64_t start = 0;
	int64_t end = name.Length();
	while (start < end && IsNameTrimByte(name[start]))
		start++;
	while (end > start && IsNameTrimByte(name[end - 1]))
		end--;
	name.Truncate(end);
	name.Remove(0, start);

	if (name.IsEmpty())
		return from;
	return name;
}
