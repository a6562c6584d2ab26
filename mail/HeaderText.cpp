// Windows-1252 is converted by table rather than through iconv: only its 32
// bytes 0x80 to 0x9F differ from Latin-1, the table is fixed by the
// standard, and the conversion cannot fail, whereas glibc's CP1252 refuses
// the five undefined bytes, which we would have to handle ourselves anyway.

#include "mail/HeaderText.h"

#include <string_view>

#include "mail/EncodedWords.h"
#include "text/Utf8.h"

// The characters of the bytes 0x80 to 0x9F; the five that Windows-1252 does
// not define keep their own number, a C1 control.
static const uint16_t kWindows1252High[32] = {
	0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
	0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
	0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
	0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};


static void
AppendUtf8(BString& text, unsigned character)
{
	char bytes[3];
	int64_t length;
	if (character < 0x800) {
		bytes[0] = static_cast<char>(0xC0 | (character >> 6));
		bytes[1] = static_cast<char>(0x80 | (character & 0x3F));
		length = 2;
	} else {
		bytes[0] = static_cast<char>(0xE0 | (character >> 12));
		bytes[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
		bytes[2] = static_cast<char>(0x80 | (character & 0x3F));
		length = 3;
	}
	text.Append(bytes, length);
}


BString
Windows1252ToUtf8(const BString& bytes)
{
	BString text;
	text.Reserve(bytes.Length() * 2);
	for (int64_t i = 0; i < bytes.Length(); i++) {
		unsigned char byte = static_cast<unsigned char>(bytes[i]);
		if (byte < 0x80)
			text += static_cast<char>(byte);
		else if (byte < 0xA0)
			AppendUtf8(text, kWindows1252High[byte - 0x80]);
		else
			AppendUtf8(text, byte);
	}
	return text;
}


BString
HeaderText(const BString& value)
{
	// Without a copy of a value that is UTF-8 already.
	if (IsValidUtf8(std::string_view(value.String(), static_cast<size_t>(value.Length()))))
		return DecodeEncodedWords(value);
	return DecodeEncodedWords(Windows1252ToUtf8(value));
}
