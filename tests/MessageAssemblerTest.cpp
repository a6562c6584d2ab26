// The pure step: lines in, stored text out in final pieces, and the
// description of the message, with no file system involved.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "mail/MessageAssembler.h"
#include "kits/DateText.h"

namespace {

// Takes the length from the BString instead of looking for a terminating NUL, so text with NUL
// bytes inside it, and four-byte attribute values full of zeros, reach the comparisons whole.
std::string
Bytes(const BString& text)
{
	return std::string(text.String(), static_cast<size_t>(text.Length()));
}

// What one run of Assemble gave. There is one piece for each input line and one more for Finish,
// so the index of a piece is the index of the line that released it; text is all pieces joined.
struct Assembled {
	std::vector<std::string> pieces;  // what each AddLine and Finish handed out
	std::string text;
	StoredMessage message;
	std::string notes;
};

Assembled
Assemble(const std::vector<std::string>& lines, MessageStart start = MessageStart::kSeparator)
{
	Assembled result;
	BString notes;
	MessageAssembler assembler(start);
	assembler.SetNotes(&notes);
	BString output;
	for (const std::string& text : lines) {
		assembler.AddLine(text.data(), static_cast<int64_t>(text.size()), output);
		result.pieces.push_back(Bytes(output));
		output.MakeEmpty();
	}
	assembler.Finish(output, result.message);
	result.pieces.push_back(Bytes(output));
	for (const std::string& piece : result.pieces)
		result.text += piece;
	result.notes = Bytes(notes);
	EXPECT_EQ(result.message.size, static_cast<int64_t>(result.text.size()));
	EXPECT_EQ(result.message.headerLength + result.message.contentLength,
		result.message.size);
	return result;
}

// Every attribute as it is written: name, type and bytes, or the warning
// that takes its place.
std::vector<std::string>
WrittenAttributes(const StoredMessage& message)
{
	std::vector<std::string> written;
	for (const MailAttribute& entry : message.attributes) {
		written.push_back(std::string(entry.name) + " " + std::to_string(entry.type) + " "
			+ std::to_string(static_cast<int>(entry.kind)) + " "
			+ std::string(entry.value.String(), static_cast<size_t>(entry.value.Length())));
	}
	return written;
}


// Two ways of assembling one message describe it alike: the lengths, every
// header value and every attribute. The lengths add up to the text's size.
void
ExpectSameDescription(const StoredMessage& message, const StoredMessage& expected)
{
	EXPECT_EQ(message.size, expected.size);
	EXPECT_EQ(message.headerLength, expected.headerLength);
	EXPECT_EQ(message.contentLength, expected.contentLength);
	EXPECT_EQ(message.headerLength + message.contentLength, message.size);
	for (int slot = 0; slot < kStandardHeaderCount; slot++)
		EXPECT_EQ(Bytes(message.headers[slot]), Bytes(expected.headers[slot])) << slot;
	EXPECT_EQ(Bytes(message.displayName), Bytes(expected.displayName));
	EXPECT_EQ(message.when, expected.when);
	EXPECT_EQ(WrittenAttributes(message), WrittenAttributes(expected));
}

// The message assembled line by line from its stored text (lines ended by
// CR LF), the general way the quicker ones are held to.
Assembled
AssembleStoredText(const std::string& text)
{
	std::vector<std::string> lines;
	for (size_t start = 0; start < text.size();) {
		size_t end = text.find("\r\n", start);
		lines.push_back(text.substr(start, end - start));
		start = end + 2;
	}
	return Assemble(lines);
}

// Bytes with LF or CR LF line ends as the assembler stores them, with
// nothing undone: each line with CR LF.
std::string
WithCrLfLines(const std::string& bytes)
{
	std::string text;
	for (size_t i = 0; i < bytes.size(); i++) {
		if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
			continue;
		if (bytes[i] == '\n')
			text += '\r';
		text += bytes[i];
	}
	return text;
}

// Sets TZ for the life of the object, and puts the one before back.
class ScopedTimeZone {
public:
	explicit ScopedTimeZone(const char* zone)
	{
		// The pointer from getenv may no longer be good after setenv changes the same variable, so
		// the value is copied into a string first. fHadZone keeps an unset TZ apart from one set
		// to an empty text, which mean different things to the C library.
		const char* previous = getenv("TZ");
		fHadZone = previous != nullptr;
		if (fHadZone)
			fPrevious = previous;
		setenv("TZ", zone, 1);
		// The C library reads TZ into its own state, so a changed variable is followed by tzset
		// here and again in the destructor.
		tzset();
	}

