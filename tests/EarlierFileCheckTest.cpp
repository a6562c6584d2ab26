// With --update, the reading tells from a message's bytes whether a file of
// an earlier run holds it, so that such a message goes to no writer: the
// identity of the bytes as read is that of the stored text the assembler
// makes of them, the check says "held" only where the writer would find the
// file too and the header scan would note nothing, and a rerun whose
// messages are all saved opens no writer job.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/Conversion.h"
#include "mail/MessageAssembler.h"
#include "mail/MessageIdentity.h"
#include "run/WriterPool.h"
#include "tests/MailboxGenerator.h"
#include "tests/TestSupport.h"
#include "update/EarlierFileCheck.h"
#include "update/ExistingMessages.h"

namespace {

struct Stored {
	std::string text;
	std::string notes;
};


// What the writer makes of a message read from an LF mailbox.
Stored
Assemble(const std::string& raw)
{
	BString notes;
	MessageAssembler assembler(MessageStart::kSeparator, false, '\n');
	assembler.SetNotes(&notes);
	BString output;
	assembler.AddText(raw.data(), static_cast<int64_t>(raw.size()), output);
	StoredMessage message;
	assembler.Finish(output, message);
	return {std::string(output.String(), static_cast<size_t>(output.Length())),
		std::string(notes.String(), static_cast<size_t>(notes.Length()))};
}


// The check's answer for raw, given in pieces cut at random.
bool
Check(const ExistingMessages& existing, const std::string& raw, std::mt19937_64& random,
	char lineEnd = '\n', bool unquoteFrom = false)
{
	EarlierFileCheck check(existing, unquoteFrom);
	check.Begin(lineEnd);
	for (size_t at = 0; at < raw.size();) {
		size_t piece = std::uniform_int_distribution<size_t>(1, 700)(random);
		piece = std::min(piece, raw.size() - at);
		check.Add(raw.data() + at, piece);
		at += piece;
	}
	return check.Finish();
}


// The saved files of directory, read into existing; the directory stays
// open while existing is in use.
class SavedFiles {
public:
	explicit SavedFiles(const TemporaryDirectory& directory)
		:
		fDescriptor(open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
	{
		EXPECT_GE(fDescriptor, 0);
		EXPECT_EQ(fExisting.Read(fDescriptor, 2), B_OK);
	}
	~SavedFiles() { close(fDescriptor); }
	SavedFiles(const SavedFiles&) = delete;
	SavedFiles& operator=(const SavedFiles&) = delete;

	const ExistingMessages& Table() const { return fExisting; }

private:
	int fDescriptor;
	ExistingMessages fExisting;
};


// The messages of generated mailboxes (near misses of separators, control
// bytes, CR LF and LF lines, messages without an empty line), each also
// with a Message-ID of its own, at most 256 KB each.
std::vector<std::string>
GeneratedMessages()
{
	std::vector<std::string> messages;
	for (uint64_t seed = 1; seed <= 12; seed++) {
		MailboxGenerator generator(seed);
		std::vector<size_t> starts;
		std::string mailbox = generator.Mailbox(starts);
		for (size_t i = 0; i < starts.size(); i++) {
			size_t end = i + 1 < starts.size() ? starts[i + 1] : mailbox.size();
			std::string message = mailbox.substr(starts[i], end - starts[i]);
			if (message.size() > 200 * 1024)
				continue;
			messages.push_back(message);
			size_t firstLineEnd = message.find('\n');
			if (firstLineEnd == std::string::npos)
				continue;
			messages.push_back(message.substr(0, firstLineEnd + 1) + "Message-ID: <"
				+ std::to_string(seed) + "." + std::to_string(i) + "@example.com>\n"
				+ message.substr(firstLineEnd + 1));
		}
	}
	return messages;
}

}  // namespace


// Every generated message: the identity of its bytes is that of its stored
// text, and the check finds the stored file where the writer would, unless
// the header scan notes something; a small file (which the listing reads
// whole) is found without being read again.
TEST(EarlierFileCheckTest, TheBytesAsReadTellWhatTheStoredFileHolds)
{
	std::vector<std::string> messages = GeneratedMessages();
	ASSERT_GT(messages.size(), 100u);
	TemporaryDirectory directory;
	std::vector<Stored> stored;
	for (size_t i = 0; i < messages.size(); i++) {
		stored.push_back(Assemble(messages[i]));
		WriteFile(directory / ("saved " + std::to_string(i)), stored.back().text);
	}
	SavedFiles saved(directory);
	const ExistingMessages& existing = saved.Table();
	std::mt19937_64 random(7);
	int held = 0;
	int noted = 0;
	for (size_t i = 0; i < messages.size(); i++) {
		SCOPED_TRACE("message " + std::to_string(i) + ": " + messages[i].substr(0, 200));
		MessageIdentity identity = IdentityOf(messages[i]);
		ASSERT_EQ(identity, IdentityOf(stored[i].text));
		bool found = Check(existing, messages[i], random);
		held += found ? 1 : 0;
		if (!stored[i].notes.empty()) {
			noted++;
			EXPECT_FALSE(found) << stored[i].notes;
			continue;
		}
		bool holds = false;
		for (const ExistingMessages::File* file : existing.Find(identity))
			holds = holds || existing.Holds(*file, identity);
		EXPECT_TRUE(holds || !found);
		if (!identity.hasMessageId || stored[i].text.size() <= 4000) {
			EXPECT_TRUE(found);
		}
	}
	// Both kinds came up.
	EXPECT_GT(held, 50);
	EXPECT_GT(noted, 0);
}


// The check answers only for an LF mailbox read as it is, and for a header
// section the scan reads without a note; another message of the same
// Message-ID, or a message no file holds, is not found.
TEST(EarlierFileCheckTest, OnlyWhatTheStoredTextIsKnownByIsAnswered)
{
	const std::string raw = "From jane@example.com Fri Mar  8 09:41:07 2002\n"
		"From: Jane Roe <jane@example.com>\nMessage-ID: <c@example.com>\n\nfirst line\n";
	const std::string noted = "From jane@example.com Fri Mar  8 09:41:07 2002\n"
		"a line without a field name\nSubject: hi\n\nbody\n";
	const std::string longLine = "From jane@example.com Fri Mar  8 09:41:07 2002\nSubject: "
		+ std::string(static_cast<size_t>(MessageAssembler::kHeldLineLength), 'x') + "\n\nbody\n";
	TemporaryDirectory directory;
	WriteFile(directory / "saved", Assemble(raw).text);
	WriteFile(directory / "noted", Assemble(noted).text);
	WriteFile(directory / "long", Assemble(longLine).text);
	SavedFiles saved(directory);
	const ExistingMessages& existing = saved.Table();
	std::mt19937_64 random(3);
	EXPECT_TRUE(Check(existing, raw, random));
	EXPECT_FALSE(Check(existing, raw, random, '\r'));
	EXPECT_FALSE(Check(existing, raw, random, '\n', true));
	EXPECT_FALSE(Check(existing, noted, random));
	EXPECT_FALSE(Check(existing, longLine, random));
	std::string otherBody = raw;
	otherBody.replace(otherBody.find("first"), 5, "other");
	EXPECT_FALSE(Check(existing, otherBody, random));
	EXPECT_FALSE(Check(existing, raw + "one more line\n", random));
}


// A rerun with --update whose messages are all saved gives none of them to a
// writer, with one writer or four; one new message gets the one job.
TEST(EarlierFileCheckTest, ARerunWhoseMessagesAreAllSavedOpensNoWriterJob)
{
	TemporaryDirectory directory;
	std::string mailbox;
	for (int i = 0; i < 40; i++) {
		mailbox += "From jane@example.com Fri Mar  8 09:41:07 2002\nFrom: Jane <jane@example.com>\n"
			"Subject: number " + std::to_string(i) + "\n";
		if (i % 2 == 0)
			mailbox += "Message-ID: <" + std::to_string(i) + "@example.com>\n";
		mailbox += "\nbody " + std::to_string(i) + "\n\n";
	}
	std::string input = directory / "in.mbox";
	std::string output = directory / "out";
	WriteFile(input, mailbox);
	auto run = [&](const std::vector<std::string>& options) {
		std::vector<std::string> words = {"Parcelor", "-q"};
		words.insert(words.end(), options.begin(), options.end());
		words.push_back(input);
		words.push_back(output);
		std::vector<char*> arguments;
		for (std::string& word : words)
			arguments.push_back(word.data());
		int64_t before = WriterPool::JobsOpenedInProcess();
		EXPECT_EQ(RunCommand(static_cast<int>(arguments.size()), arguments.data()), B_OK);
		fflush(stdout);
		return WriterPool::JobsOpenedInProcess() - before;
	};
	EXPECT_EQ(run({}), 40);
	EXPECT_EQ(run({"-u", "-j", "4"}), 0);
	EXPECT_EQ(run({"-u", "-j", "1"}), 0);
	mailbox += "From john@example.com Sat Mar  9 09:41:07 2002\nSubject: new\n\nnew\n";
	WriteFile(input, mailbox);
	EXPECT_EQ(run({"-u", "-j", "4"}), 1);
	EXPECT_EQ(run({"-u", "-j", "4"}), 0);

	// Every third message has a header line that the scan notes: those go
	// to writers, between messages that go to none.
	std::string noted;
	for (int i = 0; i < 30; i++) {
		noted += "From jane@example.com Fri Mar  8 09:41:07 2002\nSubject: noted "
			+ std::to_string(i) + "\n" + (i % 3 == 0 ? "a line without a field name\n" : "")
			+ "\nbody\n\n";
	}
	WriteFile(input, noted);
	std::filesystem::remove_all(output);
	EXPECT_EQ(run({}), 30);
	EXPECT_EQ(run({"-u", "-j", "4"}), 10);
	EXPECT_EQ(run({"-u", "-j", "1"}), 10);

	// The message files of a Maildir, one of them with a noted line.
	std::filesystem::remove_all(output);
	input = directory / "Maildir";
	for (const char* part : {"cur", "new", "tmp"})
		std::filesystem::create_directories(input + "/" + part);
	for (int i = 0; i < 6; i++) {
		WriteFile(input + "/cur/10155712" + std::to_string(60 + i) + ".host:2,S",
			"From: Ann <ann@example.com>\nSubject: file " + std::to_string(i) + "\n"
			+ (i == 4 ? "no field name here\n" : "")
			+ "Date: Fri, 8 Mar 2002 09:41:07 +0000\n\nText.\n");
	}
	EXPECT_EQ(run({}), 6);
	EXPECT_EQ(run({"-u", "-j", "4"}), 1);
}
