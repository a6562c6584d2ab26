#include "mail/EncodedWords.h"

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

#include "mail/CharsetLabels.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

namespace {

// One encoded word: where it stands in the value and its three parts.
struct EncodedWord {
	int64_t start;
	int64_t end;
	// The charset without its "*language" suffix.
	std::string charset;
	char encoding;  // 'B' or 'Q'
	int64_t textStart;
	int64_t textEnd;
};

}  // namespace


// The end of the token that starts at from: the first "?" or white space.
static int64_t
TokenEnd(const char* bytes, int64_t length, int64_t from)
{
	while (from < length && bytes[from] != '?' && !IsWhiteSpace(bytes[from]))
		from++;
	return from;
}


// Reads the encoded word that starts with "=?" at start, if there is one.
static bool
ReadEncodedWord(const char* bytes, int64_t length, int64_t start, EncodedWord& word)
{
	int64_t charsetStart = start + 2;
	int64_t charsetEnd = TokenEnd(bytes, length, charsetStart);
	if (charsetEnd == charsetStart || charsetEnd + 2 >= length || bytes[charsetEnd] != '?')
		return false;
	char encoding = ToUpperCase(bytes[charsetEnd + 1]);
	if ((encoding != 'B' && encoding != 'Q') || bytes[charsetEnd + 2] != '?')
		return false;
	int64_t textStart = charsetEnd + 3;
	int64_t textEnd = TokenEnd(bytes, length, textStart);
	if (textEnd + 1 >= length || bytes[textEnd] != '?' || bytes[textEnd + 1] != '=')
		return false;

	std::string charset(bytes + charsetStart, static_cast<size_t>(charsetEnd - charsetStart));
	size_t star = charset.find('*');
	if (star != std::string::npos)
		charset.resize(star);
	word = {start, textEnd + 2, charset, encoding, textStart, textEnd};
	return true;
}


static std::vector<EncodedWord>
FindEncodedWords(const BString& value)
{
	std::vector<EncodedWord> words;
	const char* bytes = value.String();
	int64_t length = value.Length();
	int64_t cursor = 0;
	while (cursor + 1 < length) {
		EncodedWord word;
		if (bytes[cursor] == '=' && bytes[cursor + 1] == '?'
			&& ReadEncodedWord(bytes, length, cursor, word)) {
			cursor = word.end;
			words.push_back(std::move(word));
		} else
			cursor++;
	}
	return words;
}


// Q: "_" is a space, "=" and two hex digits a byte, any other byte itself.
static bool
AppendQDecoded(const char* text, int64_t length, std::string& bytes)
{
	for (int64_t i = 0; i < length; i++) {
		if (text[i] == '_')
			bytes += ' ';
		else if (text[i] != '=')
			bytes += text[i];
		else {
			int high = i + 2 < length ? HexDigitValue(text[i + 1]) : -1;
			int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
			if (low < 0)
				return false;
			bytes += static_cast<char>(high * 16 + low);
			i += 2;
		}
	}
	return true;
}


static int
Base64DigitValue(char byte)
{
	if (IsUpperCaseLetter(byte))
		return byte - 'A';
	if (IsLowerCaseLetter(byte))
		return byte - 'a' + 26;
	if (IsDigit(byte))
		return byte - '0' + 52;
	if (byte == '+')
		return 62;
	if (byte == '/')
		return 63;
	return -1;
}


// B: base64, with its "=" padding at the end only and not required.
static bool
AppendBDecoded(const char* text, int64_t length, std::string& bytes)
{
	int64_t digits = length;
	while (digits > 0 && length - digits < 2 && text[digits - 1] == '=')
		digits--;
	if (digits % 4 == 1)
		return false;
	unsigned bits = 0;
	int bitCount = 0;
	for (int64_t i = 0; i < digits; i++) {
		int digit = Base64DigitValue(text[i]);
		if (digit < 0)
			return false;
		bits = (bits << 6) | static_cast<unsigned>(digit);
		bitCount += 6;
		if (bitCount >= 8) {
			bitCount -= 8;
			bytes += static_cast<char>((bits >> bitCount) & 0xFF);
		}
	}
	return true;
}


// Only names of this form reach iconv, which would also take suffixes such
// as "//IGNORE" or a path to a conversion module.
static bool
IsCharsetName(const std::string& charset)
{
	if (charset.empty())
		return false;
	for (char byte : charset) {
		if (!IsLetter(byte) && !IsDigit(byte) && byte != '.' && byte != '_' && byte != ':' && byte != '+'
			&& byte != '-')
			return false;
	}
	return true;
}


