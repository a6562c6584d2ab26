// Mail stores as input: archives (tar and zip, under any filter) and
// directories (trees of mailbox files as Thunderbird, mutt and Apple Mail
// keep them, Maildir and Maildir++, MH). Each store is converted by the
// built binary and compared with what is known without it: a folder made
// from a mailbox holds exactly the files (bytes, attributes, times) that
// converting the mailbox on its own makes, and the folder tree mirrors the
// store's as its names say. The archives are made with tar, zip and Python's
// zipfile, which can write the member names no archiver should.

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "input/InputSource.h"
#include "tests/Fixtures.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, std::string>;

// kMailbox with LF line ends, and two one-message mailboxes.
std::string
LfMailbox()
{
	std::string mailbox;
	for (char byte : kMailbox) {
		if (byte != '\r')
			mailbox += byte;
	}
	return mailbox;
}

const std::string kFirst = "From ann@example.com Fri Mar  8 09:41:07 2002\n"
						   "From: Ann <ann@example.com>\n"
						   "Subject: first\n"
						   "Date: Fri, 8 Mar 2002 09:41:07 +0000\n"
						   "\n"
						   "One.\n";
const std::string kSecond = "From cid@example.com Sat Mar  9 10:00:00 2002\n"
							"From: Cid <cid@example.com>\n"
							"Subject: second\n"
							"Date: Sat, 9 Mar 2002 10:00:00 +0000\n"
							"\n"
							"Two.\n";


// What converting one mailbox file on its own makes (its files, snapshotted).
Snapshot
ConvertedAlone(const TemporaryDirectory& directory, const std::string& mailbox,
	const std::vector<std::string>& options = {})
{
	WriteFile(directory / "alone.mbox", mailbox);
	fs::remove_all(directory / "alone");
	std::vector<std::string> arguments = options;
	arguments.push_back("alone.mbox");
	arguments.push_back("alone");
	RunResult result = RunParcelor(arguments, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	Snapshot files = OutputSnapshot(directory / "alone");
	fs::remove_all(directory / "alone");
	fs::remove(directory / "alone.mbox");
	return files;
}


// The files of snapshot whose path starts with folder + "/", by the rest of
// their path.
Snapshot
InFolder(const Snapshot& snapshot, const std::string& folder)
{
	Snapshot files;
	std::string prefix = folder + "/";
	for (const auto& [path, content] : snapshot) {
		if (path.compare(0, prefix.size(), prefix) == 0
			&& path.find('/', prefix.size()) == std::string::npos)
			files[path.substr(prefix.size())] = content;
	}
	return files;
}


// The folders (directories) below directory, by relative path.
std::vector<std::string>
Folders(const fs::path& directory)
{
	std::vector<std::string> folders;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		if (entry.is_directory())
			folders.push_back(fs::relative(entry.path(), directory).string());
	}
	std::sort(folders.begin(), folders.end());
	return folders;
}


RunResult
RunStore(const TemporaryDirectory& directory, const std::vector<std::string>& arguments,
	const std::string& pipedInput = "")
{
	RunOptions options;
	if (!pipedInput.empty()) {
		options.standardInputPath = directory / pipedInput;
		options.standardInputFromPipe = true;
	}
	return RunParcelor(arguments, directory.Path(), options);
}


#define SKIP_WITHOUT_ARCHIVES() \
	if (!CanReadFormat(InputFormat::kXz)) \
		GTEST_SKIP() << "this build reads no archives (no libarchive)"; \
	if (std::string missing = MissingProgram({"tar", "zip", "gzip", "xz", "python3"}); \
		!missing.empty()) \
		GTEST_SKIP() << missing << " is not installed"

}  // namespace


