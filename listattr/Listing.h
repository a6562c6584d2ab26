#pragma once

// The three forms in which listattr shows the typed attributes of a file.
// They are pure functions of the path and the attributes (and, for times,
// of the local time zone), so that tests check them without a file system.
//
// The text forms never hold a raw control byte: paths, names, type letters
// and string values are escaped as EscapedText does. The JSON form is one
// line per file and always valid JSON with valid UTF-8; where a path, name,
// type or string value had to be changed to get there, its exact bytes are
// given in hex beside it.

#include <string>
#include <string_view>
#include <vector>

#include "kits/Attributes.h"

// The type of an attribute as a word: "Text" (CSTR), "MIME str" (MIMS),
// "Int-32" (LONG), "Time" (TIME), otherwise its four letters in single
// quotes.
std::string TypeWord(type_code type);

// The value of an attribute as text: strings (CSTR, MIMS) in double quotes
// without their terminating NUL, 4-byte LONG values in decimal, 4-byte TIME
// values in decimal followed by the local date in ctime form in
// parentheses, and anything else as "0x" and its bytes in hex.
std::string ValueText(const StoredAttribute& attribute);

// The values of the attributes named names, in that order, one per line:
// strings without their terminating NUL (escaped as EscapedText does when
// escaped is set, else as they are), 4-byte LONG and TIME values in decimal,
// anything else as "0x" and its bytes in hex. Where a name repeats, the
// first attribute of that name counts. False, with lines empty and missing
// the name, when an attribute is missing.
bool ValueLines(const std::vector<StoredAttribute>& attributes,
	const std::vector<std::string>& names, bool escaped, std::string& lines,
	std::string& missing);

// "File: PATH", then a line per attribute with its type word, its size in
// bytes and its name in aligned columns, and with its value when withValues
// is set. Every line ends with a newline.
std::string TextListing(std::string_view path, const std::vector<StoredAttribute>& attributes,
	bool withValues);

// One JSON object and a newline:
// {"file": PATH, "attributes": [{"name": NAME, "type": TYPE, "value": ...}, ...],
//  "values": {NAME: VALUE, ...}}.
// String values lose one terminating NUL; where they are not valid UTF-8 or
// lack that NUL, "raw_hex" holds all their bytes. 4-byte LONG and TIME
// values are numbers; any other value is given by "raw_hex" alone. A path,
// name or type that is not valid UTF-8 gets "file_hex", "name_hex" or
// "type_hex" beside it. "values" maps each name to the value of its first
// attribute (null where only "raw_hex" gives it).
std::string JsonListing(std::string_view path, const std::vector<StoredAttribute>& attributes);
