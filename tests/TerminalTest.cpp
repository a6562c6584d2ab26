// Runs both programs with standard output and error on a pseudo-terminal,
// as a user at a terminal runs them, where the paths on the command line
// and the mail hold escape sequences (a window title set by OSC ... BEL, an
// 8-bit CSI, a right-to-left override). Every note, warning, hint and error
// that shows a path, and listattr's values, must reach the terminal
// escaped; what goes to a script (--list, -z, listattr -a into a pipe)
// keeps its bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/Fixtures.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// ESC ] 0 ; ... BEL sets the window title; 0x9B alone is CSI to a terminal
// that reads 8-bit controls; U+202E shows the text after it reversed.
const std::string kMark = "\x1b]0;owned\x07\x9b\xe2\x80\xae";
// kMark as the shared escaping shows it.
const std::string kShownMark = "\\x1b]0;owned\\x07\\x9b\\xe2\\x80\\xae";

const std::string kJaneName = "Jane Roe - Fri Mar  8 09:41:07 2002";


// A description of each byte of text that a terminal would act on rather
// than show: C0 controls but the line feed, DEL, C1 controls, bidirectional
// controls, and bytes that are not UTF-8 (a lone 0x9B is a CSI). Empty when
// there is none.
std::string
RawControls(const std::string& text)
{
	std::string found;
	size_t index = 0;
	while (index < text.size()) {
		unsigned char byte = static_cast<unsigned char>(text[index]);
		size_t length = byte < 0x80 ? 1 : byte >= 0xC2 && byte <= 0xDF ? 2
			: byte >= 0xE0 && byte <= 0xEF ? 3 : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
		for (size_t next = 1; length > 0 && next < length; next++) {
			if (index + next >= text.size()
				|| (static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80)
				length = 0;
		}
		std::string unit = text.substr(index, length == 0 ? 1 : length);
		bool control = length == 0 || (byte < 0x20 && byte != '\n') || byte == 0x7F
			|| (length == 2 && byte == 0xC2 && static_cast<unsigned char>(unit[1]) <= 0x9F)
			|| unit == "\xe2\x80\xaa" || unit == "\xe2\x80\xab" || unit == "\xe2\x80\xac"
			|| unit == "\xe2\x80\xad" || unit == "\xe2\x80\xae" || unit == "\xe2\x81\xa6"
			|| unit == "\xe2\x81\xa7" || unit == "\xe2\x81\xa8" || unit == "\xe2\x81\xa9";
		if (control) {
			found += "byte " + std::to_string(index) + " in \""
				+ text.substr(index >= 30 ? index - 30 : 0, 60) + "\"; ";
		}
		index += unit.size();
	}
	return found;
}


RunResult
OnTerminal(const std::vector<std::string>& arguments, const std::string& directory,
	RunOptions options = {})
{
	options.terminal = true;
	return RunParcelor(arguments, directory, options);
}


std::string
Message(const std::string& envelopeDate, const std::string& headers, const std::string& body)
{
	return "From jane@example.com " + envelopeDate + "\n" + headers + "\n" + body;
}

}  // namespace