// Google Takeout's archives hold the mail as one mailbox under
// Takeout/Mail, beside other files: each archive, from a file or a pipe,
// makes the folder of the mailbox's path with the files of the mailbox
// converted alone, and passes over the rest.
TEST(StoreTest, TakeoutArchivesConvertLikeTheUnpackedMailbox)
{
	SKIP_WITHOUT_ARCHIVES();
	TemporaryDirectory directory;
	std::string mailbox = LfMailbox();
	Snapshot alone = ConvertedAlone(directory, mailbox);
	ASSERT_GE(alone.size(), 4u);
	fs::create_directories(directory / "unpacked/Takeout/Mail");
	WriteFile(directory / "unpacked/Takeout/Mail/All mail Including Spam and Trash.mbox",
		mailbox);
	WriteFile(directory / "unpacked/Takeout/archive_browser.html", "<html></html>\n");
	const std::string folder = "Takeout/Mail/All mail Including Spam and Trash";
	struct {
		const char* archive;
		std::vector<std::string> command;
		bool viaPipe;
	} cases[] = {
		{"takeout.zip", {"zip", "-qr", "../takeout.zip", "Takeout"}, false},
		{"takeout.tgz", {"tar", "czf", "../takeout.tgz", "Takeout"}, false},
		{"takeout.tgz", {"tar", "czf", "../takeout.tgz", "Takeout"}, true},
		{"takeout.tar.xz", {"tar", "cJf", "../takeout.tar.xz", "Takeout"}, true},
		{"takeout.tar", {"tar", "cf", "../takeout.tar", "Takeout"}, false},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(std::string(example.archive) + (example.viaPipe ? " from a pipe" : ""));
		fs::remove(directory / example.archive);
		ASSERT_EQ(RunProgram(example.command, directory / "unpacked").exitCode, 0);
		fs::remove_all(directory / "out");
		RunResult result = RunStore(directory, {example.viaPipe ? "-" : example.archive, "out"},
			example.viaPipe ? example.archive : "");
		EXPECT_EQ(result.exitCode, 0) << result.standardError;
		EXPECT_EQ(result.standardError, "");
		Snapshot out = OutputSnapshot(directory / "out");
		EXPECT_TRUE(InFolder(out, folder) == alone) << out.size() << " files";
		EXPECT_EQ(out.size(), alone.size());
		// The folder's line, with the mailbox's notes among its dots.
		EXPECT_NE(result.standardOutput.find("  Working\n" + folder + ": "), std::string::npos)
			<< result.standardOutput;
		std::string lines = ".  " + std::to_string(alone.size()) + " messages\nPassed over 1 "
			"member that is not a mailbox.\n  Did " + std::to_string(alone.size())
			+ " messages in 1 folder.\n";
		EXPECT_TRUE(result.standardOutput.ends_with(lines)) << result.standardOutput;
	}
}


// Member names come from whoever made the archive: "..", an absolute path
// and control bytes never lead out of the output directory or reach a name
// raw. Each member that is a mailbox is converted, in archive order; one
// compressed on its own is read through its filter; one that is no mailbox,
// and a directory entry, are passed over.
TEST(StoreTest, MemberNamesAreMadeSafe)
{
	SKIP_WITHOUT_ARCHIVES();
	TemporaryDirectory directory;
	Snapshot first = ConvertedAlone(directory, kFirst);
	Snapshot second = ConvertedAlone(directory, kSecond);
	WriteFile(directory / "first.mbox", kFirst);
	WriteFile(directory / "second.mbox", kSecond);
	ASSERT_EQ(RunProgram({"gzip", "-kn", "second.mbox"}, directory.Path()).exitCode, 0);
	const std::string script =
		"import zipfile\n"
		"z = zipfile.ZipFile('evil.zip', 'w', zipfile.ZIP_DEFLATED)\n"
		"one = open('first.mbox', 'rb').read()\n"
		"z.writestr('../../escaped.mbox', one)\n"
		"z.writestr('/etc/absolute.mbox', one)\n"
		"z.writestr('a\\x1b[1mb/./c.txt', one)\n"
		"z.writestr('dir/', b'')\n"
		"z.writestr('dir/..', one)\n"
		"z.writestr('notes.txt', b'No mail here.\\n')\n"
		"z.writestr('zipped/second.mbox.gz', open('second.mbox.gz', 'rb').read())\n"
		"z.close()\n";
	RunResult made = RunProgram({"python3", "-c", script}, directory.Path());
	ASSERT_EQ(made.exitCode, 0) << made.standardError;
	fs::create_directory(directory / "work");
	fs::rename(directory / "evil.zip", directory / "work/evil.zip");
	TemporaryDirectory& root = directory;
	RunResult result = RunParcelor({"evil.zip", "out"}, (root / "work").c_str());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(Folders(root / "work/out"), (std::vector<std::string>{"a_[1mb", "a_[1mb/c",
		"dir", "escaped", "etc", "etc/absolute", "zipped", "zipped/second"}));
	Snapshot out = OutputSnapshot(root / "work/out");
	EXPECT_TRUE(InFolder(out, "escaped") == first);
	EXPECT_TRUE(InFolder(out, "etc/absolute") == first);
	EXPECT_TRUE(InFolder(out, "a_[1mb/c") == first);
	// "dir/.." is the folder "dir", not the output directory's parent.
	EXPECT_TRUE(InFolder(out, "dir") == first);
	EXPECT_TRUE(InFolder(out, "zipped/second") == second);
	EXPECT_EQ(out.size(), 4 * first.size() + second.size());
	// Nothing beside the archive and the output directory, nothing above.
	EXPECT_EQ(Folders(root / "work"), (std::vector<std::string>{"out", "out/a_[1mb",
		"out/a_[1mb/c", "out/dir", "out/escaped", "out/etc", "out/etc/absolute", "out/zipped",
		"out/zipped/second"}));
	EXPECT_FALSE(fs::exists(root / "escaped.mbox"));
	EXPECT_FALSE(fs::exists(root / "escaped"));
	EXPECT_NE(result.standardOutput.find("Passed over 1 member that is not a mailbox.\n"
		"  Did 5 messages in 5 folders.\n"), std::string::npos) << result.standardOutput;
	EXPECT_EQ(result.standardOutput.find('\x1b'), std::string::npos);
}


