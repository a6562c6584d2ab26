#pragma once

// Text from a mailbox (attribute values, lines that notes quote) is written
// by anyone, so every byte string is made safe before it reaches a terminal
// or a JSON reader. listattr and Parcelor's notes use the same escapes. UTF-8 is checked
// as text/Utf8.h says: each maximal ill-formed subpart is one replaced or
// escaped unit.

#include <cstddef>
#include <string>
#include <string_view>

// Printable ASCII other than '"' and '\\': the bytes that every form here
// keeps as they are, so that text made only of them needs no escaping.
inline bool
IsPlainAscii(char byte)
{
	return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// bytes as printable text: \" and \\ for the quote and the backslash, \n and
// \t, and \xNN (lowercase hex) for every other C0 control byte, for DEL, for
// each byte of a C1 control (C2 80 to C2 9F), of a bidirectional embedding,
// override or isolate character (U+202A to U+202E, U+2066 to U+2069), and
// for each byte that is not part of well-formed UTF-8. Every other character
// is kept as it is.
std::string EscapedText(std::string_view bytes);

// The most bytes of input that a note quotes.
constexpr size_t kQuotedTextLimit = 200;

// bytes as a note quotes them: EscapedText of the first kQuotedTextLimit
// bytes, cut so that no UTF-8 character is split, and "..." after them when
// bytes is longer.
std::string QuotedText(std::string_view bytes);

// bytes as a JSON string, quotes included: ill-formed UTF-8 becomes U+FFFD;
// the quote, the backslash and the control characters (C0, DEL and C1) are
// escaped, as \n, \t, ... where JSON has a short form and \u00XX otherwise,
// and so are the bidirectional controls EscapedText escapes (\u202e), so
// that a JSON line shown on a terminal or in a viewer reads in order.
std::string JsonString(std::string_view bytes);

// bytes in lowercase hex, two digits per byte, nothing between them.
std::string HexBytes(std::string_view bytes);
