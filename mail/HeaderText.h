#pragma once

// The text a header value shows: UTF-8, whatever the sender wrote.
//
// A value whose bytes are valid UTF-8 keeps them byte for byte. Any other
// value comes from a mail program that wrote its own 8-bit charset into the
// header (common before 2005, and nearly always Latin-1 or its superset
// Windows-1252), so its bytes are read as Windows-1252: 0xA0 to 0xFF are the
// Latin-1 characters U+00A0 to U+00FF, 0x80 to 0x9F the Windows characters
// ("€", "‚", "“", "”", "…", ...), and the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) the C1 control characters of the
// same number, as web browsers read them; a file name gets "-" in their
// place. Encoded words are ASCII, so they come through the conversion
// unchanged and are then decoded (mail/EncodedWords.h).

#include <cstdint>

#include "kits/String.h"

// The bytes read as Windows-1252, in UTF-8.
BString Windows1252ToUtf8(const BString& bytes);

// value, read as Windows-1252 when it is not valid UTF-8, with its encoded
// words decoded.
BString HeaderText(const BString& value);
