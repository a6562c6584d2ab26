#pragma once

// The ASCII classes of single bytes, as the mail formats define them: no
// locale, no table, a byte of 0x80 or above is in no class. They are inline
// and cheap, since the header scan and the separator tests call them for
// every byte they read.

// '0' to '9'.
inline constexpr bool
IsDigit(char byte)
{
	return byte >= '0' && byte <= '9';
}


// 'A' to 'Z'.
inline constexpr bool
IsUpperCaseLetter(char byte)
{
	return static_cast<unsigned char>(byte - 'A') < 26;
}


// 'a' to 'z'.
inline constexpr bool
IsLowerCaseLetter(char byte)
{
	return static_cast<unsigned char>(byte - 'a') < 26;
}


// 'A' to 'Z' and 'a' to 'z'.
inline constexpr bool
IsLetter(char byte)
{
	return IsUpperCaseLetter(byte) || IsLowerCaseLetter(byte);
}


// A space or a tab, the white space that a header or envelope line holds.
inline constexpr bool
IsBlank(char byte)
{
	return byte == ' ' || byte == '\t';
}


// isspace() of the default locale: 0x09 to 0x0D and 0x20.
inline constexpr bool
IsWhiteSpace(char byte)
{
	return byte == ' ' || (byte >= '\t' && byte <= '\r');
}


// A C0 control byte, 0x00 to 0x1F (DEL is not one of them).
inline constexpr bool
IsControlByte(char byte)
{
	return static_cast<unsigned char>(byte) < 0x20;
}


// A C0 control byte or DEL (0x7F): what iscntrl() of the default locale
// picks out, and what no terminal may be given raw.
inline constexpr bool
IsAsciiControl(char byte)
{
	return IsControlByte(byte) || byte == 0x7F;
}


// The byte with an upper-case letter made lower case; any other byte as it is.
inline constexpr char
ToLowerCase(char byte)
{
	return IsUpperCaseLetter(byte) ? static_cast<char>(byte | 0x20) : byte;
}


// The byte with a lower-case letter made upper case; any other byte as it is.
inline constexpr char
ToUpperCase(char byte)
{
	return IsLowerCaseLetter(byte) ? static_cast<char>(byte & ~0x20) : byte;
}


// The value of a hex digit of either case, or -1 for any other byte.
inline constexpr int
HexDigitValue(char byte)
{
	if (IsDigit(byte))
		return byte - '0';
	char upper = ToUpperCase(byte);
	if (upper >= 'A' && upper <= 'F')
		return upper - 'A' + 10;
	return -1;
}


// The lower-case hex digits, by value.
inline constexpr char kHexDigits[] = "0123456789abcdef";


// Where the bytes from start to end end without their trailing control
// bytes (IsControlByte): a line's text without its line end and the stray
// tabs or CRs before it.
inline const char*
EndWithoutTrailingControls(const char* start, const char* end)
{
	while (end > start && IsControlByte(end[-1]))
		end--;
	return end;
}
