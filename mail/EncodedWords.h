#pragma once

// Decoding the encoded words of a header value ("=?charset?B?text?=" and
// "=?charset?Q?text?=") into UTF-8 text, the way mail readers show them.
//
// What it does:
//  - a word is recognised wherever it stands, inside quotes or next to other
//    text; a "*language" suffix of the charset is ignored;
//  - words parted by nothing but spaces and tabs form a run; within a run,
//    neighbouring words of one charset form a group whose bytes are joined
//    before conversion, as senders often split a character across words;
//  - the blanks between two decoded groups go, other blanks stay;
//  - a group stays exactly as written when one of its words is malformed,
//    when its charset is unknown, when its bytes are invalid in it, or when
//    the text it gives holds a control character (U+0000 to U+001F, U+007F
//    to U+009F);
//  - bytes outside encoded words are kept as they are, 8-bit bytes included;
//  - a charset label names the encoding that mail readers read for it
//    (mail/CharsetLabels.h: "iso-8859-1" is Windows-1252, "gb2312" GBK, ...).
// The conversion uses the C library's iconv in the calling thread.

#include "kits/String.h"

BString DecodeEncodedWords(const BString& value);