// A Thunderbird profile's "Local Folders": mailbox files without a
// suffix, subfolders in NAME.sbd, an index file beside each mailbox, an
// empty mailbox, and a file that is no mail. The folder tree mirrors it; the
// index files and the empty mailbox are passed over without a word, the
// other file with one.
TEST(StoreTest, ThunderbirdFoldersBecomeAFolderTree)
{
	TemporaryDirectory directory;
	Snapshot both = ConvertedAlone(directory, kFirst + "\n" + kSecond);
	Snapshot first = ConvertedAlone(directory, kFirst);
	Snapshot second = ConvertedAlone(directory, kSecond);
	fs::path store = directory / "Local Folders";
	fs::create_directories(store / "Inbox.sbd/Lists.sbd");
	WriteFile(store / "Inbox", kFirst + "\n" + kSecond);
	WriteFile(store / "Inbox.msf", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n");
	WriteFile(store / "Sent", kFirst);
	WriteFile(store / "Sent.msf", "");
	WriteFile(store / "Inbox.sbd/Lists", kSecond);
	WriteFile(store / "Inbox.sbd/Lists.sbd/Rust", kFirst);
	WriteFile(store / "filterlog.html", "<html></html>\n");
	WriteFile(store / "Trash", "");

	RunResult result = RunParcelor({"Local Folders", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(result.standardError, "");
	EXPECT_EQ(result.standardOutput, "Input file: \"Local Folders\", Output directory prefix: "
		"\"out/\".  Working\n"
		"Inbox: ..  2 messages\n"
		"Inbox/Lists: .  1 message\n"
		"Inbox/Lists/Rust: .  1 message\n"
		"Sent: .  1 message\n"
		"Passed over 1 file that is not a mailbox.\n"
		"  Did 5 messages in 4 folders.\n");
	Snapshot out = OutputSnapshot(directory / "out");
	EXPECT_TRUE(InFolder(out, "Inbox") == both);
	EXPECT_TRUE(InFolder(out, "Inbox/Lists") == second);
	EXPECT_TRUE(InFolder(out, "Inbox/Lists/Rust") == first);
	EXPECT_TRUE(InFolder(out, "Sent") == first);
	EXPECT_EQ(Folders(directory / "out"), (std::vector<std::string>{"Inbox", "Inbox/Lists",
		"Inbox/Lists/Rust", "Sent"}));
}


// Apple Mail keeps each mailbox as a bundle NAME.mbox holding "mbox" and
// its index files: a bundle in a tree is the folder NAME, and a bundle given
// as the input puts its messages into the output directory itself.
TEST(StoreTest, AppleMailBundlesAreFolders)
{
	TemporaryDirectory directory;
	Snapshot first = ConvertedAlone(directory, kFirst);
	fs::create_directories(directory / "Mailboxes/Work.mbox");
	WriteFile(directory / "Mailboxes/Work.mbox/mbox", kFirst);
	WriteFile(directory / "Mailboxes/Work.mbox/Info.plist", "<plist/>\n");
	WriteFile(directory / "Mailboxes/Work.mbox/table_of_contents", std::string(40, '\0'));

	RunResult tree = RunParcelor({"Mailboxes", "tree"}, directory.Path());
	EXPECT_EQ(tree.exitCode, 0) << tree.standardError;
	EXPECT_NE(tree.standardOutput.find("\nWork: .  1 message\n  Did 1 messages in 1 folder.\n"),
		std::string::npos) << tree.standardOutput;
	EXPECT_TRUE(InFolder(OutputSnapshot(directory / "tree"), "Work") == first);

	for (const char* input : {"Mailboxes/Work.mbox", "Mailboxes/Work.mbox/"}) {
		SCOPED_TRACE(input);
		fs::remove_all(directory / "one");
		RunResult one = RunParcelor({input, "one"}, directory.Path());
		EXPECT_EQ(one.exitCode, 0) << one.standardError;
		EXPECT_TRUE(OutputSnapshot(directory / "one") == first);
	}
}


// A Maildir: each file of new/ and cur/ is one message, in the order of the
// names, whatever its lines (a body line "From " with a date splits
// nothing); with --keep-status its flags tell the read state, without it
// every message is Read. A message whose Date does not read keeps the
// file's own time. Maildir++ folders nest below it; tmp/ and the server's
// files are passed over.
TEST(StoreTest, MaildirFilesAreMessagesWithTheirFlags)
{
	TemporaryDirectory directory;
	fs::path maildir = directory / "Maildir";
	for (const char* part : {"cur", "new", "tmp", ".Lists.Rust/cur", ".Lists.Rust/new"})
		fs::create_directories(maildir / part);
	const std::string seen = "From: Ann <ann@example.com>\nSubject: seen\n"
							 "Date: Fri, 8 Mar 2002 09:41:07 +0000\n\n"
							 "From here on a line of the body:\n"
							 "From ann@example.com Fri Mar  8 09:41:07 2002\n";
	const std::string replied = "From: Bo <bo@example.com>\nSubject: replied\n"
								"Date: Sat, 9 Mar 2002 10:00:00 +0000\n\nTwo.\n";
	const std::string undated = "From: Cy <cy@example.com>\nSubject: no date\n\nThree.\n";
	WriteFile(maildir / "cur/1015571267.1.host:2,S", seen);
	WriteFile(maildir / "cur/1015668000.2.host:2,RS", replied);
	WriteFile(maildir / "new/1015700000.3.host", undated);
	WriteFile(maildir / "tmp/1015700001.4.host", undated);
	WriteFile(maildir / "dovecot-uidlist", "3 V1 N4\n");
	WriteFile(maildir / ".Lists.Rust/cur/1015571268.5.host:2,", seen);
	auto fileTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
	fs::last_write_time(maildir / "new/1015700000.3.host", fileTime);

	for (bool keepStatus : {true, false}) {
		SCOPED_TRACE(keepStatus ? "--keep-status" : "without --keep-status");
		fs::remove_all(directory / "out");
		std::vector<std::string> arguments = {"Maildir", "out"};
		if (keepStatus)
			arguments.insert(arguments.begin(), "--keep-status");
		RunResult result = RunParcelor(arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 0) << result.standardError;
		EXPECT_NE(result.standardOutput.find("\nMaildir: ...  3 messages\nLists/Rust: .  "
			"1 message\n  Did 4 messages in 2 folders.\n"), std::string::npos)
			<< result.standardOutput;
		RunResult listing = RunListattr({"-l", "-a", "MAIL:status", "out/Ann - Fri Mar  8 "
			"09:41:07 2002", "out/Bo - Sat Mar  9 10:00:00 2002", "out/Lists/Rust/Ann - Fri "
			"Mar  8 09:41:07 2002"}, directory.Path());
		EXPECT_EQ(listing.exitCode, 0) << listing.standardError;
		EXPECT_EQ(listing.standardOutput, keepStatus ? "Read\nReplied\nNew\n"
			: "Read\nRead\nRead\n");
		// The file is the message's bytes, CR LF, nothing split off.
		EXPECT_EQ(ReadFile(directory / "out/Ann - Fri Mar  8 09:41:07 2002"), WithCrLf(seen));
		// The undated one is named and timed after its file.
		int undatedFiles = 0;
		for (const auto& entry : fs::directory_iterator(directory / "out")) {
			if (entry.path().filename().string().rfind("Cy - ", 0) == 0) {
				undatedFiles++;
				auto difference = entry.last_write_time() - fileTime;
				EXPECT_LT(std::chrono::abs(difference), std::chrono::seconds(1));
			}
		}
		EXPECT_EQ(undatedFiles, 1);
	}
}


// An MH folder: numbered files in numeric order (10 after 9), its
// .mh_sequences naming the unseen ones, which --keep-status makes New.
TEST(StoreTest, MhFoldersReadTheirSequences)
{
	TemporaryDirectory directory;
	fs::create_directories(directory / "Mail/inbox");
	for (int number : {1, 2, 9, 10}) {
		WriteFile(directory / ("Mail/inbox/" + std::to_string(number)),
			"From: Sender " + std::to_string(number) + " <s@example.com>\nSubject: "
			+ std::to_string(number) + "\nDate: Fri, 8 Mar 2002 09:41:0" + std::to_string(number % 10)
			+ " +0000\n\nText.\n");
	}
	WriteFile(directory / "Mail/inbox/.mh_sequences", "cur: 9\nunseen: 2 9-10\n");
	WriteFile(directory / "Mail/inbox/,3", "From: Deleted <d@example.com>\n\nGone.\n");
	RunResult result = RunParcelor({"--keep-status", "-l", "Mail", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(result.standardOutput,
		"out/inbox/Sender 1 - Fri Mar  8 09:41:01 2002\n"
		"out/inbox/Sender 2 - Fri Mar  8 09:41:02 2002\n"
		"out/inbox/Sender 9 - Fri Mar  8 09:41:09 2002\n"
		"out/inbox/Sender 10 - Fri Mar  8 09:41:00 2002\n");
	RunResult listing = RunListattr({"-l", "-a", "MAIL:status",
		"out/inbox/Sender 1 - Fri Mar  8 09:41:01 2002",
		"out/inbox/Sender 2 - Fri Mar  8 09:41:02 2002",
		"out/inbox/Sender 9 - Fri Mar  8 09:41:09 2002",
		"out/inbox/Sender 10 - Fri Mar  8 09:41:00 2002"}, directory.Path());
	EXPECT_EQ(listing.exitCode, 0) << listing.standardError;
	EXPECT_EQ(listing.standardOutput, "Read\nNew\nNew\nNew\n");
}


// --update over a store: a second run finds every message saved, folder by
// folder, and makes nothing; a message added to one mailbox is the one new
// file. The output directory may lie inside the store: it is passed over.
TEST(StoreTest, UpdateOverAStoreSavesOnlyWhatIsNew)
{
	TemporaryDirectory directory;
	fs::path store = directory / "Mail";
	fs::create_directories(store / "Inbox.sbd");
	WriteFile(store / "Inbox", kFirst);
	WriteFile(store / "Inbox.sbd/Lists", kSecond);
	RunResult first = RunParcelor({"--update", "Mail", "Mail/out"}, directory.Path());
	EXPECT_EQ(first.exitCode, 0) << first.standardError;
	Snapshot before = OutputSnapshot(store / "out");
	EXPECT_EQ(before.size(), 2u);

	RunResult again = RunParcelor({"--update", "Mail", "Mail/out"}, directory.Path());
	EXPECT_EQ(again.exitCode, 0) << again.standardError;
	EXPECT_NE(again.standardOutput.find("\nInbox:   0 messages, 1 already saved\n"
		"Inbox/Lists:   0 messages, 1 already saved\n"
		"  Did 0 messages in 2 folders, 2 already saved.\n"), std::string::npos)
		<< again.standardOutput;
	EXPECT_TRUE(OutputSnapshot(store / "out") == before);

	WriteFile(store / "Inbox", kFirst + "\n" + kSecond);
	RunResult added = RunParcelor({"--update", "-l", "Mail", "Mail/out"}, directory.Path());
	EXPECT_EQ(added.exitCode, 0) << added.standardError;
	EXPECT_EQ(added.standardOutput, "Mail/out/Inbox/Cid - Sat Mar  9 10:00:00 2002\n");
	EXPECT_EQ(OutputSnapshot(store / "out").size(), 3u);
}


// A walk never follows a symbolic link, to a mailbox or to a directory, so
// a store cannot pull in what lies outside it.
TEST(StoreTest, SymbolicLinksAreNotFollowed)
{
	TemporaryDirectory directory;
	fs::create_directories(directory / "outside");
	WriteFile(directory / "outside/Secret", kFirst);
	fs::create_directories(directory / "store");
	WriteFile(directory / "store/Inbox", kSecond);
	fs::create_symlink("../outside/Secret", directory / "store/Linked");
	fs::create_directory_symlink("../outside", directory / "store/Elsewhere");
	RunResult result = RunParcelor({"-q", "store", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(Folders(directory / "out"), std::vector<std::string>{"Inbox"});
	EXPECT_EQ(OutputSnapshot(directory / "out").size(), 1u);
}


// A directory without a mailbox makes nothing but the output directory, and
// says so on standard error, exit 0, as a mailbox without a message does.
TEST(StoreTest, AStoreWithoutMailboxesSaysSo)
{
	TemporaryDirectory directory;
	fs::create_directories(directory / "empty/sub");
	WriteFile(directory / "empty/sub/notes", "Nothing here.\n");
	RunResult result = RunParcelor({"empty", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "warning: no mailbox found in \"empty\"\n");
	EXPECT_EQ(result.standardOutput, "Input file: \"empty\", Output directory prefix: \"out/\"."
		"  Working\nPassed over 1 file that is not a mailbox.\n  Did 0 messages in 0 folders.\n");
	EXPECT_TRUE(fs::is_empty(directory / "out"));
}


// A mailbox that fails to read stops the run with its path within the
// store, exit 1; the folders before it stay complete, and nothing follows.
TEST(StoreTest, AnErrorInOneMailboxStopsTheRunWithItsPath)
{
	if (!CanReadFormat(InputFormat::kXz))
		GTEST_SKIP() << "this build reads no compressed input (no libarchive)";
	if (std::string missing = MissingProgram({"gzip", "tar"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed";
	TemporaryDirectory directory;
	Snapshot first = ConvertedAlone(directory, kFirst);
	fs::create_directories(directory / "store");
	WriteFile(directory / "store/A", kFirst);
	WriteFile(directory / "store/B.mbox", kSecond + "\n" + kFirst);
	ASSERT_EQ(RunProgram({"gzip", "-n", "store/B.mbox"}, directory.Path()).exitCode, 0);
	// Damaged in its CRC, after the text of both messages.
	std::string compressed = ReadFile(directory / "store/B.mbox.gz");
	compressed[compressed.size() - 8] = static_cast<char>(compressed[compressed.size() - 8] ^ 1);
	WriteFile(directory / "store/B.mbox.gz", compressed);
	WriteFile(directory / "store/C", kSecond);
	ASSERT_EQ(RunProgram({"tar", "cf", "../store.tar", "A", "B.mbox.gz", "C"},
			directory / "store").exitCode, 0);
	// The store as a directory and as an archive: the file made from the
	// damaged mailbox (or member) is removed, the other mailbox's stay.
	for (const char* input : {"store", "store.tar"}) {
		SCOPED_TRACE(input);
		fs::remove_all(directory / "out");
		RunResult result = RunParcelor({input, "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardError, "Error Message:\nError while reading from \""
			+ std::string(input) + "/B.mbox.gz\", error code $8000704A/-2147454902 (Bad "
			"message) has occured.\n"
			"1 file made from the damaged data was removed; --keep-damaged keeps it\n");
		EXPECT_EQ(Folders(directory / "out"), (std::vector<std::string>{"A", "B"}));
		EXPECT_TRUE(InFolder(OutputSnapshot(directory / "out"), "A") == first);
		EXPECT_TRUE(InFolder(OutputSnapshot(directory / "out"), "B").empty());
		EXPECT_EQ(result.standardOutput.find("Did"), std::string::npos) << result.standardOutput;
	}
}


// Damage that libarchive itself does not look for, or lets pass: the CRC
// of a gzip trailer after tar's end marker, and a tar header whose checksum
// does not match (which libarchive would skip). Each is damage to tar and
// gzip too, and stops the run, exit 1: the files made from the last member
// before the damaged trailer are removed, those of a member before a
// damaged header stay.
TEST(StoreTest, DamageAfterAMemberIsAnError)
{
	SKIP_WITHOUT_ARCHIVES();
	TemporaryDirectory directory;
	Snapshot first = ConvertedAlone(directory, kFirst);
	fs::create_directories(directory / "store");
	WriteFile(directory / "store/A", kFirst);
	WriteFile(directory / "store/B", kSecond);
	WriteFile(directory / "store/AB", kFirst + "\n" + kSecond);
	ASSERT_EQ(RunProgram({"tar", "czf", "../good.tgz", "AB"}, directory / "store").exitCode, 0);
	ASSERT_EQ(RunProgram({"tar", "cf", "../good.tar", "A", "B"}, directory / "store").exitCode,
		0);
	struct {
		const char* archive;
		const char* good;
		int64_t flipped;  // from the end when negative
		std::vector<std::string> check;
		std::string error;
		const char* folder;
		Snapshot kept;
	} cases[] = {
		{"crc.tgz", "good.tgz", -8, {"gzip", "-t", "crc.tgz"},
			"Error Message:\nError while reading from \"crc.tgz/AB\", error code "
			"$8000704A/-2147454902 (Bad message) has occured.\n"
			"1 file made from the damaged data was removed; --keep-damaged keeps it\n",
			"AB", {}},
		{"header.tar", "good.tar", 1024, {"tar", "tf", "header.tar"},
			"Error Message:\nError while reading from \"header.tar\", error code "
			"$8000704A/-2147454902 (Bad message) has occured.\n",
			"A", first},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(example.archive);
		std::string bytes = ReadFile(directory / example.good);
		size_t at = static_cast<size_t>(example.flipped < 0
			? static_cast<int64_t>(bytes.size()) + example.flipped : example.flipped);
		bytes[at] = static_cast<char>(bytes[at] ^ 1);
		WriteFile(directory / example.archive, bytes);
		EXPECT_NE(RunProgram(example.check, directory.Path()).exitCode, 0);
		fs::remove_all(directory / "out");
		RunResult result = RunParcelor({example.archive, "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardError, example.error);
		EXPECT_EQ(Folders(directory / "out"), std::vector<std::string>{example.folder});
		Snapshot out = OutputSnapshot(directory / "out");
		EXPECT_TRUE(out.size() == example.kept.size() && InFolder(out, example.folder)
			== example.kept) << out.size() << " files";
		EXPECT_EQ(result.standardOutput.find("Did"), std::string::npos) << result.standardOutput;
	}
}


// Member names in UTF-8, as zip tools write them with the zip's UTF-8 flag
// (Python, 7-Zip, Windows, macOS) and tar in a pax header: the folder has
// the name, although the run keeps the C locale.
TEST(StoreTest, Utf8MemberNamesKeepTheirFolders)
{
	SKIP_WITHOUT_ARCHIVES();
	TemporaryDirectory directory;
	Snapshot first = ConvertedAlone(directory, kFirst);
	fs::create_directories(directory / "store/g");
	WriteFile(directory / "store/g/Bo\xc3\xaete.mbox", kFirst);
	const std::string script =
		"import zipfile\n"
		"z = zipfile.ZipFile('../utf8.zip', 'w')\n"
		"z.write('g/Bo\\u00eete.mbox')\n"
		"z.close()\n"
		"assert zipfile.ZipFile('../utf8.zip').infolist()[0].flag_bits & 0x800\n";
	RunResult zipped = RunProgram({"python3", "-c", script}, directory / "store");
	ASSERT_EQ(zipped.exitCode, 0) << zipped.standardError;
	ASSERT_EQ(RunProgram({"tar", "--format=pax", "-cf", "../pax.tar", "g/Bo\xc3\xaete.mbox"},
			directory / "store").exitCode, 0);
	for (const char* archive : {"utf8.zip", "pax.tar"}) {
		SCOPED_TRACE(archive);
		fs::remove_all(directory / "out");
		RunResult result = RunParcelor({"-q", archive, "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0) << result.standardError;
		EXPECT_EQ(Folders(directory / "out"),
			(std::vector<std::string>{"g", "g/Bo\xc3\xaete"}));
		EXPECT_TRUE(InFolder(OutputSnapshot(directory / "out"), "g/Bo\xc3\xaete") == first);
	}
}


// A folder whose name a file of the run took (here a message's file, named
// after its sender and date) is made as that name's numbered variant, as a
// file's name would be, and its subfolders go below it; a second run puts
// each message beside its copy, and the hint names the output directory.
TEST(StoreTest, AFolderNamedLikeAFileGetsANumberedName)
{
	SKIP_WITHOUT_ARCHIVES();
	TemporaryDirectory directory;
	Snapshot first = ConvertedAlone(directory, kFirst);
	ASSERT_EQ(first.size(), 1u);
	const std::string file = first.begin()->first;
	fs::create_directories(directory / ("store/a/" + file));
	WriteFile(directory / "store/a.mbox", kFirst);
	WriteFile(directory / ("store/a/" + file + ".mbox"), kFirst);
	WriteFile(directory / ("store/a/" + file + "/x.mbox"), kFirst);
	ASSERT_EQ(RunProgram({"tar", "cf", "../store.tar", "a.mbox", "a/" + file + ".mbox",
			"a/" + file + "/x.mbox"}, directory / "store").exitCode, 0);
	RunResult result = RunParcelor({"store.tar", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(Folders(directory / "out"), (std::vector<std::string>{"a",
		"a/" + file + " - 1", "a/" + file + " - 1/x"}));
	Snapshot out = OutputSnapshot(directory / "out");
	EXPECT_TRUE(InFolder(out, "a") == first);
	EXPECT_TRUE(InFolder(out, "a/" + file + " - 1") == first);
	EXPECT_TRUE(InFolder(out, "a/" + file + " - 1/x") == first);
	EXPECT_NE(result.standardOutput.find("\na/" + file + " - 1: "), std::string::npos)
		<< result.standardOutput;

	RunResult again = RunParcelor({"-q", "store.tar", "out"}, directory.Path());
	EXPECT_EQ(again.exitCode, 0) << again.standardError;
	EXPECT_EQ(again.standardError,
		"hint: 3 messages were already saved in out; --update skips them\n");
	EXPECT_EQ(Folders(directory / "out"), (std::vector<std::string>{"a",
		"a/" + file + " - 1", "a/" + file + " - 1/x"}));
	EXPECT_EQ(OutputSnapshot(directory / "out").size(), 6u);
}


// Each mailbox file of a store is read under the shared lock a single
// input takes: a writer's lock held past --lock-wait stops the run there,
// naming the mailbox; --no-lock reads it all the same.
TEST(StoreTest, EachMailboxIsReadUnderASharedLock)
{
	TemporaryDirectory directory;
	fs::create_directories(directory / "store");
	WriteFile(directory / "store/A", kFirst);
	WriteFile(directory / "store/B", kSecond);
	int descriptor = open((directory / "store/B").c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_GE(descriptor, 0);
	struct flock lock = {};
	lock.l_type = F_WRLCK;
	lock.l_whence = SEEK_SET;
	ASSERT_EQ(fcntl(descriptor, F_SETLK, &lock), 0);
	RunResult held = RunParcelor({"--lock-wait", "0", "store", "out"}, directory.Path());
	EXPECT_EQ(held.exitCode, 1);
	EXPECT_EQ(held.standardError, "Error Message:\nUnable to lock \"store/B\" for reading: "
		"another program held a lock on it for 0 seconds (--lock-wait, --no-lock), error code "
		"$8000700B/-2147454965 (Resource temporarily unavailable) has occured.\n");
	EXPECT_EQ(Folders(directory / "out"), std::vector<std::string>{"A"});
	RunResult unlocked = RunParcelor({"--no-lock", "-q", "store", "again"}, directory.Path());
	EXPECT_EQ(unlocked.exitCode, 0) << unlocked.standardError;
	EXPECT_EQ(Folders(directory / "again"), (std::vector<std::string>{"A", "B"}));
	close(descriptor);
}


// A walk stays on the store's file system: a file system mounted inside the
// store (here a ramfs, which needs root) is not entered.
TEST(StoreTest, MountPointsAreNotCrossed)
{
	TemporaryDirectory directory;
	fs::create_directories(directory / "store");
	WriteFile(directory / "store/Inbox", kFirst);
	RamFileSystem mounted(directory / "store/Mounted");
	if (!mounted.Mounted())
		GTEST_SKIP() << "mounting a ramfs needs root";
	WriteFile(directory / "store/Mounted/Other", kSecond);
	RunResult result = RunParcelor({"-q", "store", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(Folders(directory / "out"), std::vector<std::string>{"Inbox"});
}