	~ScopedTimeZone()
	{
		if (fHadZone)
			setenv("TZ", fPrevious.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
	}

private:
	bool fHadZone = false;
	std::string fPrevious;
};

// The value of the string attribute name, without its NUL; "(none)" when
// the list has none.
std::string
StringAttribute(const StoredMessage& message, const char* name)
{
	// The loop runs to the end of the list, so of two entries with the same name the later one is
	// returned. A matching value must hold at least its NUL, as the length is taken less one.
	std::string value = "(none)";
	for (const MailAttribute& entry : message.attributes) {
		if (strcmp(entry.name, name) == 0)
			value = std::string(entry.value.String(), static_cast<size_t>(entry.value.Length() - 1));
	}
	return value;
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


// A line keeps every byte but its line end (the LF and one CR before it, or
// the CR of a mailbox with CR line ends), however the bytes are cut: its
// trailing control bytes and spaces are text, in the file and in the
// lengths. The header scan reads the line without them, and only a line of
// nothing ends the header section or is dropped at the end.
TEST(MessageAssemblerTest, ALineKeepsEveryByteButItsLineEnd)
{
	struct Case {
		const char* name;
		std::string bytes;
		char lineEnd;
		std::string text;
		std::string subject;
	};
	const std::vector<Case> cases = {
		{"a trailing tab", "From a\nSubject: s\t\n\nbody\t\n", '\n',
			"From a\r\nSubject: s\t\r\n\r\nbody\t\r\n", "s"},
		{"trailing spaces", "From a\nSubject: s  \n\nbody  \n", '\n',
			"From a\r\nSubject: s  \r\n\r\nbody  \r\n", "s  "},
		{"a trailing NUL", std::string("From a\nSubject: s\0\n\nbody\0\n", 26), '\n',
			std::string("From a\r\nSubject: s\0\r\n\r\nbody\0\r\n", 30), "s"},
		{"a form feed, and a line of one", "From a\nSubject: s\f\n\nx\f\n\f\n", '\n',
			"From a\r\nSubject: s\f\r\n\r\nx\f\r\n\f\r\n", "s"},
		{"CR LF", "From a\r\nSubject: s\r\n\r\nbody\r\n", '\n',
			"From a\r\nSubject: s\r\n\r\nbody\r\n", "s"},
		{"a tab and a CR before CR LF", "From a\r\nSubject: s\t\r\r\n\r\nb\r\r\n", '\n',
			"From a\r\nSubject: s\t\r\r\n\r\nb\r\r\n", "s"},
		{"CR only", "From a\rSubject: s\t\r\rbody\t\r", '\r',
			"From a\r\nSubject: s\t\r\n\r\nbody\t\r\n", "s"},
		{"a tab-only continuation line", "From a\nSubject: s\n\t\nTo: b\n\nbody\n", '\n',
			"From a\r\nSubject: s\r\n\t\r\nTo: b\r\n\r\nbody\r\n", "s"},
		{"a line of spaces in the header", "From a\nSubject: s\n   \nTo: b\n\nbody\n", '\n',
			"From a\r\nSubject: s\r\n   \r\nTo: b\r\n\r\nbody\r\n", "s"},
		{"a line of a control byte in the header", "From a\nSubject: s\n\x01\nTo: b\n\nx\n",
			'\n', "From a\r\nSubject: s\r\n\x01\r\nTo: b\r\n\r\nx\r\n", "s"},
		{"a tab-only line at the end", "From a\nSubject: s\n\nbody\n\t\n\n\n", '\n',
			"From a\r\nSubject: s\r\n\r\nbody\r\n\t\r\n", "s"},
		{"a tab-only line and no body", "From a\nSubject: s\n\t\n\n", '\n',
			"From a\r\nSubject: s\r\n\t\r\n", "s"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		// The header section ends with the first empty line, or with the text.
		size_t emptyLine = test.text.find("\r\n\r\n");
		int64_t headerLength = static_cast<int64_t>(emptyLine == std::string::npos
			? test.text.size() : emptyLine + 4);
		for (size_t cut = 0; cut <= test.bytes.size(); cut++) {
			BString notes;
			MessageAssembler assembler(MessageStart::kSeparator, false, test.lineEnd);
			assembler.SetNotes(&notes);
			BString output;
			assembler.AddText(test.bytes.data(), static_cast<int64_t>(cut), output);
			assembler.AddText(test.bytes.data() + cut,
				static_cast<int64_t>(test.bytes.size() - cut), output);
			StoredMessage message;
			assembler.Finish(output, message);
			ASSERT_EQ(Bytes(output), test.text) << "cut at " << cut;
			EXPECT_EQ(message.size, static_cast<int64_t>(test.text.size()));
			EXPECT_EQ(message.headerLength, headerLength);
			EXPECT_EQ(message.contentLength, message.size - headerLength);
			EXPECT_EQ(Bytes(message.headers[kSubjectSlot]), test.subject);
			// No note for a line that is empty once trimmed.
			EXPECT_EQ(Bytes(notes), "Odd, line with no colon in the header section: \"From a\".\n");
			if (test.text.find("To: b") != std::string::npos) {
				EXPECT_EQ(Bytes(message.headers[kToSlot]), "b");
			}
		}
	}
}


// With the quoting of mboxrd writers undone, a body line of one or more ">"
// before "From " loses one ">", however the bytes are cut, a line handed on
// in spans too; a line of the header section, and every other line, stays.
TEST(MessageAssemblerTest, MboxrdQuotingLosesOneQuoteOfABodyLine)
{
	const std::string longTail(1536 * 1024, 'x');
	struct Case {
		const char* name;
		std::string bytes;
		std::string text;
	} const cases[] = {
		{"one and two quotes", "From a\nX: >From b\n\n>From c\n>>From d\n>>>From e\r\n",
			"From a\r\nX: >From b\r\n\r\nFrom c\r\n>From d\r\n>>From e\r\n"},
		{"other lines stay", "From a\n\nFrom b\n> From c\n>From\n>from d\nx>From e\n",
			"From a\r\n\r\nFrom b\r\n> From c\r\n>From\r\n>from d\r\nx>From e\r\n"},
		{"in the header section", "From a\n>From b\n\t>From c\n\nbody\n",
			"From a\r\n>From b\r\n\t>From c\r\n\r\nbody\r\n"},
		{"after empty lines", "From a\n\nx\n\n\n>From c\n",
			"From a\r\n\r\nx\r\n\r\n\r\nFrom c\r\n"},
		{"a long line", "From a\n\n>>From " + longTail + "\n>From y\n",
			"From a\r\n\r\n>From " + longTail + "\r\nFrom y\r\n"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		Assembled byLines = AssembleStoredText(test.text);
		const size_t step = test.bytes.size() > 4096 ? 65536 : 1;
		for (size_t cut = 0; cut <= test.bytes.size(); cut += step) {
			MessageAssembler assembler(MessageStart::kSeparator);
			assembler.UnquoteFromLines(true);
			BString output;
			assembler.AddText(test.bytes.data(), static_cast<int64_t>(cut), output);
			assembler.AddText(test.bytes.data() + cut,
				static_cast<int64_t>(test.bytes.size() - cut), output);
			StoredMessage message;
			assembler.Finish(output, message);
			ASSERT_EQ(Bytes(output), test.text) << "cut at " << cut;
			ExpectSameDescription(message, byLines.message);
		}
		// Without it, the text is kept as it is.
		MessageAssembler assembler(MessageStart::kSeparator);
		BString output;
		assembler.AddText(test.bytes.data(), static_cast<int64_t>(test.bytes.size()), output);
		StoredMessage message;
		assembler.Finish(output, message);
		EXPECT_TRUE(Bytes(output) == WithCrLfLines(test.bytes));
	}
}


// Eight lines and Finish make nine pieces. The two empty lines after "From a" give nothing until
// "body" arrives, whose piece starts with both of their line ends. The two after "end" never come
// out, not even from Finish. The empty line that ends the headers is held like any other.
TEST(MessageAssemblerTest, PiecesAreHandedOutAsSoonAsTheyAreFinal)
{
	Assembled result = Assemble({"From a", "", "", "body", "", "end", "", ""});
	// Empty lines wait for the line of text after them; trailing ones go.
	EXPECT_EQ(result.pieces, (std::vector<std::string>{"From a\r\n", "", "",
		"\r\n\r\nbody\r\n", "", "\r\nend\r\n", "", "", ""}));
}


// Bytes as read, cut into pieces anywhere, give the text that their lines
// give, trimmed: whatever the line end, the cut and the last line's end.
TEST(MessageAssemblerTest, BytesAsReadInAnyPiecesGiveTheTextOfTheirLines)
{
	struct Case {
		const char* name;
		std::string bytes;
		char lineEnd;
		std::vector<std::string> lines;
	};
	const std::vector<Case> cases = {
		{"LF", "From a\nSubject: x\n\nbody\n\n", '\n', {"From a", "Subject: x", "", "body", ""}},
		{"CR LF and tabs", "From a\r\nTo: b\t\r\n\r\nbody \x01\r\n", '\n',
			{"From a", "To: b\t", "", "body \x01"}},
		{"CR", "From a\rX: 1\n\r\rbody\r", '\r', {"From a", "X: 1\n", "", "body"}},
		{"no last line end", "From a\n\nlast", '\n', {"From a", "", "last"}},
		{"NUL bytes", std::string("From a\n\nx\0y\n", 12), '\n',
			{"From a", "", std::string("x\0y", 3)}},
		{"no colon", "From a\nodd line\n", '\n', {"From a", "odd line"}},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		Assembled byLines = Assemble(test.lines);
		for (size_t cut = 0; cut <= test.bytes.size(); cut++) {
			BString notes;
			MessageAssembler assembler(MessageStart::kSeparator, false, test.lineEnd);
			assembler.SetNotes(&notes);
			BString output;
			assembler.AddText(test.bytes.data(), static_cast<int64_t>(cut), output);
			assembler.AddText(test.bytes.data() + cut,
				static_cast<int64_t>(test.bytes.size() - cut), output);
			StoredMessage message;
			assembler.Finish(output, message);
			EXPECT_EQ(Bytes(output), byLines.text) << "cut at " << cut;
			ExpectSameDescription(message, byLines.message);
			EXPECT_EQ(Bytes(notes), byLines.notes);
		}
	}
}


// The body's lines take a quicker way than the header section's: bytes cut
// into three pieces at any two points give what their lines give one by
// one, whatever falls at the cuts (a CR LF, trailing tabs and NULs, held
// empty lines, a continuation line, the empty line that ends the headers),
// the lengths and attributes too.
TEST(MessageAssemblerTest, BodyLinesCutAnywhereGiveTheTextOfTheirLines)
{
	struct Case {
		const char* name;
		std::string bytes;
		char lineEnd;
		std::vector<std::string> lines;
	};
	std::vector<Case> cases = {
		{"CR LF, tabs and NULs", std::string("From a\r\nTo: b,\r\n\tc\t\r\n\r\n"
			"x\t\0\r\n\t\r\n\0\n y \r\n", 35), '\n',
			{"From a", "To: b,", "\tc\t", "", std::string("x\t\0", 3), "\t",
				std::string("\0", 1), " y"}},
		{"empty lines held across pieces", "From a\n\n\n\none\n\n\ntwo\n\n\n", '\n',
			{"From a", "", "", "", "one", "", "", "two", "", ""}},
		{"CR line ends", "From a\rX: 1\r\n\r\rb\n\r\r\rc\r\r", '\r',
			{"From a", "X: 1", "\n", "", "b\n", "", "", "c", ""}},
		{"a bare CR and no last line end", "From a\n\nx\ry\n\nlast\x01", '\n',
			{"From a", "", "x\ry", "", "last\x01"}},
		{"a body line like a header", "From a\nSubject: s\n\nSubject: t\n To: u\n", '\n',
			{"From a", "Subject: s", "", "Subject: t", " To: u"}},
	};
	// Lines of every length from 0 to 40 bytes, some with trailing control
	// bytes, and runs of short and empty ones: each length falls at every
	// place of a block the copy reads at once.
	for (char lineEnd : {'\n', '\r'}) {
		Case many{lineEnd == '\n' ? "lines of every length" : "lines of every length, CR",
			"From a\nX: 1\n\n", lineEnd, {"From a", "X: 1", ""}};
		if (lineEnd == '\r')
			many.bytes = "From a\rX: 1\r\r";
		for (int length = 0; length <= 40; length++) {
			std::string line(static_cast<size_t>(length), static_cast<char>('a' + length % 26));
			if (length % 3 == 0)
				line += std::string("\t\0", 2);
			many.lines.push_back(line);
			many.lines.push_back("b");
			// A CR before the LF is the line end's.
			if (length % 2 == 1 && lineEnd == '\n')
				line += "\r";
			many.bytes += line + lineEnd + "b" + lineEnd;
		}
		many.lines.push_back("end");
		many.bytes += std::string("end") + lineEnd;
		cases.push_back(many);
	}
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		Assembled byLines = Assemble(test.lines);
		const size_t length = test.bytes.size();
		// Long inputs are cut at fewer second points.
		const size_t step = length > 200 ? 7 : 1;
		for (size_t first = 0; first <= length; first++) {
			for (size_t second = first; second <= length; second += step) {
				MessageAssembler assembler(MessageStart::kSeparator, false, test.lineEnd);
				BString output;
				const char* bytes = test.bytes.data();
				assembler.AddText(bytes, static_cast<int64_t>(first), output);
				assembler.AddText(bytes + first, static_cast<int64_t>(second - first), output);
				assembler.AddText(bytes + second, static_cast<int64_t>(length - second), output);
				EXPECT_EQ(assembler.Size(), output.Length());
				StoredMessage message;
				assembler.Finish(output, message);
				ASSERT_EQ(Bytes(output), byLines.text) << "cut at " << first << ", " << second;
				ExpectSameDescription(message, byLines.message);
			}
		}
	}
}


// A body line longer than 1 MB that comes in pieces streams: it keeps every
// byte but its line end, as any line does, its trailing control bytes too,
// wherever the pieces cut it (between the CR and the LF of a line end, or
// between two CRs), as when the line comes whole.
TEST(MessageAssemblerTest, LongBodyLinesStreamWithTheTextOfShortOnes)
{
	const std::string longLine = std::string(1536 * 1024, 'x');
	const std::string controls = std::string(1024 * 1024, '\t');
	const std::string moreControls = std::string(1536 * 1024, '\x01');
	const std::string fewControls = std::string(512 * 1024, '\t');
	struct Case {
		const char* name;
		std::string bytes;
		std::string text;
	} const cases[] = {
		{"long line", "From a\n\n\n" + longLine + "\t\r\n\nend\n",
			"From a\r\n\r\n\r\n" + longLine + "\t\r\n\r\nend\r\n"},
		{"a CR before the CR of the line end stays", "From a\n\n" + longLine + "\r\r\n"
			+ longLine + "\r", "From a\r\n\r\n" + longLine + "\r\r\n" + longLine + "\r\n"},
		{"a megabyte of tabs stays", "From a\n\nx" + controls + "\n\n\ny\n",
			"From a\r\n\r\nx" + controls + "\r\n\r\n\r\ny\r\n"},
		{"a longer run stays whole", "From a\n\nx" + moreControls + "\nz" + moreControls
			+ "y" + fewControls + "\n",
			"From a\r\n\r\nx" + moreControls + "\r\nz" + moreControls + "y" + fewControls
				+ "\r\n"},
		{"a shorter run after a long line stays", "From a\n\n" + longLine + fewControls
			+ "\n" + longLine + fewControls + "z\n",
			"From a\r\n\r\n" + longLine + fewControls + "\r\n" + longLine + fewControls
				+ "z\r\n"},
		{"a line of nothing but a long run is text", "From a\n\n" + moreControls + "\nend",
			"From a\r\n\r\n" + moreControls + "\r\nend\r\n"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		Assembled byLines = AssembleStoredText(test.text);
		// The last size cuts between the two CRs after the first long line.
		for (size_t piece : {size_t{4096}, size_t{256 * 1024}, size_t{1000 * 1000},
				 size_t{8 + 1536 * 1024 + 1},
				 test.bytes.size()}) {
			MessageAssembler assembler(MessageStart::kSeparator);
			BString output;
			for (size_t at = 0; at < test.bytes.size(); at += piece) {
				assembler.AddText(test.bytes.data() + at,
					static_cast<int64_t>(std::min(piece, test.bytes.size() - at)), output);
			}
			StoredMessage message;
			assembler.Finish(output, message);
			EXPECT_TRUE(Bytes(output) == test.text) << "pieces of " << piece;
			ExpectSameDescription(message, byLines.message);
			EXPECT_EQ(message.headerLength + message.contentLength, output.Length());
		}
	}
}


// Bodies of many short lines, or of empty ones, outgrow the room made for
// a piece at once: every line is in the text, whatever the pieces.
TEST(MessageAssemblerTest, BodiesOfThousandsOfShortLinesKeepEveryLine)
{
	struct Case {
		const char* name;
		std::string body;  // LF line ends
	};
	std::vector<Case> cases = {
		{"ten thousand lines a", ""},
		{"short lines between empty ones", ""},
		{"thousands of empty lines, then text", std::string(5000, '\n') + "end\n"},
		{"lines of one to three bytes", ""},
		{"1,200 short lines ending in a tab, the last without its line end", ""},
	};
	for (int line = 0; line < 10000; line++)
		cases[0].body += "a\n";
	for (int line = 0; line < 5000; line++)
		cases[1].body += line % 2 == 0 ? "b\n\n" : "c\n\n\n";
	for (int line = 0; line < 8000; line++)
		cases[3].body += std::string(static_cast<size_t>(1 + line % 3), 'd') + "\t\n";
	for (int line = 0; line < 1200; line++)
		cases[4].body += line + 1 < 1200 ? "x\t\n" : "x\t";
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		const std::string bytes = "From a\nSubject: s\n\n" + test.body;
		// The text: each line with CR LF, its tab kept, the trailing empty
		// lines gone.
		std::string text;
		for (char byte : bytes) {
			if (byte == '\n')
				text += '\r';
			text += byte;
		}
		while (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
			text.resize(text.size() - 2);
		if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0)
			text += "\r\n";  // the last line gets its line end
		Assembled byLines = AssembleStoredText(text);
		for (size_t piece : {size_t{1000}, size_t{4096}, bytes.size()}) {
			MessageAssembler assembler(MessageStart::kSeparator);
			BString output;
			for (size_t at = 0; at < bytes.size(); at += piece) {
				assembler.AddText(bytes.data() + at,
					static_cast<int64_t>(std::min(piece, bytes.size() - at)), output);
			}
			StoredMessage message;
			assembler.Finish(output, message);
			EXPECT_TRUE(Bytes(output) == text) << "pieces of " << piece << ": "
				<< output.Length() << " bytes, not " << text.size();
			ExpectSameDescription(message, byLines.message);
		}
	}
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
		"MAIL:header_length", "MAIL:content_length", "MAIL:read", "MAIL:thread", "MAIL:from",
		"MAIL:name", "MAIL:to", "MAIL:subject", "MAIL:priority", "MAIL:priority",
		"MAIL:status"}));
	EXPECT_EQ(Bytes(message.attributes.back().value), std::string("Read", 5));
	EXPECT_EQ(Bytes(message.attributes[3].value), std::string("\x07\0\0\0", 4));
	EXPECT_EQ(Bytes(message.attributes[4].value), std::string("\x02\0\0\0", 4));
	EXPECT_EQ(message.attributes[4].type, B_INT32_TYPE);
	EXPECT_EQ(Bytes(message.attributes[5].value), std::string("Lunch", 6));
	EXPECT_EQ(message.attributes[5].cutRank, message.attributes[9].cutRank);
}


TEST(MessageAssemblerTest, ADateBeyondThirtyTwoBitsBecomesAWarning)
{
	// This date is 4,102,444,800 seconds after 1970, above 2,147,483,647, the largest signed
	// 32-bit number. An entry of its own kind takes index 1 and moves MAIL:when to index 2, where
	// it holds time 0. The date still counts as known and its text shows the real year.
	Assembled result = Assemble({"From a", "Date: Mon, 1 Jan 2100 00:00:00 +0000", "", "x"});
	const std::vector<MailAttribute>& attributes = result.message.attributes;
	ASSERT_GE(attributes.size(), 3u);
	EXPECT_EQ(attributes[1].kind, MailAttribute::Kind::kDateOutOfRange);
	EXPECT_STREQ(attributes[2].name, "MAIL:when");
	EXPECT_EQ(Bytes(attributes[2].value), std::string(4, '\0'));
	EXPECT_TRUE(result.message.dateKnown);
	EXPECT_EQ(Bytes(result.message.dateText), "Fri Jan  1 00:00:00 2100");
}


TEST(MessageAssemblerTest, WithoutAReadableDateTheEnvelopeGivesTheTime)
{
	const char* const kEastern = "EST5EDT,M3.2.0,M11.1.0";
	const time_t kMarch8 = 1015580467;  // Fri, 08 Mar 2002 09:41:07 +0000
	const time_t kHour = 3600;
	const std::string strict = "From jane@example.com Fri Mar  8 09:41:07 2002";
	struct DateCase {
		const char* name;
		const char* zone;  // TZ
		std::vector<std::string> lines;
		time_t when;  // -1: not known
		MessageStart start = MessageStart::kSeparator;
	} const cases[] = {
		{"no Date: the envelope, in local time", "UTC", {strict, "Subject: s"}, kMarch8},
		{"no Date, another zone", kEastern, {strict, "Subject: s"}, kMarch8 + 5 * kHour},
		{"an unreadable Date", kEastern, {strict, "Date: sometime"}, kMarch8 + 5 * kHour},
		{"an empty Date", "UTC", {strict, "Date:"}, kMarch8},
		{"a readable Date wins", kEastern,
			{strict, "Date: Sat, 09 Mar 2002 10:00:00 +0000"}, 1015668000},
		{"an envelope with a numeric zone", kEastern,
			{"From j@x Fri Mar  8 09:41:07 2002 +0100", "Subject: s"}, kMarch8 - kHour},
		{"an envelope with a zone name", "UTC",
			{"From j@x Fri Mar  8 09:41:07 PST 2002", "Subject: s"}, kMarch8 + 8 * kHour},
		{"an envelope whose zone name the parser does not read", "UTC",
			{"From j@x Fri Mar  8 09:41:07 MET 2002", "Subject: s"}, -1},
		{"an envelope with both zones: the number wins", "UTC",
			{"From a Fri Mar  8 09:41:07 EST 2002 -0500", "Subject: s"}, kMarch8 + 5 * kHour},
		{"both zones, a name the parser does not read", kEastern,
			{"From a Fri Mar  8 09:41:07 MET 2002 +0100", "Subject: s"}, kMarch8 - kHour},
		{"a strict envelope with a two-space sender gap", "UTC",
			{"From  jane  Fri Mar  8 09:41:07 2002"}, kMarch8},
		{"a lenient envelope: Mailman", "UTC",
			{"From upi at papat.org  Fri Mar  8 09:41:07 2002", "Subject: s"}, kMarch8},
		{"a lenient envelope without seconds", kEastern,
			{"From owner@example.org Fri Mar  8 09:41 2002"}, kMarch8 - 7 + 5 * kHour},
		{"a lenient envelope with an RFC 822 date", kEastern,
			{"From daemon@example.org Fri, 8 Mar 2002 11:41:07 +0200"}, kMarch8},
		{"a lenient envelope with a zone after the year", "UTC",
			{"From x@y Fri Mar  8 09:41:07 2002 EST"}, kMarch8 + 5 * kHour},
		{"a saved article keeps time 0", "UTC",
			{"Article 12 of comp.sys.misc:", "Subject: s"}, -1},
		{"text before the first separator keeps time 0", "UTC",
			{strict, "Subject: s"}, -1, MessageStart::kTextBeforeSeparator},
		{"a body line is no envelope", "UTC", {"Subject: s", "", strict}, -1},
	};
	for (const DateCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		ScopedTimeZone zone(testCase.zone);
		Assembled result = Assemble(testCase.lines, testCase.start);
		EXPECT_EQ(result.message.dateKnown, testCase.when != -1);
		EXPECT_EQ(result.message.when, testCase.when == -1 ? 0 : testCase.when);
		time_t shown = testCase.when == -1 ? 0 : testCase.when;
		EXPECT_EQ(Bytes(result.message.dateText), Bytes(DateText(shown)));
		EXPECT_EQ(Bytes(result.message.attributes[1].value),
			std::string(reinterpret_cast<const char*>(&shown), 4));
	}
}


TEST(MessageAssemblerTest, WithoutFromTheNameComesFromSenderOrTheEnvelope)
{
	const std::string envelope = "From MAILER-DAEMON Fri Mar  8 09:41:07 2002";
	// The name is looked for in From, then Sender, then the envelope, but MAIL:from is written for
	// a From header alone. In the huge case "x" and 1,020 letters make 1,021 bytes; the first
	// two-byte character brings them to 1,023, and the second would end at 1,025, past the limit,
	// so it is dropped whole.
	struct NameCase {
		const char* name;
		std::vector<std::string> lines;
		std::string displayName;
		std::string from;  // MAIL:from
		MessageStart start = MessageStart::kSeparator;
	} const cases[] = {
		{"From wins", {envelope, "Sender: Ann <ann@x>", "From: Jane <j@x>"}, "Jane",
			"Jane <j@x>"},
		{"Sender", {envelope, "Sender: \"Roe, Ann\" <ann@x>"}, "Roe, Ann", "(none)"},
		{"an encoded Sender", {envelope, "Sender: =?utf-8?q?Ren=C3=A9?= <r@x>"},
			"Ren\xc3\xa9", "(none)"},
		{"an empty From is none", {envelope, "From:  ", "Sender: ann@x"}, "ann@x", "(none)"},
		{"the envelope's sender", {envelope, "Subject: s"}, "MAILER-DAEMON", "(none)"},
		{"a lenient envelope's sender",
			{"From upi at papat.org  Wed Feb  1 19:06:04 2006", "Subject: s"},
			"upi at papat.org", "(none)"},
		{"an envelope with an address in brackets",
			{"From <jane@example.com> Fri Mar  8 09:41:07 2002"}, "jane@example.com", "(none)"},
		{"Mozilla's envelope names no one", {"From - Fri Mar  8 09:41:07 2002"}, "", "(none)"},
		// A huge sender is cut to 1,024 bytes, at a character boundary.
		{"a huge envelope sender",
			{"From x" + std::string(1020, 'a') + "\xc3\xa9\xc3\xa9 Fri Mar  8 09:41:07 2002"},
			"x" + std::string(1020, 'a') + "\xc3\xa9", "(none)"},
		{"a saved article", {"Article 12 of comp.sys.misc:", "Subject: s"}, "", "(none)"},
		{"text before the first separator", {envelope, "Subject: s"}, "", "(none)",
			MessageStart::kTextBeforeSeparator},
	};
	for (const NameCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		Assembled result = Assemble(testCase.lines, testCase.start);
		EXPECT_EQ(Bytes(result.message.displayName), testCase.displayName);
		// A message that names no one has no MAIL:name attribute at all, instead of an empty one.
		EXPECT_EQ(StringAttribute(result.message, "MAIL:name"),
			testCase.displayName.empty() ? "(none)" : testCase.displayName);
		EXPECT_EQ(StringAttribute(result.message, "MAIL:from"), testCase.from);
	}
}


TEST(MessageAssemblerTest, LegacyEightBitHeadersBecomeUtf8)
{
	// A value that is valid UTF-8 stays as it is; otherwise its raw bytes are read as
	// Windows-1252, one character each. So 0xC0 0xAF, an overlong form, becomes two characters,
	// and 0xED 0xA0 0x80, a surrogate, becomes three, the last one the euro sign. Encoded words in
	// the same value are decoded by their own charset.
	struct LegacyCase {
		const char* name;
		std::string from;
		std::string subject;
		std::string mailFrom;  // MAIL:from
		std::string displayName;
		// Differs from displayName only where that holds control characters: the five C1 controls
		// between "A" and "Z" become five hyphens.
		std::string fileNameForm;
		std::string mailSubject;
	} const cases[] = {
		{"Latin-1", "Ren\xe9 M\xfcller <r@x>", "Caf\xe9 \xa0\xff",
			"Ren\xc3\xa9 M\xc3\xbcller <r@x>", "Ren\xc3\xa9 M\xc3\xbcller",
			"Ren\xc3\xa9 M\xc3\xbcller", "Caf\xc3\xa9 \xc2\xa0\xc3\xbf"},
		{"Windows-1252 0x80 to 0x9F", "\x93J\x94 <j@x>", "\x80 5\x85 \x8a\x9f\x99",
			"\xe2\x80\x9cJ\xe2\x80\x9d <j@x>", "\xe2\x80\x9cJ\xe2\x80\x9d",
			"\xe2\x80\x9cJ\xe2\x80\x9d",
			"\xe2\x82\xac 5\xe2\x80\xa6 \xc5\xa0\xc5\xb8\xe2\x84\xa2"},
		// The five undefined bytes are C1 controls, which a file name never holds.
		{"undefined in Windows-1252", "A\x81\x8d\x8f\x90\x9dZ", "\x81",
			"A\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9dZ",
			"A\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9dZ", "A-----Z", "\xc2\x81"},
		{"valid UTF-8 stays byte for byte", "Ren\xc3\xa9 <r@x>", "\xe2\x82\xac \xf0\x9f\x98\x80",
			"Ren\xc3\xa9 <r@x>", "Ren\xc3\xa9", "Ren\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x98\x80"},
		{"ill-formed UTF-8 is read as Windows-1252", "\xc3 <x@y>", "\xc0\xaf \xed\xa0\x80",
			"\xc3\x83 <x@y>", "\xc3\x83", "\xc3\x83",
			"\xc3\x80\xc2\xaf \xc3\xad\xc2\xa0\xe2\x82\xac"},
		{"beside an encoded word", "=?utf-8?q?Ren=C3=A9?= M\xfcller <r@x>",
			"=?iso-8859-1?q?caf=E9?= \xe0 la carte",
			"Ren\xc3\xa9 M\xc3\xbcller <r@x>", "Ren\xc3\xa9 M\xc3\xbcller",
			"Ren\xc3\xa9 M\xc3\xbcller", "caf\xc3\xa9 \xc3\xa0 la carte"},
	};
	for (const LegacyCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		// The body has a lone 0xE9 too, to show that only the description is converted and the
		// stored text is not.
		std::vector<std::string> lines = {"From x@y Fri Mar  8 09:41:07 2002",
			"From: " + testCase.from, "Subject: " + testCase.subject, "", "Body \xe9."};
		Assembled result = Assemble(lines);
		EXPECT_EQ(StringAttribute(result.message, "MAIL:from"), testCase.mailFrom);
		EXPECT_EQ(Bytes(result.message.displayName), testCase.displayName);
		EXPECT_EQ(StringAttribute(result.message, "MAIL:name"), testCase.displayName);
		EXPECT_EQ(Bytes(result.message.fileNameForm), testCase.fileNameForm);
		EXPECT_EQ(StringAttribute(result.message, "MAIL:subject"), testCase.mailSubject);
		// The text keeps the bytes as they came.
		EXPECT_EQ(result.text, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2]
			+ "\r\n\r\nBody \xe9.\r\n");
	}
}


