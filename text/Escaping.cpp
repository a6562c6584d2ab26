#include "text/Escaping.h"

static const char kHexDigits[] = "0123456789abcdef";


size_t
NextUtf8Unit(std::string_view bytes, bool& wellFormed)
{
	unsigned char lead = static_cast<unsigned char>(bytes[0]);
	wellFormed = true;
	if (lead < 0x80)
		return 1;

	// The length of the sequence and the range of its second byte; every
	// later byte is a plain continuation byte, 80 to BF.
	size_t length = 0;
	unsigned char low = 0x80;
	unsigned char high = 0xBF;
	if (lead >= 0xC2 && lead <= 0xDF) {
		length = 2;
	} else if (lead >= 0xE0 && lead <= 0xEF) {
		length = 3;
		if (lead == 0xE0)
			low = 0xA0;  // no overlong forms
		else if (lead == 0xED)
			high = 0x9F;  // no surrogates
	} else if (lead >= 0xF0 && lead <= 0xF4) {
		length = 4;
		if (lead == 0xF0)
			low = 0x90;  // no overlong forms
		else if (lead == 0xF4)
			high = 0x8F;  // nothing past U+10FFFF
	} else {
		wellFormed = false;  // a continuation byte, C0, C1 or F5 to FF
		return 1;
	}

	for (size_t i = 1; i < length; i++) {
		unsigned char byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
		if (i >= bytes.size() || byte < low || byte > high) {
			wellFormed = false;
			return i;
		}
		low = 0x80;
		high = 0xBF;
	}
	return length;
}


bool
IsValidUtf8(std::string_view bytes)
{
	while (!bytes.empty()) {
		// Most header text is ASCII: pass over it a byte at a time.
		if (static_cast<unsigned char>(bytes.front()) < 0x80) {
			bytes.remove_prefix(1);
			continue;
		}
		bool wellFormed;
		bytes.remove_prefix(NextUtf8Unit(bytes, wellFormed));
		if (!wellFormed)
			return false;
	}
	return true;
}


// The length of the run of printable ASCII other than '"' and '\\' at the
// start of bytes: text that every form here keeps as it is.
static size_t
PlainRunLength(std::string_view bytes)
{
	size_t plain = 0;
	while (plain < bytes.size()) {
		unsigned char byte = static_cast<unsigned char>(bytes[plain]);
		if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\')
			break;
		plain++;
	}
	return plain;
}


static void
AppendHexEscape(std::string& text, unsigned char byte)
{
	text += "\\x";
	text += kHexDigits[byte >> 4];
	text += kHexDigits[byte & 0xF];
}


// Whether a well-formed character is a C1 control, U+0080 to U+009F.
static bool
IsC1Control(std::string_view character)
{
	return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xC2
		&& static_cast<unsigned char>(character[1]) <= 0x9F;
}


// Whether a well-formed character changes the direction of the text around
// it: U+202A to U+202E are E2 80 AA to E2 80 AE, U+2066 to U+2069 are
// E2 81 A6 to E2 81 A9.
static bool
IsBidirectionalControl(std::string_view character)
{
	if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xE2)
		return false;
	unsigned char second = static_cast<unsigned char>(character[1]);
	unsigned char third = static_cast<unsigned char>(character[2]);
	return (second == 0x80 && third >= 0xAA && third <= 0xAE)
		|| (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}


std::string
EscapedText(std::string_view bytes)
{
	std::string text;
	text.reserve(bytes.size());
	while (!bytes.empty()) {
		// A run of printable ASCII stays as it is, taken at once.
		size_t plain = PlainRunLength(bytes);
		if (plain > 0) {
			text.append(bytes.substr(0, plain));
			bytes.remove_prefix(plain);
			continue;
		}
		bool wellFormed;
		std::string_view unit = bytes.substr(0, NextUtf8Unit(bytes, wellFormed));
		bytes.remove_prefix(unit.size());
		unsigned char first = static_cast<unsigned char>(unit[0]);
		if (!wellFormed || IsC1Control(unit) || IsBidirectionalControl(unit)) {
			for (char byte : unit)
				AppendHexEscape(text, static_cast<unsigned char>(byte));
		} else if (first == '"' || first == '\\') {
			text += '\\';
			text += unit[0];
		} else if (first == '\n') {
			text += "\\n";
		} else if (first == '\t') {
			text += "\\t";
		} else if (first < 0x20 || first == 0x7F) {
			AppendHexEscape(text, first);
		} else {
			text.append(unit);
		}
	}
	return text;
}


std::string
QuotedText(std::string_view bytes)
{
	if (bytes.size() <= kQuotedTextLimit)
		return EscapedText(bytes);
	// Back up over at most three continuation bytes (10xxxxxx), to the
	// start of the character that the limit would split.
	size_t length = kQuotedTextLimit;
	while (length > kQuotedTextLimit - 3
		&& (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
		length--;
	return EscapedText(bytes.substr(0, length)) + "...";
}


// Appends one well-formed character to a JSON string.
static void
AppendJsonCharacter(std::string& text, std::string_view character)
{
	unsigned int codePoint;
	if (character.size() == 1)
		codePoint = static_cast<unsigned char>(character[0]);
	else if (IsC1Control(character))
		codePoint = static_cast<unsigned char>(character[1]);
	else
		codePoint = 0x100;  // any other character beyond ASCII is kept
	if (codePoint >= 0x20 && codePoint != 0x7F && (codePoint < 0x80 || codePoint > 0x9F)
		&& codePoint != '"' && codePoint != '\\') {
		text.append(character);
		return;
	}

	switch (codePoint) {
		case '"': text += "\\\""; return;
		case '\\': text += "\\\\"; return;
		case '\b': text += "\\b"; return;
		case '\f': text += "\\f"; return;
		case '\n': text += "\\n"; return;
		case '\r': text += "\\r"; return;
		case '\t': text += "\\t"; return;
	}
	text += "\\u00";
	text += kHexDigits[codePoint >> 4];
	text += kHexDigits[codePoint & 0xF];
}


std::string
JsonString(std::string_view bytes)
{
	std::string text = "\"";
	text.reserve(bytes.size() + 2);
	while (!bytes.empty()) {
		bool wellFormed;
		size_t length = NextUtf8Unit(bytes, wellFormed);
		if (wellFormed)
			AppendJsonCharacter(text, bytes.substr(0, length));
		else
			text += "\xEF\xBF\xBD";
		bytes.remove_prefix(length);
	}
	text += '"';
	return text;
}


std::string
HexBytes(std::string_view bytes)
{
	std::string text;
	text.reserve(2 * bytes.size());
	for (char byte : bytes) {
		text += kHexDigits[static_cast<unsigned char>(byte) >> 4];
		text += kHexDigits[static_cast<unsigned char>(byte) & 0xF];
	}
	return text;
}
