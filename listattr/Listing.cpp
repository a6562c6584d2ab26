#include "listattr/Listing.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <set>

#include "text/Escaping.h"
#include "text/Utf8.h"
#include "kits/DateText.h"

// The column widths of the text forms: the type word is left-aligned, the
// size right-aligned, and the name follows after two spaces.
constexpr int kTypeWidth = 10;
constexpr int kSizeWidth = 6;


static std::string_view
Bytes(const BString& string)
{
	return {string.String(), static_cast<size_t>(string.Length())};
}


static std::string
TypeLetters(type_code type)
{
	return {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
		static_cast<char>(type >> 8), static_cast<char>(type)};
}


static bool
IsString(type_code type)
{
	return type == B_STRING_TYPE || type == B_MIME_STRING_TYPE;
}


// The signed 32-bit little-endian number of a 4-byte LONG or TIME value.
static bool
Int32Value(const StoredAttribute& attribute, int32_t& number)
{
	if ((attribute.type != B_INT32_TYPE && attribute.type != B_TIME_TYPE)
		|| attribute.value.Length() != 4) {
		return false;
	}
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(attribute.value.String());
	uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
		| static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
	number = static_cast<int32_t>(bits);
	return true;
}


// A string value without its terminating NUL; terminated says whether it
// had one.
static std::string_view
StringText(const StoredAttribute& attribute, bool& terminated)
{
	std::string_view bytes = Bytes(attribute.value);
	terminated = !bytes.empty() && bytes.back() == '\0';
	if (terminated)
		bytes.remove_suffix(1);
	return bytes;
}


std::string
TypeWord(type_code type)
{
	switch (type) {
		case B_STRING_TYPE: return "Text";
		case B_MIME_STRING_TYPE: return "MIME str";
		case B_INT32_TYPE: return "Int-32";
		case B_TIME_TYPE: return "Time";
	}
	// Built by appending: g++ 12 at -O3 reports a false -Wrestrict for
	// "'" + std::string + "'".
	std::string word(1, '\'');
	word.append(EscapedText(TypeLetters(type)));
	word.push_back('\'');
	return word;
}


// The strings are built by appending, each in its own variable: g++ 12 at
// -O3 reports a false -Wrestrict for "\"" + std::string + "\"", and for
// assigning a literal to a string that another branch appends to.
std::string
ValueText(const StoredAttribute& attribute)
{
	if (IsString(attribute.type)) {
		bool terminated;
		std::string quoted(1, '"');
		quoted.append(EscapedText(StringText(attribute, terminated)));
		quoted.push_back('"');
		return quoted;
	}
	int32_t number;
	if (!Int32Value(attribute, number)) {
		std::string hex("0x");
		hex.append(HexBytes(Bytes(attribute.value)));
		return hex;
	}
	std::string text = std::to_string(number);
	if (attribute.type == B_TIME_TYPE) {
		text.append(" (");
		text.append(DateText(static_cast<time_t>(number)).String());
		text.push_back(')');
	}
	return text;
}


// The first attribute named name, or null.
static const StoredAttribute*
FindAttribute(const std::vector<StoredAttribute>& attributes, const std::string& name)
{
	for (const StoredAttribute& attribute : attributes) {
		if (Bytes(attribute.name) == name)
			return &attribute;
	}
	return nullptr;
}


bool
ValueLines(const std::vector<StoredAttribute>& attributes,
	const std::vector<std::string>& names, bool escaped, std::string& lines,
	std::string& missing)
{
	lines.clear();
	for (const std::string& name : names) {
		const StoredAttribute* attribute = FindAttribute(attributes, name);
		if (attribute == nullptr) {
			lines.clear();
			missing = name;
			return false;
		}
		int32_t number;
		if (IsString(attribute->type)) {
			bool terminated;
			std::string_view text = StringText(*attribute, terminated);
			if (escaped)
				lines.append(EscapedText(text));
			else
				lines.append(text);
		} else if (Int32Value(*attribute, number)) {
			lines.append(std::to_string(number));
		} else {
			lines.append("0x");
			lines.append(HexBytes(Bytes(attribute->value)));
		}
		lines.push_back('\n');
	}
	return true;
}


