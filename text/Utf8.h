#pragma once

// UTF-8 as the Unicode Standard defines it: no overlong forms, no
// surrogates, nothing past U+10FFFF. An ill-formed sequence is taken apart
// into maximal subparts (the longest start of a well-formed sequence, else
// one byte). Also the characters that a terminal must not be given raw: the
// C1 controls and the bidirectional controls. The small tests are inline,
// since cuts and file-name forms call them byte by byte.

#include <cstddef>
#include <string_view>

// A continuation byte, 10xxxxxx: one that starts no character.
inline constexpr bool
IsUtf8Continuation(char byte)
{
	return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}


// position backed up over continuation bytes, to the start of the character
// that a cut at position would split, but not below earliest. The byte at
// position must be readable; position itself when it starts a character.
template<typename Size>
constexpr Size
Utf8CharacterStart(const char* bytes, Size position, Size earliest = 0)
{
	while (position > earliest && IsUtf8Continuation(bytes[position]))
		position--;
	return position;
}


// The length of the longest start of the length bytes that is at most
// limit (not negative) long and does not end inside a character.
template<typename Size>
constexpr Size
Utf8CutLength(const char* bytes, Size length, Size limit)
{
	if (length <= limit)
		return length;
	return Utf8CharacterStart(bytes, limit);
}


// The length of the unit at the start of bytes, which must not be empty:
// one well-formed character, or one maximal subpart of an ill-formed
// sequence (wellFormed is then false).
size_t NextUtf8Unit(std::string_view bytes, bool& wellFormed);

bool IsValidUtf8(std::string_view bytes);

// A C1 control (U+0080 to U+009F) is C2 80 to C2 9F; a terminal may take it
// for an escape sequence.
constexpr size_t kC1ControlLength = 2;

// Whether the left bytes at bytes start with C2 and a byte up to 9F: in
// well-formed UTF-8, a C1 control.
inline bool
IsC1Control(const char* bytes, size_t left)
{
	return left >= kC1ControlLength && static_cast<unsigned char>(bytes[0]) == 0xC2
		&& static_cast<unsigned char>(bytes[1]) <= 0x9F;
}


// A bidirectional embedding, override or isolate character changes the
// direction of the text around it: U+202A to U+202E are E2 80 AA to
// E2 80 AE, U+2066 to U+2069 are E2 81 A6 to E2 81 A9.
constexpr size_t kBidirectionalControlLength = 3;

// Whether the left bytes at bytes start with a bidirectional control.
inline bool
IsBidirectionalControl(const char* bytes, size_t left)
{
	if (left < kBidirectionalControlLength || static_cast<unsigned char>(bytes[0]) != 0xE2)
		return false;
	unsigned char second = static_cast<unsigned char>(bytes[1]);
	unsigned char third = static_cast<unsigned char>(bytes[2]);
	return (second == 0x80 && third >= 0xAA && third <= 0xAE)
		|| (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}
