#include "mail/NameForms.h"

#include <climits>
#include <cstring>

// Length of the bidirectional control character at text, or 0: U+202A to
// U+202E are E2 80 AA to E2 80 AE, U+2066 to U+2069 are E2 81 A6 to E2 81 A9.
static int
BidirectionalControlLength(const char* text, int64_t left)
{
	if (left < 3 || static_cast<unsigned char>(text[0]) != 0xE2)
		return 0;
	unsigned char second = static_cast<unsigned char>(text[1]);
	unsigned char third = static_cast<unsigned char>(text[2]);
	if ((second == 0x80 && third >= 0xAA && third <= 0xAE)
		|| (second == 0x81 && third >= 0xA6 && third <= 0xA9))
		return 3;
	return 0;
}


// True for a C1 control character (U+0080 to U+009F, C2 80 to C2 9F),
// which a terminal may take for an escape sequence.
static bool
IsC1Control(const char* text, int64_t left)
{
	return left >= 2 && static_cast<unsigned char>(text[0]) == 0xC2
		&& static_cast<unsigned char>(text[1]) <= 0x9F;
}


// A byte that the file-name form keeps as it is, and that starts no
// character it changes.
static bool
IsKeptAscii(unsigned char byte)
{
	return byte >= 0x20 && byte < 0x7F && byte != '/' && byte != '\\' && byte != '<'
		&& byte != '>';
}


BString
FileNameForm(const BString& displayName)
{
	BString form;
	FileNameForm(displayName, form);
	return form;
}


void
FileNameForm(const BString& displayName, BString& form)
{
	form.MakeEmpty();
	form.Reserve(displayName.Length() + 1);
	const char* bytes = displayName.String();
	int64_t length = displayName.Length();
	// The form starts with "_" in place of a "-" or ".".
	int64_t i = 0;
	if (length > 0 && (bytes[0] == '-' || bytes[0] == '.')) {
		form += '_';
		i = 1;
	}
	while (i < length) {
		// A run of printable ASCII goes over at once.
		int64_t run = i;
		while (run < length && IsKeptAscii(static_cast<unsigned char>(bytes[run])))
			run++;
		if (run > i) {
			form.Append(bytes + i, run - i);
			i = run;
			continue;
		}
		unsigned char byte = static_cast<unsigned char>(bytes[i]);
		int bidirectional = BidirectionalControlLength(bytes + i, length - i);
		if (byte == '\t')
			form += ' ';
		else if (bidirectional > 0) {
			form += '-';
			i += bidirectional - 1;
		} else if (IsC1Control(bytes + i, length - i)) {
			form += '-';
			i++;
		} else if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\' || byte == '<'
			|| byte == '>')
			form += '-';
		else
			form += static_cast<char>(byte);
		i++;
	}
	// A "-" made of the first byte (a control byte, a slash) becomes "_" too.
	if (!form.IsEmpty() && form[0] == '-') {
		BString rest(form.String() + 1, form.Length() - 1);
		form = "_";
		form += rest;
	}
}


// The length of name cut to at most maximumBytes at a character boundary.
static int64_t
CutLength(const BString& name, int64_t maximumBytes)
{
	if (name.Length() <= maximumBytes)
		return name.Length();
	int64_t length = maximumBytes < 0 ? 0 : maximumBytes;
	// Back up over continuation bytes (10xxxxxx) to the start of the
	// character that would be split.
	while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
		length--;
	return length;
}


BString
CutAtCharacterBoundary(const BString& name, int64_t maximumBytes)
{
	return BString(name.String(), CutLength(name, maximumBytes));
}


BString
CandidatePath(const char* prefix, const BString& fileNameForm,
	const BString& dateText, int attempt)
{
	// " - DATE", and " - N" for a later attempt, made in one buffer.
	BString number;
	if (attempt > 1)
		number = FormatString(" - %d", attempt - 1);
	int64_t suffixLength = 3 + dateText.Length() + number.Length();
	int64_t prefixLength = prefix != nullptr ? static_cast<int64_t>(strlen(prefix)) : 0;
	int64_t nameLength = CutLength(fileNameForm, NAME_MAX - suffixLength);

	BString path;
	path.Reserve(prefixLength + nameLength + suffixLength);
	path.Append(prefix, prefixLength);
	path.Append(fileNameForm.String(), nameLength);
	path.Append(" - ", 3);
	path.Append(dateText);
	path.Append(number);
	return path;
}
