#include "mail/NameForms.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "text/Ascii.h"
#include "text/Utf8.h"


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
		size_t left = static_cast<size_t>(length - i);
		if (byte == '\t')
			form += ' ';
		else if (IsBidirectionalControl(bytes + i, left)) {
			form += '-';
			i += kBidirectionalControlLength - 1;
		} else if (IsC1Control(bytes + i, left)) {
			form += '-';
			i += kC1ControlLength - 1;
		} else if (IsAsciiControl(bytes[i]) || byte == '/' || byte == '\\' || byte == '<'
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
	return Utf8CutLength(name.String(), name.Length(), std::max<int64_t>(maximumBytes, 0));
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
