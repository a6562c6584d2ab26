#include "platform/QuotedText.h"

#include <cstdio>
#include <cstring>


// The length of the steering character at text (0 when there is none): a
// C0 control or DEL (one byte), a C1 control (two) or a bidi control (two
// or three).
static size_t
SteeringLength(const unsigned char* text)
{
	if (text[0] < 0x20 || text[0] == 0x7f)
		return 1;
	if (text[0] == 0xc2 && text[1] >= 0x80 && text[1] <= 0x9f)
		return 2;
	if (text[0] == 0xd8 && text[1] == 0x9c)
		return 2;  // U+061C ARABIC LETTER MARK
	if (text[0] == 0xe2 && text[1] == 0x80
		&& (text[2] == 0x8e || text[2] == 0x8f || (text[2] >= 0xaa && text[2] <= 0xae)))
		return 3;  // U+200E, U+200F, U+202A to U+202E
	if (text[0] == 0xe2 && text[1] == 0x81 && text[2] >= 0xa6 && text[2] <= 0xa9)
		return 3;  // U+2066 to U+2069
	return 0;
}


BString
TerminalSafeText(const char* text)
{
	BString safe;
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
	// Each test reads no further than the NUL at the end: a byte that is
	// not the one looked for stops it.
	while (*bytes != 0) {
		size_t length = SteeringLength(bytes);
		if (length == 0) {
			safe.Append(reinterpret_cast<const char*>(bytes), 1);
			bytes++;
			continue;
		}
		for (size_t i = 0; i < length; i++) {
			char escape[5];
			snprintf(escape, sizeof escape, "\\x%02x", bytes[i]);
			safe += escape;
		}
		bytes += length;
	}
	return safe;
}


BString
ShellWord(const char* text)
{
	static const char* const kPlainBytes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
		"0123456789%+,-./:=@_";
	size_t length = strlen(text);
	if (length > 0 && strspn(text, kPlainBytes) == length)
		return TerminalSafeText(text);
	BString word("'");
	for (const char* byte = text; *byte != 0; byte++) {
		if (*byte == '\'')
			word += "'\\''";
		else
			word += *byte;
	}
	word += "'";
	return TerminalSafeText(word.String());
}
