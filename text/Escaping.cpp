#include "text/Escaping.h"

#include "text/Ascii.h"
#include "text/Utf8.h"


// The length of the run of printable ASCII other than '"' and '\\' at the
// start of bytes: text that every form here keeps as it is.
static size_t
PlainRunLength(std::string_view bytes)
{
	size_t plain = 0;
	while (plain < bytes.size() && IsPlainAscii(bytes[plain]))
		plain++;
	return plain;
}


static void
AppendHexEscape(std::string& text, unsigned char byte)
{
	text += "\\x";
	text += kHexDigits[byte >> 4];
	text += kHexDigits[byte & 0xF];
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
		if (!wellFormed || IsC1Control(unit.data(), unit.size())
			|| IsBidirectionalControl(unit.data(), unit.size())) {
			for (char byte : unit)
				AppendHexEscape(text, static_cast<unsigned char>(byte));
		} else if (first == '"' || first == '\\') {
			text += '\\';
			text += unit[0];
		} else if (first == '\n') {
			text += "\\n";
		} else if (first == '\t') {
			text += "\\t";
		} else if (IsAsciiControl(unit[0])) {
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
	// Back up over at most three continuation bytes, to the start of the
	// character that the limit would split.
	size_t length = Utf8CharacterStart(bytes.data(), kQuotedTextLimit, kQuotedTextLimit - 3);
	return EscapedText(bytes.substr(0, length)) + "...";
}


// Appends one well-formed character to a JSON string.
static void
AppendJsonCharacter(std::string& text, std::string_view character)
{
	unsigned int codePoint;
	if (character.size() == 1)
		codePoint = static_cast<unsigned char>(character[0]);
	else if (IsC1Control(character.data(), character.size()))
		codePoint = static_cast<unsigned char>(character[1]);
	else if (IsBidirectionalControl(character.data(), character.size())) {
		// Three bytes, E2 80 AA to E2 81 A9: kept, the text after it would
		// show reversed in a terminal or viewer.
		codePoint = (static_cast<unsigned char>(character[0]) & 0x0Fu) << 12
			| (static_cast<unsigned char>(character[1]) & 0x3Fu) << 6
			| (static_cast<unsigned char>(character[2]) & 0x3Fu);
		text += "\\u";
		for (int shift = 12; shift >= 0; shift -= 4)
			text += kHexDigits[(codePoint >> shift) & 0xF];
		return;
	} else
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
