// Scans the header section of one stored message, then derives the display
// name, the date and the output file name from it, as saving a message does.
// The message is built from the input the way the driver stores one: lines
// cut at LF (and one CR before it), joined by CR LF, trailing empty lines
// dropped and one final CR LF. Checked beyond not crashing:
//  - the header length is that of the section up to and including the first
//    empty line, or the whole message when there is none;
//  - every kept value is a piece of that section as the scan reads it (each
//    line without its trailing control bytes, the CR LF before each
//    continuation line removed), holding no CR LF;
//  - the display name is the one the address lexer gives;
//  - the file-name form holds no control byte and starts with no "-" or ".";
//  - the output file name fits the file system's limit of one name.
// Then it decodes the values as saving does. An input may describe a longer
// one (tests/fuzz/FuzzInputs.h), so that values past the fixed buffers and
// fast paths of the code (256 bytes, 1 KB, 64 KB) come up.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/Address.h"
#include "mail/Headers.h"
#include "mail/NameForms.h"
#include "text/Ascii.h"
#include "kits/DateText.h"
#include "kits/ParseDate.h"
#include "tests/ReferenceLines.h"
#include "tests/WholeReads.h"
#include "tests/fuzz/FuzzInputs.h"


static std::string
StoredMessage(const uint8_t* data, size_t size)
{
	std::string message;
	for (const std::string& line :
		Lines(std::string(reinterpret_cast<const char*>(data), size))) {
		if (!message.empty())
			message += "\r\n";
		message += line;
	}
	return FinishMessage(message);
}


// The length of the header section of message, found line by line.
static size_t
ExpectedHeaderLength(const std::string& message)
{
	size_t start = 0;
	for (;;) {
		size_t end = message.find("\r\n", start);
		if (end == std::string::npos)
			return message.size();
		if (end == start)
			return end + 2;
		start = end + 2;
	}
}


// The section as the scan reads it: each line without its trailing control
// bytes, the CR LF before each continuation line removed, and the lines
// that add nothing to a field left out (one of control bytes only, or a
// continuation line of white space only).
static std::string
Unfolded(const std::string& section)
{
	std::string unfolded;
	size_t start = 0;
	while (start < section.size()) {
		size_t end = section.find("\r\n", start);
		if (end == std::string::npos)
			end = section.size();
		std::string line = Trimmed(section.substr(start, end - start));
		start = end + 2;
		if (line.empty())
			continue;
		if (IsWhiteSpace(line[0])) {
			bool allWhite = true;
			for (char byte : line)
				allWhite = allWhite && IsWhiteSpace(byte);
			if (!allWhite)
				unfolded += line;
		} else
			unfolded += "\r\n" + line;
	}
	return unfolded;
}


static bool
IsPieceOfUnfoldedSection(const std::string& unfolded, const BString& value)
{
	std::string text(value.String(), static_cast<size_t>(value.Length()));
	return text.find("\r\n") == std::string::npos
		&& unfolded.find(text) != std::string::npos;
}


static bool
IsSafeForm(const BString& form)
{
	if (!form.IsEmpty() && (form[0] == '-' || form[0] == '.'))
		return false;
	for (int64_t i = 0; i < form.Length(); i++) {
		unsigned char byte = static_cast<unsigned char>(form[i]);
		if (byte < 0x20 || byte == 0x7F || byte == '/')
			return false;
	}
	return true;
}


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	setenv("TZ", "UTC", 1);
	tzset();
	return 0;
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text = ReadFuzzInput(data, size, false).text;
	std::string stored = StoredMessage(reinterpret_cast<const uint8_t*>(text.data()), text.size());
	BString message(stored.data(), static_cast<int64_t>(stored.size()));
	BString values[kStandardHeaderCount];
	BString notes;  // the "Odd, line with no colon" notes
	int64_t headerLength = ExtractHeaders(message, values, &notes);

	size_t expectedLength = ExpectedHeaderLength(stored);
	if (headerLength != static_cast<int64_t>(expectedLength))
		abort();
	std::string unfolded = Unfolded(stored.substr(0, expectedLength));
	for (const BString& value : values) {
		if (!value.IsEmpty() && !IsPieceOfUnfoldedSection(unfolded, value))
			abort();
	}

	BString displayName = DisplayNameFromSender(values[kFromSlot]);
	if (!(displayName == DisplayNameByLexer(values[kFromSlot])))
		abort();
	BString form = FileNameForm(displayName);
	if (!IsSafeForm(form))
		abort();
	DecodeHeaderValues(values);
	time_t when = parsedate(values[kDateSlot].String(), -1);
	BString dateText = DateText(when == -1 ? 0 : when);
	// Numbers of any length: the name search has no last attempt.
	int attempt = static_cast<int>(size % 1000003) + 1;
	BString path = CandidatePath("out/", form, dateText, attempt);
	if (path.Length() - 4 > NAME_MAX || path.Length() - 4 < dateText.Length() + 3)
		abort();
	return 0;
}