// The header names by slot, and the attribute list in its write order with
// each value's cut rank and address-list flag, as files and dumps hold them
// (MAIL:read and MAIL:thread came in after MAIL:content_length, the rest as
// in every earlier version); a header filled twice (priority) writes its
// attribute twice, the last write winning.
TEST(MessageAssemblerTest, TheHeaderTableGivesTheNamesAndTheAttributeOrder)
{
	const char* const kNames[] = {"Date", "MIME-Version", "From", "To", "Cc", "Reply-To",
		"Subject", "Priority", "X-Priority", "X-MSMail-Priority", "Status", "X-Status",
		"X-Mozilla-Status", "Sender", "X-Gmail-Labels", "X-IMAP", "X-IMAPbase"};
	ASSERT_EQ(std::size(kNames), static_cast<size_t>(kStandardHeaderCount));
	BString headers[kStandardHeaderCount];
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		EXPECT_STREQ(g_StandardHeaders[slot], kNames[slot]);
		headers[slot] = kNames[slot];
	}
	struct Row {
		const char* name;
		type_code type;
		std::string value;
		int cutRank;
		bool addressList;
	};
	const Row kRows[] = {
		{"BEOS:TYPE", B_MIME_STRING_TYPE, std::string("text/x-email", 13), -1, false},
		{"MAIL:when", B_TIME_TYPE, std::string("\x01\x02\x03\x04", 4), -1, false},
		{"MAIL:mime", B_STRING_TYPE, std::string("MIME-Version", 13), 5, false},
		{"MAIL:header_length", B_INT32_TYPE, std::string("\x05\0\0\0", 4), -1, false},
		{"MAIL:content_length", B_INT32_TYPE, std::string("\x06\0\0\0", 4), -1, false},
		{"MAIL:read", B_INT32_TYPE, std::string("\0\0\0\0", 4), -1, false},
		{"MAIL:thread", B_STRING_TYPE, std::string("Thread", 7), 2, false},
		{"MAIL:from", B_STRING_TYPE, std::string("From", 5), 3, true},
		{"MAIL:name", B_STRING_TYPE, std::string("Name", 5), 5, false},
		{"MAIL:to", B_STRING_TYPE, std::string("To", 3), 0, true},
		{"MAIL:reply", B_STRING_TYPE, std::string("Reply-To", 9), 4, true},
		{"MAIL:subject", B_STRING_TYPE, std::string("Subject", 8), 2, false},
		{"MAIL:cc", B_STRING_TYPE, std::string("Cc", 3), 1, true},
		{"MAIL:priority", B_STRING_TYPE, std::string("X-Priority", 11), 5, false},
		{"MAIL:priority", B_STRING_TYPE, std::string("X-MSMail-Priority", 18), 5, false},
		{"MAIL:priority", B_STRING_TYPE, std::string("Priority", 9), 5, false},
		{"MAIL:status", B_STRING_TYPE, std::string("New", 4), -1, false},
	};
	// The list refers to the values, which must outlive it.
	const BString displayName("Name");
	const BString thread("Thread");
	std::vector<MailAttribute> list;
	MakeMailAttributeList(list, headers, displayName, thread, 0x04030201, 5, 6, "New");
	ASSERT_EQ(list.size(), std::size(kRows));
	for (size_t index = 0; index < list.size(); index++) {
		const MailAttribute& entry = list[index];
		SCOPED_TRACE(kRows[index].name);
		EXPECT_STREQ(entry.name, kRows[index].name);
		EXPECT_EQ(entry.type, kRows[index].type);
		EXPECT_EQ(std::string(entry.value.String(), static_cast<size_t>(entry.value.Length())),
			kRows[index].value);
		EXPECT_EQ(entry.cutRank, kRows[index].cutRank);
		EXPECT_EQ(entry.addressList, kRows[index].addressList);
	}

	// Empty values are left out, and a date beyond 32 bits gets its warning
	// entry before MAIL:when.
	const BString noName;
	MakeMailAttributeList(list, headers, noName, thread, static_cast<time_t>(1) << 40, 5, 6,
		"Read");
	EXPECT_EQ(list[1].kind, MailAttribute::Kind::kDateOutOfRange);
	EXPECT_STREQ(list[1].name, "MAIL:when");
	EXPECT_STREQ(list[2].name, "MAIL:when");
	EXPECT_EQ(list.size(), std::size(kRows));  // one more entry, no MAIL:name
	// MAIL:read is 2 for a message read, and no thread is no MAIL:thread.
	EXPECT_EQ(std::string(list[6].value.String(), 4), std::string("\x02\0\0\0", 4));
	MakeMailAttributeList(list, headers, displayName, noName, 0, 5, 6, "Replied");
	EXPECT_EQ(std::string(list[5].value.String(), 4), std::string("\x02\0\0\0", 4));
	EXPECT_STREQ(list[6].name, "MAIL:from");
}
