// The pure step: lines in, stored text out in final pieces, and the
// description of the message, with no file system involved.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mailfile/MessageAssembler.h"
#include "platform/Console.h"

namespace {

std::string
Bytes(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}

struct Assembled {
	std::vector<std::string> pieces;  // what each AddLine and Finish handed out
	std::string text;
	StoredMessage message;
	std::string notes;
};

Assembled
Assemble(const std::vector<std::string>& lines)
{
	Assembled result;
	BString notes;
	BString* before = Console::HoldNotes(&notes);
	MessageAssembler assembler;
	BString output;
	for (const std::string& text : lines) {
		BString line(text.data(), static_cast<int64_t>(text.size()));
		assembler.AddLine(line, output);
		EXPECT_TRUE(line.IsEmpty());
		result.pieces.push_back(Bytes(output));
		output.MakeEmpty();
	}
	assembler.Finish(output, result.message);
	result.pieces.push_back(Bytes(output));
	Console::HoldNotes(before);
	for (const std::string& piece : result.pieces)
		result.text += piece;
	result.notes = Bytes(notes);
	EXPECT_EQ(result.message.size, static_cast<int64_t>(result.text.size()));
	EXPECT_EQ(result.message.headerLength + result.message.contentLength,
		result.message.size);
	return result;
}

}  // namespace


TEST(MessageAssemblerTest, TextEndsInOneLineEndWithoutTrailingEmptyLines)
{
	struct TextCase {
		const char* name;
		std::vector<std::string> lines;
		std::string text;
		int64_t headerLength;
	} const cases[] = {
		{"header and body", {"From a", "Subject: x", "", "body", "", ""},
			"From a\r\nSubject: x\r\n\r\nbody\r\n", 22},
		{"no empty line", {"From a", "Subject: x"}, "From a\r\nSubject: x\r\n", 20},
		{"only trailing empty lines", {"From a", "Subject: x", "", ""},
			"From a\r\nSubject: x\r\n", 20},
		{"empty lines inside the body stay", {"From a", "", "one", "", "", "two", ""},
			"From a\r\n\r\none\r\n\r\n\r\ntwo\r\n", 10},
		{"a bare CR is a byte of its line", {"From a", "x\ry", "", "b\rc"},
			"From a\r\nx\ry\r\n\r\nb\rc\r\n", 15},
		{"nothing but empty lines", {"", ""}, "\r\n", 2},
	};
	for (const TextCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		Assembled result = Assemble(testCase.lines);
		EXPECT_EQ(result.text, testCase.text);
		EXPECT_EQ(result.message.headerLength, testCase.headerLength);
	}
}


TEST(MessageAssemblerTest, PiecesAreHandedOutAsSoonAsTheyAreFinal)
{
	Assembled result = Assemble({"From a", "", "", "body", "", "end", "", ""});
	// Empty lines wait for the line of text after them; trailing ones go.
	EXPECT_EQ(result.pieces, (std::vector<std::string>{"From a\r\n", "", "",
		"\r\n\r\nbody\r\n", "", "\r\nend\r\n", "", "", ""}));
}


TEST(MessageAssemblerTest, ALongLineIsMovedNotCopied)
{
	BString notes;  // the lines have no colon
	BString* before = Console::HoldNotes(&notes);
	MessageAssembler assembler;
	BString output;
	BString line(std::string(1 << 20, 'x').c_str());
	const char* bytes = line.String();
	assembler.AddLine(line, output);
	EXPECT_EQ(output.String(), bytes);
	EXPECT_EQ(output.Length(), (1 << 20) + 2);

	// After held empty lines, the line takes them in front, in place.
	BString empty;
	assembler.AddLine(empty, output);
	BString second(std::string(1 << 20, 'y').c_str());
	BString rest;
	assembler.AddLine(second, rest);
	EXPECT_EQ(Bytes(rest), "\r\n" + std::string(1 << 20, 'y') + "\r\n");
	Console::HoldNotes(before);
}


TEST(MessageAssemblerTest, DescribesTheMessage)
{
	Assembled result = Assemble({"From jane@example.com Fri Mar  8 09:41:07 2002",
		"From: =?ISO-8859-1?Q?Ren=E9?= Roe <rene@example.com>", "To: john@example.com,",
		" ann@example.com", "Subject: Lunch", "Date: Fri, 08 Mar 2002 09:41:07 +0000",
		"X-Priority: 1", "Priority: 3", "X-Mailer no colon", "", "Body."});
	const StoredMessage& message = result.message;
	EXPECT_EQ(Bytes(message.headers[kToSlot]), "john@example.com, ann@example.com");
	EXPECT_EQ(Bytes(message.displayName), "Ren\xc3\xa9 Roe");
	EXPECT_EQ(Bytes(message.fileNameForm), "Ren\xc3\xa9 Roe");
	EXPECT_TRUE(message.dateKnown);
	EXPECT_EQ(message.when, 1015580467);
	EXPECT_EQ(Bytes(message.dateText), "Fri Mar  8 09:41:07 2002");
	EXPECT_EQ(message.contentLength, 7);
	EXPECT_EQ(result.notes,
		"Odd, line with no colon in the header section: \"X-Mailer no colon\".\n");

	std::vector<std::string> names;
	for (const MailAttribute& entry : message.attributes) {
		EXPECT_EQ(entry.kind, MailAttribute::Kind::kWrite);
		names.push_back(entry.name);
	}
	EXPECT_EQ(names, (std::vector<std::string>{"BEOS:TYPE", "MAIL:when",
		"MAIL:header_length", "MAIL:content_length", "MAIL:from", "MAIL:name", "MAIL:to",
		"MAIL:subject", "MAIL:priority", "MAIL:priority", "MAIL:status"}));
	EXPECT_EQ(Bytes(message.attributes.back().value), std::string("Read", 5));
	EXPECT_EQ(Bytes(message.attributes[3].value), std::string("\x07\0\0\0", 4));
}


TEST(MessageAssemblerTest, ADateBeyondThirtyTwoBitsBecomesAWarning)
{
	Assembled result = Assemble({"From a", "Date: Mon, 1 Jan 2100 00:00:00 +0000", "", "x"});
	const std::vector<MailAttribute>& attributes = result.message.attributes;
	ASSERT_GE(attributes.size(), 3u);
	EXPECT_EQ(attributes[1].kind, MailAttribute::Kind::kDateOutOfRange);
	EXPECT_STREQ(attributes[2].name, "MAIL:when");
	EXPECT_EQ(Bytes(attributes[2].value), std::string(4, '\0'));
	EXPECT_TRUE(result.message.dateKnown);
	EXPECT_EQ(Bytes(result.message.dateText), "Fri Jan  1 00:00:00 2100");
}
