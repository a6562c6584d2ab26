#include "text/Utf8.h"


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
