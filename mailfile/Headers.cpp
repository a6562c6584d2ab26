#include "mailfile/Headers.h"

#include <cstring>

#include "mailfile/EncodedWords.h"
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
	"Status",
	"X-Status",
	"X-Mozilla-Status",
};


static char
LowerCase(char byte)
{
	return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}


// The slot whose name is exactly the field name (ignoring ASCII case), or -1.
static int
SlotOfFieldName(const char* name, int64_t length)
{
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		const char* slotName = g_StandardHeaders[slot];
		int64_t i = 0;
		while (i < length && slotName[i] != '\0' && LowerCase(name[i]) == LowerCase(slotName[i]))
			i++;
		if (i == length && slotName[i] == '\0')
			return slot;
	}
	return -1;
}


// A field is complete once its continuation lines are joined: its value
// then fills the slot, unless nothing but white space is left of it.
void
HeaderScanner::CloseField()
{
	if (fSlot < 0)
		return;
	int64_t start = 0;
	while (start < fValue.Length() && IsWhiteSpace(fValue[start]))
		start++;
	if (start < fValue.Length())
		fValues[fSlot].SetTo(fValue.String() + start, fValue.Length() - start);
	fSlot = -1;
	fValue.MakeEmpty();
}


// A header line that is no continuation: a field whose name is the text
// before the first colon, trailing blanks removed.
void
HeaderScanner::OpenField(const char* line, int64_t length)
{
	const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(length)));
	if (colon == nullptr) {
		// The line's exact bytes, so that a NUL inside it hides nothing.
		Console::Note("Odd, line with no colon in the header section: \"");
		Console::NoteBytes(line, static_cast<size_t>(length));
		Console::Note("\".\n");
		return;
	}
	int64_t nameLength = colon - line;
	while (nameLength > 0 && (line[nameLength - 1] == ' ' || line[nameLength - 1] == '\t'))
		nameLength--;
	fSlot = SlotOfFieldName(line, nameLength);
	if (fSlot >= 0)
		fValue.SetTo(colon + 1, line + length - (colon + 1));
}


void
HeaderScanner::AddLine(const char* line, int64_t length)
{
	if (length > 0 && IsWhiteSpace(line[0])) {
		// A continuation line: the field above goes on, white space and all.
		if (fSlot >= 0)
			fValue.Append(line, length);
	} else {
		CloseField();
		OpenField(line, length);
	}
}


void
HeaderScanner::Finish()
{
	CloseField();
}


int64_t
ExtractHeaders(const BString& text, BString values[kStandardHeaderCount])
{
	int64_t length = text.Length();
	int64_t cursor = 0;
	HeaderScanner scanner(values);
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
		scanner.AddLine(text.String() + cursor, lineEnd - cursor);
		cursor = lineEnd < length ? lineEnd + 2 : length;
	}
	scanner.Finish();
	return cursor < length ? cursor : length;
}


void
DecodeHeaderValues(BString values[kStandardHeaderCount])
{
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		// The date parser reads the Date value as written.
		if (slot != kDateSlot)
			values[slot] = DecodeEncodedWords(values[slot]);
	}
}


static bool
IsNameTrimByte(char byte)
{
	return IsWhiteSpace(byte) || byte == '"' || byte == '\'';
}


// name without the leading and trailing bytes for which isTrimmed holds.
static BString
Trimmed(const BString& name, bool (*isTrimmed)(char))
{
	int64_t start = 0;
	int64_t end = name.Length();
	while (start < end && isTrimmed(name[start]))
		start++;
	while (end > start && isTrimmed(name[end - 1]))
		end--;
	return BString(name.String() + start, end - start);
}


// The display name steps on the value as written: the comment in
// parentheses, else the text outside the angle brackets, trimmed.
static BString
NameOutsideAddress(const BString& from)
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
	return Trimmed(name, IsNameTrimByte);
}


// The address of a bare "<address>": the text between the first "<" and
// the next ">" (or the end), trimmed; empty when there is none.
static BString
BareAddress(const BString& from)
{
	int64_t open = from.FindFirst('<');
	if (open < 0)
		return BString();
	int64_t close = from.FindFirst('>', open);
	if (close < 0)
		close = from.Length();
	return Trimmed(BString(from.String() + open + 1, close - open - 1), IsWhiteSpace);
}


BString
DisplayNameFromSender(const BString& from)
{
	// The steps read the value as written, so that a decoded word can add
	// no bracket or parenthesis.
	BString name = NameOutsideAddress(from);
	if (name.IsEmpty())
		name = BareAddress(from);
	if (name.IsEmpty())
		name = from;

	BString decoded = Trimmed(DecodeEncodedWords(name), IsWhiteSpace);
	return decoded.IsEmpty() ? name : decoded;
}
