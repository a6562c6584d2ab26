#pragma once

// The charset labels of encoded words, read as mail readers and web browsers
// read them: by the label table of the WHATWG Encoding Standard. Senders
// label Windows-1252 text "iso-8859-1" or "us-ascii" (its bytes 0x80 to 0x9F,
// C1 controls in ISO-8859-1, are then "–", "“", "”", ...), Windows-1254 text
// "iso-8859-9", Windows-874 text "tis-620", GBK text "gb2312", CP949 text
// "euc-kr" or "ks_c_5601-1987" and Windows-31J text "shift_jis"; readers show
// them as such, and so does this table.
//
// The table holds the labels of the standard's single-byte and CJK
// encodings and of UTF-8, each with the name under which glibc's iconv
// converts that encoding. Where glibc's converter differs from the
// standard's in a few bytes, iconv's reading stands: KOI8-U (0xAE and 0xBE
// are box drawings, not "ў" and "Ў"), the five bytes Windows-1252 leaves
// undefined (refused), and Windows-1255 and Windows-1258, whose converters
// join a letter and its accents. The standard's "replacement", UTF-16 and
// x-user-defined entries are not in it: such labels go to iconv as written.

#include <string_view>
#include <vector>

// One encoding of the table: its name in the standard, the name glibc's
// iconv converts it by, and its labels as the standard lists them (lower
// case; a label is matched in any ASCII case).
struct CharsetEncoding {
	enum Kind { kUnicode, kSingleByte, kMultiByte };

	const char* name;
	const char* iconvName;
	Kind kind;
	std::vector<const char*> labels;
};

// The table, in the standard's order.
const std::vector<CharsetEncoding>& CharsetEncodings();

// The iconv name of the encoding that label names, or
// nullptr when the table does not know the label.
const char* IconvNameOfLabel(std::string_view label);