TEST(TerminalTest, EveryMessageOfParcelorShowsPathsEscaped)
{
	TemporaryDirectory directory;
	const std::string input = "in" + kMark + ".mbox";
	const std::string output = "out" + kMark;
	const std::string shownOutput = "out" + kShownMark;
	// A name taken twice, a date outside MAIL:when, a Subject longer than an
	// attribute holds.
	std::string mailbox = kOneMessage + kOneMessage
		+ Message("Sun Jan  1 00:00:00 2040", "From: Future <f@example.com>\n"
			"Date: Sun, 1 Jan 2040 00:00:00 +0000\n", "Later.\n")
		+ Message("Sat Mar  9 10:00:00 2002", "From: Long <l@example.com>\n"
			"Subject: " + std::string(1100 * 1000, 's') + "\n"
			"Date: Sat, 09 Mar 2002 10:00:00 +0000\n", "Long.\n");
	WriteFile(directory / input, mailbox);

	struct TerminalCase {
		const char* name;
		std::vector<std::string> arguments;
		int exitCode;
		std::vector<std::string> shown;  // each is somewhere on the terminal
		long long fileSizeLimit = -1;
	} const cases[] = {
		{"the start line and the notes and warnings of each message", {input, output}, 0,
			{"Input file: \"in" + kShownMark + ".mbox\", Output directory prefix: \""
					+ shownOutput + "/\".  Working",
				"Had to increment output name \"" + shownOutput + "/" + kJaneName
					+ " - 1\" to avoid similarly named files.\n",
				"warning: the date of \"" + shownOutput + "/Future - Sun Jan  1 00:00:00 "
					"2040\" lies outside",
				"warning: Subject header of \"" + shownOutput + "/Long - Sat Mar  9 10:00:00 "
					"2002\" cut from 1,100,000 to 65,536 bytes"}},
		{"the hint of a second run", {input, output}, 0,
			{" messages were already saved in " + shownOutput + "; --update skips them\n"}},
		{"a missing input", {"missing" + kMark, "other"}, 1,
			{"Unable to open file \"missing" + kShownMark + "\" for reading, error code"}},
		{"an output directory without its parent", {input, "no" + kMark + "/out"}, 1,
			{"Unable to make output directory \"no" + kShownMark + "/out\", error code"}},
		{"a mail store without a mailbox", {"Inbox" + kMark + ".mbox", "other"}, 0,
			{"Input file: \"Inbox" + kShownMark + ".mbox\", Output directory prefix: "
					"\"other/\".  Working\n",
				"warning: no mailbox found in \"Inbox" + kShownMark + ".mbox\"\n"}},
		{"an output directory that is a file", {input, "file" + kMark}, 1,
			{"Unable to use output directory \"file" + kShownMark + "\", error code"}},
		{"a short write", {input, "short" + kMark}, 1,
			{"Only wrote 100 bytes of " + std::to_string(WithCrLf(kOneMessage).size()) + " for short"
				+ kShownMark + "/" + kJaneName
				+ ", error code"}, 100},
		{"a usage error", {"--no-such" + kMark}, 2,
			{"Parcelor: unknown option '--no-such" + kShownMark + "'"}},
	};
	fs::create_directory(directory / ("Inbox" + kMark + ".mbox"));
	WriteFile(directory / ("file" + kMark), "");
	for (const TerminalCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		RunOptions options;
		options.fileSizeLimit = testCase.fileSizeLimit;
		RunResult result = OnTerminal(testCase.arguments, directory.Path(), options);
		EXPECT_EQ(result.exitCode, testCase.exitCode) << result.standardOutput.substr(0, 2000);
		EXPECT_EQ(RawControls(result.standardOutput), "");
		for (const std::string& shown : testCase.shown) {
			EXPECT_NE(result.standardOutput.find(shown), std::string::npos)
				<< "missing: " << shown << "\nin: " << result.standardOutput.substr(0, 2000);
		}
	}
}


TEST(TerminalTest, TheCutOffCopyNoteShowsBothPathsEscaped)
{
	TemporaryDirectory directory;
	const std::string output = "out" + kMark;
	const std::string shownPath = "out" + kShownMark + "/" + kJaneName;
	const std::string headers = "From: Jane Roe <jane@example.com>\n"
								"Message-ID: <cut@example.com>\n"
								"Date: Fri, 08 Mar 2002 09:41:07 +0000\n";
	// The first run read the mailbox while the message was being written.
	WriteFile(directory / "in.mbox", Message("Fri Mar  8 09:41:07 2002", headers, "Hello, B"));
	ASSERT_EQ(RunParcelor({"-u", "in.mbox", output}, directory.Path()).exitCode, 0);
	WriteFile(directory / "in.mbox",
		Message("Fri Mar  8 09:41:07 2002", headers, "Hello, Bob.\n"));
	RunResult result = OnTerminal({"-u", "in.mbox", output}, directory.Path());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(RawControls(result.standardOutput), "");
	EXPECT_NE(result.standardOutput.find("\"" + shownPath + " - 1\" completes the cut-off copy \""
		+ shownPath + "\".\n"), std::string::npos) << result.standardOutput;
}