static std::string
Padded(std::string text, size_t width)
{
	if (text.size() < width)
		text.append(width - text.size(), ' ');
	return text;
}


std::string
TextListing(std::string_view path, const std::vector<StoredAttribute>& attributes,
	bool withValues)
{
	std::vector<std::string> names;
	size_t nameWidth = 0;
	for (const StoredAttribute& attribute : attributes) {
		names.push_back(EscapedText(Bytes(attribute.name)));
		nameWidth = std::max(nameWidth, names.back().size());
	}

	std::string text = "File: " + EscapedText(path) + "\n";
	for (size_t i = 0; i < attributes.size(); i++) {
		char size[32];
		snprintf(size, sizeof(size), "%*lld", kSizeWidth,
			static_cast<long long>(attributes[i].value.Length()));
		text += Padded(TypeWord(attributes[i].type), kTypeWidth) + size + "  ";
		if (withValues)
			text += Padded(names[i], nameWidth) + "  " + ValueText(attributes[i]);
		else
			text += names[i];
		text += "\n";
	}
	return text;
}


// ", "KEY": JSON string of bytes" and, when bytes are not valid UTF-8,
// ", "KEY_hex": their hex"; without the leading comma for the first key.
static void
AppendTextMember(std::string& json, const char* key, std::string_view bytes, bool first = false)
{
	if (!first)
		json += ", ";
	json += std::string("\"") + key + "\": " + JsonString(bytes);
	if (!IsValidUtf8(bytes))
		json += std::string(", \"") + key + "_hex\": \"" + HexBytes(bytes) + "\"";
}


// The decoded value as JSON: a string, a number, or null for a value that
// only "raw_hex" gives; exact says whether it holds all the bytes.
static std::string
JsonValue(const StoredAttribute& attribute, bool& exact)
{
	int32_t number;
	exact = false;
	if (IsString(attribute.type)) {
		bool terminated;
		std::string_view text = StringText(attribute, terminated);
		exact = terminated && IsValidUtf8(text);
		return JsonString(text);
	}
	if (Int32Value(attribute, number)) {
		exact = true;
		return std::to_string(number);
	}
	return "null";
}


static std::string
JsonAttribute(const StoredAttribute& attribute)
{
	std::string json = "{";
	AppendTextMember(json, "name", Bytes(attribute.name), true);
	AppendTextMember(json, "type", TypeLetters(attribute.type));
	bool exact;
	std::string value = JsonValue(attribute, exact);
	if (value != "null")
		json += ", \"value\": " + value;
	if (!exact)
		json += ", \"raw_hex\": \"" + HexBytes(Bytes(attribute.value)) + "\"";
	return json + "}";
}


std::string
JsonListing(std::string_view path, const std::vector<StoredAttribute>& attributes)
{
	std::string json = "{";
	AppendTextMember(json, "file", path, true);
	json += ", \"attributes\": [";
	for (size_t i = 0; i < attributes.size(); i++) {
		if (i > 0)
			json += ", ";
		json += JsonAttribute(attributes[i]);
	}
	// The values again, by name, for "jq '.values["MAIL:from"]'": the first
	// attribute of a name wins, also where names differ only in bytes that
	// the JSON form replaces.
	json += "], \"values\": {";
	std::set<std::string> keys;
	for (const StoredAttribute& attribute : attributes) {
		std::string key = JsonString(Bytes(attribute.name));
		if (!keys.insert(key).second)
			continue;
		bool exact;
		if (keys.size() > 1)
			json.append(", ");
		json.append(key);
		json.append(": ");
		json.append(JsonValue(attribute, exact));
	}
	return json + "}}\n";
}
