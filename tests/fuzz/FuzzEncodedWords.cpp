// Decodes the encoded words of one header value. Checked beyond not
// crashing:
//  - a value without "=?" comes back unchanged;
//  - decoding adds no control byte: the result holds at most as many bytes
//    0x00 to 0x1F and 0x7F as the value;
//  - a value of valid UTF-8 gives valid UTF-8.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/EncodedWords.h"


static size_t
ControlBytes(const char* bytes, size_t length)
{
	size_t count = 0;
	for (size_t i = 0; i < length; i++) {
		unsigned char byte = static_cast<unsigned char>(bytes[i]);
		count += byte < 0x20 || byte == 0x7F;
	}
	return count;
}


// Well-formed UTF-8: no stray continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
static bool
IsValidUtf8(const unsigned char* bytes, size_t length)
{
	size_t i = 0;
	while (i < length) {
		unsigned char lead = bytes[i];
		size_t count;
		uint32_t point;
		if (lead < 0x80) {
			i++;
			continue;
		} else if (lead >= 0xC2 && lead <= 0xDF) {
			count = 1;
			point = lead & 0x1F;
		} else if (lead >= 0xE0 && lead <= 0xEF) {
			count = 2;
			point = lead & 0x0F;
		} else if (lead >= 0xF0 && lead <= 0xF4) {
			count = 3;
			point = lead & 0x07;
		} else
			return false;
		if (i + count >= length)
			return false;
		for (size_t k = 1; k <= count; k++) {
			if ((bytes[i + k] & 0xC0) != 0x80)
				return false;
			point = (point << 6) | (bytes[i + k] & 0x3F);
		}
		if ((count == 2 && point < 0x800) || (count == 3 && point < 0x10000)
			|| point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
			return false;
		i += count + 1;
	}
	return true;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BString value(reinterpret_cast<const char*>(data), static_cast<int64_t>(size));
	BString decoded = DecodeEncodedWords(value);
	size_t length = static_cast<size_t>(decoded.Length());

	if (value.FindFirst("=?") < 0 && !(decoded == value))
		abort();
	if (ControlBytes(decoded.String(), length)
		> ControlBytes(reinterpret_cast<const char*>(data), size))
		abort();
	if (IsValidUtf8(data, size)
		&& !IsValidUtf8(reinterpret_cast<const unsigned char*>(decoded.String()), length))
		abort();
	return 0;
}
