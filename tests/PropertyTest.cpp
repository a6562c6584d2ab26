// Converts many seeded random mailboxes and checks that nothing is lost,
// reordered or invented: the saved files, in the order of their separators
// and with CR LF turned back into LF, give back the input from its first line
// of text on, less only the documented trims (trailing control bytes of a
// line, trailing blank lines of a message, and one final line end added).
// There is one file per separator, and one more for text before the first
// separator unless it is blank; each file's MAIL:header_length covers its
// lines up to the first empty one.
//
// The generator (tests/MailboxGenerator.h) knows which lines it made
// separators; each separator holds the number of its message, so a file
// tells which message it is.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kits/Attributes.h"
#include "tests/MailboxGenerator.h"
#include "tests/ReferenceLines.h"
#include "tests/TestSupport.h"

namespace {

constexpr int kMailboxCount = 150;

struct ExpectedMessage {
	std::string text;  // lines ended by LF
	size_t headerLength;  // in the saved CR LF form
};


// What the input from separatorStart to end must become.
ExpectedMessage
Expected(const std::string& input, size_t start, size_t end)
{
	std::vector<std::string> lines = Lines(input.substr(start, end - start));
	while (lines.size() > 1 && lines.back().empty())
		lines.pop_back();
	ExpectedMessage message{"", 0};
	bool headerDone = false;
	for (const std::string& line : lines) {
		message.text += line + "\n";
		if (!headerDone)
			message.headerLength += line.size() + 2;
		headerDone = headerDone || line.empty();
	}
	return message;
}


std::string
WithLf(const std::string& text)
{
	std::string result;
	for (size_t i = 0; i < text.size(); i++) {
		if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
			result += text[i];
	}
	return result;
}


int64_t
Int32Attribute(const std::vector<StoredAttribute>& attributes, const char* name)
{
	for (const StoredAttribute& attribute : attributes) {
		if (attribute.name == name && attribute.value.Length() == 4) {
			const unsigned char* bytes
				= reinterpret_cast<const unsigned char*>(attribute.value.String());
			return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16
				| static_cast<uint32_t>(bytes[3]) << 24);
		}
	}
	return -1;
}


// The message number a saved file's separator holds, or -1 when the file
// does not start with a separator the generator makes.
int
MessageNumber(const std::string& file)
{
	size_t digits;
	if (file.rfind("Article ", 0) == 0)
		digits = 8;
	else if (file.rfind("From user", 0) == 0)
		digits = 9;
	else if (file.rfind("From  user", 0) == 0)
		digits = 10;
	else
		return -1;
	size_t end = file.find_first_not_of("0123456789", digits);
	if (end == digits || end == std::string::npos || end > 30)
		return -1;
	const char* rest = digits == 8 ? " of comp.test:" : "@example.com ";
	if (file.compare(end, strlen(rest), rest) != 0)
		return -1;
	return std::stoi(file.substr(digits, end - digits));
}


// The offset of the first line of input[0, end) that holds, once trimmed, a
// byte other than space, tab and CR; end when there is none.
size_t
FirstTextLine(const std::string& input, size_t end)
{
	size_t start = 0;
	for (const std::string& line : TrimmedLines(input.substr(0, end))) {
		if (line.find_first_not_of(" \t\r") != std::string::npos)
			return start;
		start += input.find('\n', start) - start + 1;
	}
	return end;
}

}  // namespace


TEST(PropertyTest, NoByteIsLostReorderedOrInvented)
{
	for (int seed = 1; seed <= kMailboxCount; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		MailboxGenerator generator(static_cast<uint64_t>(seed));
		std::vector<size_t> starts;
		std::string input = generator.Mailbox(starts);

		// Text before the first separator is a message of its own.
		size_t firstSeparator = starts.empty() ? input.size() : starts[0];
		size_t textStart = FirstTextLine(input, firstSeparator);
		bool prelude = textStart < firstSeparator;
		if (prelude)
			starts.insert(starts.begin(), textStart);

		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", input);
		// The generator's separators are those of the strict test; a first
		// line that only the lenient grammar takes would make a run lenient.
		RunResult result = RunParcelor({"--strict", "in.mbox", "out"}, directory.Path());
		ASSERT_EQ(result.exitCode, 0);
		// Near misses such as "From x Fri Mar  8 09:41 2002" are envelopes
		// to --lenient, which one hint line at the end points to.
		// An input without a message says so instead.
		if (starts.empty()) {
			ASSERT_EQ(result.standardError, "warning: no message found in \"in.mbox\"\n");
		} else if (!result.standardError.empty()) {
			ASSERT_EQ(result.standardError.rfind("hint: ", 0), 0u) << result.standardError;
			ASSERT_EQ(result.standardError.find('\n'), result.standardError.size() - 1);
		}
		ASSERT_NE(result.standardOutput.find("  Did " + std::to_string(starts.size())
			+ " messages.\n"), std::string::npos);

		std::map<std::string, std::string> tree = ReadTree(directory / "out");
		ASSERT_EQ(tree.size(), starts.size());
		std::vector<std::string> byNumber(starts.size());
		std::vector<std::string> names(starts.size());
		for (const auto& [name, content] : tree) {
			// Files by separator number; the text before the first one first.
			int number = MessageNumber(content);
			ASSERT_TRUE(number >= 0 || prelude) << name;
			number += prelude ? 1 : 0;
			ASSERT_TRUE(number >= 0 && number < static_cast<int>(starts.size())) << name;
			ASSERT_TRUE(byNumber[static_cast<size_t>(number)].empty()) << name;
			byNumber[static_cast<size_t>(number)] = content;
			names[static_cast<size_t>(number)] = name;
		}

		std::string given;
		std::string expected;
		for (size_t number = 0; number < starts.size(); number++) {
			size_t end = number + 1 < starts.size() ? starts[number + 1] : input.size();
			ExpectedMessage message = Expected(input, starts[number], end);
			std::string saved = WithLf(byNumber[number]);
			EXPECT_TRUE(saved == message.text) << "message " << number << ", \""
				<< names[number] << "\": " << saved.size() << " bytes instead of "
				<< message.text.size();
			expected += message.text;
			given += saved;

			std::string path = directory / ("out/" + names[number]);
			std::vector<StoredAttribute> attributes;
			ASSERT_EQ(ReadAttributes(path.c_str(), attributes), B_OK);
			int64_t headerLength = Int32Attribute(attributes, "MAIL:header_length");
			int64_t contentLength = Int32Attribute(attributes, "MAIL:content_length");
			EXPECT_EQ(headerLength, static_cast<int64_t>(message.headerLength))
				<< names[number];
			EXPECT_EQ(headerLength + contentLength,
				static_cast<int64_t>(byNumber[number].size())) << names[number];
		}
		std::string fromFirstText = starts.empty() ? std::string() : input.substr(starts[0]);
		// Compared whole, not shown: the text may run to megabytes.
		EXPECT_TRUE(given == expected) << "the files differ from the input";
		EXPECT_LE(given.size(), fromFirstText.size() + 1);
	}
}