// True when UTF-8 text holds a C0 control, DEL or a C1 control (U+0080 to
// U+009F, written C2 80 to C2 9F).
static bool
HoldsControlCharacter(const std::string& text)
{
	for (size_t i = 0; i < text.size(); i++) {
		if (IsAsciiControl(text[i]) || IsC1Control(text.data() + i, text.size() - i))
			return true;
	}
	return false;
}


// Runs iconv over all of input, and finishes its shift state; false when a
// byte sequence is invalid or a character is cut off at the end.
static bool
ConvertWithIconv(iconv_t conversion, std::string& input, std::string& output)
{
	char* in = input.data();
	size_t inLeft = input.size();
	output.resize(input.size() * 3 + 16);
	size_t used = 0;
	for (bool finishing = false;;) {
		char* out = output.data() + used;
		size_t outLeft = output.size() - used;
		size_t result = finishing ? iconv(conversion, nullptr, nullptr, &out, &outLeft)
			: iconv(conversion, &in, &inLeft, &out, &outLeft);
		used = output.size() - outLeft;
		if (result == static_cast<size_t>(-1)) {
			if (errno != E2BIG)
				return false;
			output.resize(output.size() * 2);
			continue;
		}
		if (finishing)
			break;
		finishing = true;
	}
	output.resize(used);
	return true;
}


// The bytes in charset (a label of mail/CharsetLabels.h, or a name for
// iconv) as UTF-8 text; false when the charset is unknown, the bytes are
// invalid in it, or the text holds a control character.
static bool
ConvertToUtf8(const std::string& charset, std::string bytes, std::string& text)
{
	// A label of the mail readers' table names the encoding they read;
	// any other goes to iconv as written.
	const char* name = IconvNameOfLabel(charset);
	if (name == nullptr && !IsCharsetName(charset))
		return false;
	iconv_t conversion = iconv_open("UTF-8", name != nullptr ? name : charset.c_str());
	if (conversion == reinterpret_cast<iconv_t>(-1))
		return false;
	bool converted = ConvertWithIconv(conversion, bytes, text);
	iconv_close(conversion);
	return converted && !HoldsControlCharacter(text);
}


static bool
SameCharset(const std::string& one, const std::string& other)
{
	if (one.size() != other.size())
		return false;
	for (size_t i = 0; i < one.size(); i++) {
		if (ToUpperCase(one[i]) != ToUpperCase(other[i]))
			return false;
	}
	return true;
}


static bool
OnlyBlanks(const char* bytes, int64_t from, int64_t to)
{
	for (int64_t i = from; i < to; i++) {
		if (!IsBlank(bytes[i]))
			return false;
	}
	return true;
}


// The words first to last (one group) decoded into text; false when the
// group has to stay as written.
static bool
DecodeGroup(const BString& value, const std::vector<EncodedWord>& words, size_t first,
	size_t last, std::string& text)
{
	std::string bytes;
	for (size_t i = first; i <= last; i++) {
		const EncodedWord& word = words[i];
		const char* wordText = value.String() + word.textStart;
		int64_t length = word.textEnd - word.textStart;
		bool decoded = word.encoding == 'Q' ? AppendQDecoded(wordText, length, bytes)
			: AppendBDecoded(wordText, length, bytes);
		if (!decoded)
			return false;
	}
	return ConvertToUtf8(words[first].charset, std::move(bytes), text);
}


BString
DecodeEncodedWords(const BString& value)
{
	std::vector<EncodedWord> words = FindEncodedWords(value);
	if (words.empty())
		return value;

	const char* bytes = value.String();
	BString result;
	int64_t cursor = 0;
	bool previousDecoded = false;
	for (size_t first = 0; first < words.size();) {
		size_t last = first;
		while (last + 1 < words.size()
			&& OnlyBlanks(bytes, words[last].end, words[last + 1].start)
			&& SameCharset(words[last].charset, words[last + 1].charset))
			last++;
		std::string text;
		bool decoded = DecodeGroup(value, words, first, last, text);

		// The blanks between two decoded groups go; all else stays.
		int64_t start = words[first].start;
		if (!(previousDecoded && decoded && OnlyBlanks(bytes, cursor, start)))
			result.Append(bytes + cursor, start - cursor);
		if (decoded)
			result.Append(text.data(), static_cast<int64_t>(text.size()));
		else
			result.Append(bytes + start, words[last].end - start);
		cursor = words[last].end;
		previousDecoded = decoded;
		first = last + 1;
	}
	result.Append(bytes + cursor, value.Length() - cursor);
	return result;
}
