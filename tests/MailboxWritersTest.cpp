// Mailboxes as other programs write them: two mailboxes of different
// writers joined into one, each message saved with the bytes it was sent
// with.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace {

// The file a message of the input becomes: its lines with CR LF (a CR LF
// of the input is its line end), its trailing empty lines gone.
std::string
Stored(const std::string& input)
{
	std::string message;
	for (size_t i = 0; i < input.size(); i++) {
		if (!(input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n'))
			message += input[i];
	}
	while (message.size() >= 2 && message.compare(message.size() - 2, 2, "\n\n") == 0)
		message.pop_back();
	return WithCrLf(message);
}


// The mailbox cut before each of the lines that start, each piece as its
// file holds it, sorted.
std::vector<std::string>
Messages(const std::string& mailbox, const std::vector<std::string>& starts)
{
	std::vector<size_t> cuts;
	for (const std::string& start : starts) {
		size_t at = mailbox.find(start);
		EXPECT_NE(at, std::string::npos) << start;
		cuts.push_back(at);
	}
	std::sort(cuts.begin(), cuts.end());
	std::vector<std::string> messages;
	for (size_t i = 0; i < cuts.size(); i++) {
		size_t end = i + 1 < cuts.size() ? cuts[i + 1] : mailbox.size();
		messages.push_back(Stored(mailbox.substr(cuts[i], end - cuts[i])));
	}
	std::sort(messages.begin(), messages.end());
	return messages;
}


std::vector<std::string>
SavedFiles(const std::map<std::string, std::string>& tree)
{
	std::vector<std::string> files;
	for (const auto& [name, content] : tree)
		files.push_back(content);
	std::sort(files.begin(), files.end());
	return files;
}

const std::string kStrictEnvelope = "From jane@example.com Fri Mar  8 09:41:07 2002";
const std::string kStrictMessage = kStrictEnvelope + "\n"
	"From: Jane Roe <jane@example.com>\n"
	"Subject: one\n"
	"\n"
	"body one\n";
const std::string kGmailEnvelope = "From 1590000000000000000@xxx Mon Aug 21 15:13:24 +0000 2017";
const std::string kMailmanEnvelope = "From upi at papat.org  Wed Feb  1 19:06:04 2006";
const std::string kSpoolEnvelope = "From 3k!asg Fri Aug 11 16:11 EDT 1989";

}  // namespace


// A mailbox made of two (cat old.mbox takeout.mbox > all.mbox) reads its
// first envelope strictly; another writer's envelope after an empty line
// still starts a message, without a note, unless --strict is given. One not
// after an empty line stays a line of its message, with its note and the
// hint, unless --lenient is given.
TEST(MailboxWritersTest, JoinedMailboxesAreSplitWhereMailReadersSplitThem)
{
	struct Case {
		const char* name;
		std::string mailbox;
		std::string envelope;  // the other writer's
		bool afterEmptyLine;
	} const cases[] = {
		{"strict, then Gmail", kStrictMessage + "\n" + kGmailEnvelope + "\n"
			"From: Ann <ann@example.com>\nSubject: two\n\nbody two\n", kGmailEnvelope, true},
		{"strict, then Mailman", kStrictMessage + "\n" + kMailmanEnvelope + "\n"
			"From: upi at papat.org (Upi)\nSubject: three\n\nbody three\n\n",
			kMailmanEnvelope, true},
		{"a seconds-less envelope after an empty line", kStrictMessage + "\n"
			+ kSpoolEnvelope + "\nSubject: four\n\nbody four\n", kSpoolEnvelope, true},
		{"a seconds-less envelope after a line of text", kStrictMessage + kSpoolEnvelope
			+ "\nmore of one\n", kSpoolEnvelope, false},
		{"after a line of white space", kStrictMessage + " \n" + kSpoolEnvelope
			+ "\nmore of one\n", kSpoolEnvelope, false},
		{"after an empty line with CR LF", kStrictMessage + "\r\n" + kGmailEnvelope
			+ "\r\nSubject: two\r\n\r\nbody two\r\n", kGmailEnvelope, true},
	};
	const std::string note = "False alarm, not a valid ";
	const std::string hint = "hint: 1 \"False alarm\" line looked like the envelope of another "
		"mailbox writer; --lenient starts a message at such lines.\n";
	for (const Case& testCase : cases) {
		for (const char* option : {"", "--strict", "--lenient"}) {
			SCOPED_TRACE(std::string(testCase.name) + " " + option);
			TemporaryDirectory directory;
			WriteFile(directory / "in.mbox", testCase.mailbox);
			std::vector<std::string> arguments = {"in.mbox", "out"};
			if (*option != '\0')
				arguments.insert(arguments.begin(), option);
			RunResult result = RunParcelor(arguments, directory.Path());
			EXPECT_EQ(result.exitCode, 0);
			bool split = std::string(option) == "--lenient"
				|| (*option == '\0' && testCase.afterEmptyLine);
			std::vector<std::string> starts = {kStrictEnvelope};
			if (split)
				starts.push_back(testCase.envelope);
			EXPECT_EQ(SavedFiles(ReadTree(directory / "out")),
				Messages(testCase.mailbox, starts));
			EXPECT_EQ(result.standardOutput.find(note) == std::string::npos, split)
				<< result.standardOutput;
			EXPECT_EQ(result.standardError, split ? "" : hint);
			EXPECT_NE(result.standardOutput.find("Did " + std::to_string(starts.size())
				+ " messages."), std::string::npos);
		}
	}
}


namespace {

// The folder record that UW IMAP and Pine keep as the first message of a
// mailbox; header is its X-IMAP or X-IMAPbase line, if any.
std::string
FolderRecord(const std::string& header)
{
	return "From MAILER-DAEMON Fri Mar  8 09:41:07 2002\n"
		"Date: 08 Mar 2002 09:41:07 +0000\n"
		"From: Mail System Internal Data <MAILER-DAEMON@example.com>\n"
		"Subject: DON'T DELETE THIS MESSAGE -- FOLDER INTERNAL DATA\n"
		"Message-ID: <1015580467@example.com>\n"
		+ header +
		"Status: RO\n"
		"\n"
		"This text is part of the internal format of your mail folder, and is not\n"
		"a real message.  It is created automatically by the mail system software.\n"
		"\n";
}

const std::string kSecondMessage = "From john@example.com Sat Mar  9 10:00:00 2002\n"
	"From: John Doe <john@example.com>\n"
	"Subject: two\n"
	"\n"
	"body two\n";

}  // namespace


// A mailbox that starts with a mail server's folder record saves only its
// messages, and says once that the record was left out; a record anywhere
// else, or one without the server's header, is saved as any message.
TEST(MailboxWritersTest, TheServersFolderRecordIsLeftOut)
{
	const std::string kImap = "X-IMAP: 1015580467 0000000002 $Forwarded\n";
	const std::string kImapBase = "X-IMAPbase: 1015580467 0000000002\n";
	const std::string kLeftOut = "Left out the mail server's folder record (not a message).\n";
	const std::string kWorking = "Input file: \"in.mbox\", Output directory prefix: \"out/\".  "
		"Working";
	struct Case {
		const char* name;
		std::string mailbox;
		std::vector<std::string> arguments;
		const char* method;  // of naming files (TestSupport's ForcedMethod)
		std::vector<std::string> saved;  // the envelopes of the files
		std::string standardOutput;
	} const cases[] = {
		{"X-IMAP first", FolderRecord(kImap) + kStrictMessage + "\n" + kSecondMessage,
			{"in.mbox", "out"}, "", {kStrictEnvelope, "From john@"},
			kWorking + kLeftOut + "..  Did 2 messages.\n"},
		{"X-IMAPbase first, files made by name", FolderRecord(kImapBase) + kStrictMessage,
			{"-j", "1", "in.mbox", "out"}, "exclusive", {kStrictEnvelope},
			kWorking + kLeftOut + ".  Did 1 messages.\n"},
		{"second", kStrictMessage + "\n" + FolderRecord(kImap) + kSecondMessage,
			{"in.mbox", "out"}, "", {kStrictEnvelope, "From MAILER-DAEMON", "From john@"},
			kWorking + "...  Did 3 messages.\n"},
		{"without X-IMAP", FolderRecord("") + kSecondMessage, {"in.mbox", "out"}, "",
			{"From MAILER-DAEMON", "From john@"}, kWorking + "..  Did 2 messages.\n"},
		{"with -q", FolderRecord(kImap) + kSecondMessage, {"-q", "in.mbox", "out"}, "",
			{"From john@"}, ""},
		{"alone", FolderRecord(kImap), {"in.mbox", "out"}, "", {},
			kWorking + kLeftOut + "  Did 0 messages.\n"},
	};
	for (const Case& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		ForcedMethod method(testCase.method);
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", testCase.mailbox);
		RunResult result = RunParcelor(testCase.arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, "");
		std::vector<std::string> starts;
		for (const std::string& envelope : testCase.saved)
			starts.push_back(envelope);
		EXPECT_EQ(SavedFiles(ReadTree(directory / "out")),
			testCase.saved.empty() ? std::vector<std::string>() : Messages(testCase.mailbox,
				starts));
	}
}


namespace {

// The files git mailsplit makes of the mailbox in directory (with --mboxrd
// when asked), each as Parcelor stores a message: CR LF line ends, the
// trailing empty lines gone, sorted.
std::vector<std::string>
GitMailsplitFiles(const TemporaryDirectory& directory, bool mboxrd)
{
	std::vector<std::string> command = {"git", "mailsplit", "-ogit"};
	if (mboxrd)
		command.push_back("--mboxrd");
	command.push_back("in.mbox");
	std::filesystem::create_directory(directory / "git");
	RunResult result = RunProgram(command, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	std::vector<std::string> files;
	for (const auto& [name, content] : ReadTree(directory / "git"))
		files.push_back(Stored(content));
	std::filesystem::remove_all(directory / "git");
	std::sort(files.begin(), files.end());
	return files;
}

}  // namespace


// --mboxrd undoes the quoting of mboxrd writers (a body line of one or more
// ">" before "From " loses one) as git mailsplit --mboxrd does, byte for
// byte; without it the text is kept, as git mailsplit keeps it.
TEST(MailboxWritersTest, MboxrdQuotingIsUndoneAsGitMailsplitUndoesIt)
{
	if (std::string missing = MissingProgram({"git"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package git)";
	const std::string mailbox = kStrictEnvelope + "\n"
		"From: Jane Roe <jane@example.com>\n"
		">From: a header line that stays\n"
		"Subject: quoting\n"
		"\n"
		">From the start\n"
		">>From deeper\n"
		"> From with a space\n"
		"text >From inside\n"
		"end of one\t\n"
		"\n" + kSecondMessage + ">From again\n";
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", mailbox);
	for (bool mboxrd : {true, false}) {
		SCOPED_TRACE(mboxrd ? "--mboxrd" : "without --mboxrd");
		std::vector<std::string> arguments = {"in.mbox", "out"};
		if (mboxrd)
			arguments.insert(arguments.begin(), "--mboxrd");
		RunResult result = RunParcelor(arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		std::vector<std::string> files = SavedFiles(ReadTree(directory / "out"));
		EXPECT_EQ(files, GitMailsplitFiles(directory, mboxrd));
		ASSERT_EQ(files.size(), 2u);
		EXPECT_EQ(files[0].find(">From the start") == std::string::npos, mboxrd);
		std::filesystem::remove_all(directory / "out");
	}
}