TEST(TerminalTest, TheDumpNoteShowsTheDirectoryEscaped)
{
	TemporaryDirectory directory;
	RamFileSystem ram(directory / ("ram" + kMark));
	if (!ram.Mounted())
		GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";
	WriteFile(directory / "in.mbox", kOneMessage);
	RunResult result = OnTerminal({"in.mbox", "ram" + kMark + "/out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(RawControls(result.standardOutput), "");
	std::string shown = "ram" + kShownMark + "/out/";
	EXPECT_NE(result.standardOutput.find("The file system of \"" + shown + "\" has no extended "
		"attributes; the attributes go to \"" + shown + "Parcelor-attributes.txt\""),
		std::string::npos) << result.standardOutput;
}


TEST(TerminalTest, ListedPathsAreShellWordsOnATerminalAndRawBytesElsewhere)
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", kOneMessage);
	const std::string output = "out" + kMark;
	RunResult terminal = OnTerminal({"--list", "in.mbox", output}, directory.Path());
	EXPECT_EQ(terminal.exitCode, 0);
	// As ls shows such a name, and as bash reads it back.
	EXPECT_EQ(terminal.standardOutput, "$'out" + kShownMark + "/" + kJaneName + "'\n");

	fs::remove_all(directory / output);
	RunResult piped = RunParcelor({"--list", "in.mbox", output}, directory.Path());
	EXPECT_EQ(piped.exitCode, 0);
	EXPECT_EQ(piped.standardOutput, output + "/" + kJaneName + "\n");
	fs::remove_all(directory / output);
	piped = RunParcelor({"--list", "-z", "in.mbox", output}, directory.Path());
	EXPECT_EQ(piped.standardOutput, output + "/" + kJaneName + std::string(1, '\0'));

	// bash reads the listed word back as the file's path.
	RunResult back = RunProgram({"bash", "-c", "cat -- " + terminal.standardOutput},
		directory.Path());
	EXPECT_EQ(back.exitCode, 0);
	EXPECT_EQ(back.standardOutput, ReadFile(directory / (output + "/" + kJaneName)));
}


TEST(TerminalTest, ListattrValuesAreEscapedOnATerminalAndRawElsewhere)
{
	TemporaryDirectory directory;
	// Without the lone 0x9B, which would make the header read as Windows-1252.
	const std::string subject = "Re: \x1b]0;owned\x07\xe2\x80\xae \xe2\x81\xa6x";
	WriteFile(directory / "in.mbox", Message("Fri Mar  8 09:41:07 2002",
		"From: Jane Roe <jane@example.com>\nSubject: " + subject + "\n"
		"Date: Fri, 08 Mar 2002 09:41:07 +0000\n", "Hello.\n"));
	ASSERT_EQ(RunParcelor({"in.mbox", "out"}, directory.Path()).exitCode, 0);
	if (!KeepsUserAttributes(directory / "out"))
		GTEST_SKIP() << "the temporary directory keeps no user extended attributes";

	RunOptions onTerminal;
	onTerminal.terminal = true;
	RunResult terminal = RunListattr({"-a", "MAIL:subject", "out"}, directory.Path(),
		onTerminal);
	EXPECT_EQ(terminal.exitCode, 0);
	EXPECT_EQ(terminal.standardOutput, "Re: \\x1b]0;owned\\x07\\xe2\\x80\\xae \\xe2\\x81\\xa6x\n");
	RunResult piped = RunListattr({"-a", "MAIL:subject", "out"}, directory.Path());
	EXPECT_EQ(piped.standardOutput, subject + "\n");

	// JSON keeps no bidirectional control raw either, on a terminal or not.
	for (bool useTerminal : {true, false}) {
		SCOPED_TRACE(useTerminal ? "--json on a terminal" : "--json into a file");
		RunOptions options;
		options.terminal = useTerminal;
		RunResult json = RunListattr({"--json", "out"}, directory.Path(), options);
		EXPECT_EQ(json.exitCode, 0);
		EXPECT_EQ(RawControls(json.standardOutput), "");
		EXPECT_NE(json.standardOutput.find("\"Re: \\u001b]0;owned\\u0007\\u202e "
			"\\u2066x\""), std::string::npos) << json.standardOutput;
	}
}
