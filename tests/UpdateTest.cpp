// Reruns with --update, end to end: a message is known by its Message-ID or
// by its text without the status headers, whatever its file is named; a
// cut-off copy does not count as the message; a run without --update hints
// at it; the mailbox is read under a shared fcntl lock; a saved file that
// cannot be read is named; and runs into one directory never interleave
// with an --update run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kits/FileIO.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

const std::string kWorking = "Input file: \"in.mbox\", Output directory prefix: \"out/\".  Working";

// A message with a Message-ID, with the status headers a mail reader writes.
std::string
Ann(const std::string& status = "Status: N\n", const std::string& body = "Hello, Bob.\n"
	"How are you?\n")
{
	return "From ann@example.com Fri Mar  8 09:41:07 2002\n"
		   "From: Ann Lee <ann@example.com>\n"
		   "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
		   "Message-ID: <1@example.com>\n"
		+ status + "\n" + body;
}
const std::string kAnnName = "Ann Lee - Fri Mar  8 09:41:07 2002";

// A message without one.
std::string
Bob(const std::string& status = "")
{
	return "From bob@example.com Sat Mar  9 10:00:00 2002\n"
		   "From: Bob Ray <bob@example.com>\n"
		   "Date: Sat, 09 Mar 2002 10:00:00 +0000\n"
		+ status + "\nFine.\n";
}
const std::string kBobName = "Bob Ray - Sat Mar  9 10:00:00 2002";

// Lines of body text, about size bytes in all.
std::string
Lines(size_t size)
{
	std::string lines;
	for (int number = 0; lines.size() < size; number++)
		lines += "Line " + std::to_string(number) + " of a long body.\n";
	return lines;
}

const std::string kCarl = "From carl@example.com Sun Mar 10 11:00:00 2002\n"
						  "From: Carl Orr <carl@example.com>\n"
						  "Date: Sun, 10 Mar 2002 11:00:00 +0000\n"
						  "Message-ID: <3@example.com>\n"
						  "\n"
						  "New.\n";
const std::string kCarlName = "Carl Orr - Sun Mar 10 11:00:00 2002";

std::string
Done(int saved, int already)
{
	return "  Did " + std::to_string(saved) + " messages, " + std::to_string(already)
		+ " already saved.\n";
}

std::string
ErrorReport(const std::string& message)
{
	return "Error Message:\n" + message + "\n";
}

// Sets PARCELOR_TEST_LINK_METHOD for one scope ("" leaves it unset).
class LinkMethod {
public:
	explicit LinkMethod(const char* method)
	{
		if (*method != '\0')
			setenv("PARCELOR_TEST_LINK_METHOD", method, 1);
	}
	~LinkMethod() { unsetenv("PARCELOR_TEST_LINK_METHOD"); }
	LinkMethod(const LinkMethod&) = delete;
	LinkMethod& operator=(const LinkMethod&) = delete;
};

class UpdateTest : public testing::Test {
protected:
	RunResult Run(const std::vector<std::string>& arguments, const std::string& mailbox,
		const std::string& timeZone = "UTC")
	{
		WriteFile(fDirectory / "in.mbox", mailbox);
		RunOptions options;
		options.timeZone = timeZone;
		return RunParcelor(arguments, fDirectory.Path(), options);
	}

	Tree Output() { return ReadTree(fDirectory / "out"); }

	TemporaryDirectory fDirectory;
};

}  // namespace


TEST_F(UpdateTest, ARerunSkipsWhatAnEarlierRunSavedWhateverItIsNamed)
{
	struct RerunCase {
		const char* name;
		std::string first;  // the mailbox of the first run
		std::string again;  // and of the run with --update after it
		std::string timeZone;  // of the second run
		std::string standardOutput;  // of the second run
		std::vector<std::string> newFiles;  // that the second run made
	} const cases[] = {
		{"the same mailbox", Ann() + Bob(), Ann() + Bob(), "UTC", kWorking + Done(0, 2), {}},
		{"status headers rewritten", Ann() + Bob(),
			Ann("Status: RO\nX-Status: A\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 0\n")
				+ Bob("X-UID: 12\nContent-Length: 7\nLines: 1\n"),
			"UTC", kWorking + Done(0, 2), {}},
		// The names differ: the dates are shown in another zone.
		{"another time zone", Ann() + Bob(), Ann() + Bob(), "Europe/Berlin",
			"Input file: \"in.mbox\", Output directory prefix: \"out/\".  Working"
				+ Done(0, 2), {}},
		{"a grown mailbox", Ann() + Bob(), Ann() + Bob() + kCarl, "UTC",
			kWorking + "." + Done(1, 2), {kCarlName}},
		{"without a Message-ID, status headers rewritten", Bob("Status: N\n"),
			Bob("Status: RO\nX-Keywords: $Seen\n"), "UTC", kWorking + Done(0, 1), {}},
		// Read whole, past the first block and past the later ones.
		{"without a Message-ID, 6 KB", Bob() + Lines(6 * 1024), Bob() + Lines(6 * 1024), "UTC",
			kWorking + Done(0, 1), {}},
		{"without a Message-ID, 100 KB", Bob() + Lines(100 * 1024), Bob() + Lines(100 * 1024),
			"UTC", kWorking + Done(0, 1), {}},
		{"without a Message-ID, another body", Bob(),
			Bob() + "More.\n", "UTC", kWorking + "Had to increment output name \"out/"
				+ kBobName + " - 1\" to avoid similarly named files.\n." + Done(1, 0),
			{kBobName + " - 1"}},
		// Both are saved the first time, both skipped the next.
		{"two messages with one Message-ID", Ann() + Ann("", "Another text.\n"),
			Ann() + Ann("", "Another text.\n"), "UTC", kWorking + Done(0, 2), {}},
		// A file of the same Message-ID that holds another body (and is no
		// cut-off copy) is another message.
		{"one Message-ID, another text", Ann(), Ann("", "Quite another text.\n"), "UTC",
			kWorking + "Had to increment output name \"out/" + kAnnName + " - 1\" to avoid "
				"similarly named files.\n." + Done(1, 0), {kAnnName + " - 1"}},
	};
	for (const RerunCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		fs::remove_all(fDirectory / "out");
		RunResult first = Run({"-u", "in.mbox", "out"}, testCase.first);
		ASSERT_EQ(first.exitCode, 0) << first.standardError;
		Tree before = Output();
		Tree sums = TreeChecksums(fDirectory / "out");

		RunResult again = Run({"-u", "in.mbox", "out"}, testCase.again, testCase.timeZone);
		EXPECT_EQ(again.exitCode, 0);
		EXPECT_EQ(again.standardOutput, testCase.standardOutput);
		EXPECT_EQ(again.standardError, "");
		ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));
		Tree after = Output();
		std::vector<std::string> made;
		for (const auto& [name, content] : after) {
			if (before.count(name) == 0)
				made.push_back(name);
		}
		EXPECT_EQ(made, testCase.newFiles);
	}
}


TEST_F(UpdateTest, OneMessageIdIsOneMessageOnlyWithOneBody)
{
	// Two posts of a mailing list archive, 46 seconds apart, with one
	// Message-ID.
	auto post = [](const std::string& time, const std::string& body,
					const std::string& status = "") {
		return "From nabble@example.com Tue Jun  5 10:" + time + " 2007\n"
			   "From: Poster <p@example.com>\n"
			   "Date: Tue, 05 Jun 2007 10:" + time + " +0000\n"
			   "Message-ID: <17664764.post@talk.nabble.com>\n"
			+ status + "\n" + body;
	};
	// A message of a 1989 spool, which has no header lines: mutt wrote some
	// when it opened the spool.
	const std::string spool = "From joe Fri Mar 10 09:00:00 1989\nHello from 1989.\n";
	const std::string opened = "From joe Fri Mar 10 09:00:00 1989\nStatus: RO\n"
		"Content-Length: 17\nLines: 1\n\nHello from 1989.\n";
	// A Gmail Takeout export, without a Message-ID, exported again with
	// other labels.
	auto takeout = [](const std::string& labels) {
		return "From 1634523@xxx Sat Mar  9 10:00:00 2019\nX-GM-THRID: 1634523\n"
			   "X-Gmail-Labels: " + labels + "\nFrom: Gee <g@example.com>\n"
			   "Date: Sat, 09 Mar 2019 10:00:00 +0000\n\nLabelled.\n";
	};
	// A patch posted to a list, whose lines end in tabs and other control
	// bytes, and the text an earlier version saved of it, which had them
	// trimmed from every line.
	const std::string controls = std::string("+\tint x;\t\n context \f\n\t\n+")
		+ std::string(1, '\0') + "\n";
	const std::string trimmed = "+\tint x;\n context \n\n+\n";
	auto patch = [](const std::string& messageId, const std::string& body) {
		// Named B, one second later, when it has a Message-ID.
		return messageId.empty()
			? "From a@b Mon Jan  1 00:00:00 2001\nFrom: A <a@b>\nSubject: patch\n\n" + body
			: "From b@b Mon Jan  1 00:00:01 2001\nFrom: B <b@b>\n" + messageId
				+ "Subject: patch\n\n" + body;
	};
	struct SharedIdCase {
		const char* name;
		std::string one;
		std::string other;
		bool same;  // the other is the one message, rewritten
	} const cases[] = {
		{"same Message-ID, different bodies", post("00:00", "First post.\n"),
			post("00:46", "Second post.\n"), false},
		{"same Message-ID, same body, status rewritten",
			post("00:00", "First post.\n"),
			post("00:00", "First post.\n\n", "Status: RO\nX-Status: A\n"), true},
		{"a header section added to a headerless message", spool, opened, true},
		{"Takeout labels changed", takeout("Inbox"), takeout("Inbox,Important"), true},
		{"same Message-ID, trailing control bytes of lines trimmed",
			patch("Message-ID: <m1@x>\n", trimmed), patch("Message-ID: <m1@x>\n", controls),
			true},
		{"trailing control bytes of lines trimmed, no Message-ID", patch("", trimmed),
			patch("", controls), true},
	};
	for (const SharedIdCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		// Both in one mailbox: two messages, in a plain run and a first
		// --update run alike (files of the run itself never count); both
		// found again by the next --update run.
		for (const char* update : {"", "-u"}) {
			SCOPED_TRACE(update);
			fs::remove_all(fDirectory / "out");
			std::vector<std::string> arguments{"in.mbox", "out"};
			if (*update != '\0')
				arguments.insert(arguments.begin(), update);
			RunResult both = Run(arguments, testCase.one + testCase.other);
			EXPECT_EQ(both.exitCode, 0) << both.standardError;
			EXPECT_EQ(Output().size(), 2u);
			EXPECT_TRUE(both.standardOutput.ends_with(*update != '\0' ? Done(2, 0)
				: "  Did 2 messages.\n")) << both.standardOutput;
		}
		RunResult again = Run({"-u", "in.mbox", "out"}, testCase.one + testCase.other);
		EXPECT_TRUE(again.standardOutput.ends_with(Done(0, 2)))
			<< again.standardOutput;

		// One saved, then the other: saved unless it is the same message.
		fs::remove_all(fDirectory / "out");
		ASSERT_EQ(Run({"-u", "in.mbox", "out"}, testCase.one).exitCode, 0);
		Tree sums = TreeChecksums(fDirectory / "out");
		RunResult other = Run({"-u", "in.mbox", "out"}, testCase.other);
		EXPECT_EQ(other.exitCode, 0);
		EXPECT_EQ(other.standardError, "");
		EXPECT_TRUE(other.standardOutput.ends_with(testCase.same ? Done(0, 1) : Done(1, 0)))
			<< other.standardOutput;
		EXPECT_EQ(Output().size(), testCase.same ? 1u : 2u);
		ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));
	}

	// A file of the message saved by another program, with LF line ends and
	// empty lines at its end, is the message.
	fs::remove_all(fDirectory / "out");
	fs::create_directory(fDirectory / "out");
	WriteFile(fDirectory / "out/saved.eml", post("00:00", "First post.\n\n\n"));
	RunResult found = Run({"-u", "in.mbox", "out"}, post("00:00", "First post.\n"));
	EXPECT_EQ(found.standardOutput, kWorking + Done(0, 1));

	// A directory as an earlier version left it, which trimmed the trailing
	// control bytes of every line: its files are the messages, and the one
	// whose only difference is at the end of its last line is no cut-off
	// copy of its message.
	fs::remove_all(fDirectory / "out");
	fs::create_directory(fDirectory / "out");
	WriteFile(fDirectory / "out/A - Mon Jan  1 00:00:00 2001",
		WithCrLf(patch("", trimmed)));
	WriteFile(fDirectory / "out/B - Mon Jan  1 00:00:01 2001",
		WithCrLf(patch("Message-ID: <m1@x>\n", "+\tint y;\n")));
	Tree sums = TreeChecksums(fDirectory / "out");
	RunResult earlier = Run({"-u", "in.mbox", "out"},
		patch("", controls) + "\n" + patch("Message-ID: <m1@x>\n", "+\tint y;\t\n"));
	EXPECT_EQ(earlier.exitCode, 0);
	EXPECT_EQ(earlier.standardError, "");
	EXPECT_EQ(earlier.standardOutput, kWorking + Done(0, 2));
	ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));
	EXPECT_EQ(Output().size(), 2u);
}


TEST_F(UpdateTest, ACutOffCopyIsCompletedBesideIt)
{
	// The mail system was writing Ann's message when the first run read it:
	// once cut within a line, once after a whole line; the files made
	// unnamed, or by name, where the text is checked before the file is made.
	for (const char* method : {"", "exclusive"}) {
	LinkMethod forced(method);
	for (const std::string& cut : {std::string("Hello, B"), std::string("Hello, Bob.\n")}) {
		SCOPED_TRACE(std::string(method) + " " + cut);
		fs::remove_all(fDirectory / "out");
		RunResult first = Run({"-u", "in.mbox", "out"}, Bob() + Ann("Status: N\n", cut));
		ASSERT_EQ(first.exitCode, 0) << first.standardError;
		Tree sums = TreeChecksums(fDirectory / "out");

		// A mail reader has marked it read since.
		RunResult again = Run({"-u", "in.mbox", "out"}, Bob() + Ann("Status: RO\n"));
		EXPECT_EQ(again.exitCode, 0);
		EXPECT_EQ(again.standardError, "");
		EXPECT_EQ(again.standardOutput, kWorking + "Had to increment output name \"out/"
			+ kAnnName + " - 1\" to avoid similarly named files.\n\"out/" + kAnnName
			+ " - 1\" completes the cut-off copy \"out/" + kAnnName + "\".\n." + Done(1, 1));
		EXPECT_EQ(ReadFile(fDirectory / ("out/" + kAnnName + " - 1")),
			WithCrLf(Ann("Status: RO\n")));
		ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));

		// Now the whole message is there.
		RunResult third = Run({"-ul", "in.mbox", "out"}, Bob() + Ann("Status: RO\n"));
		EXPECT_EQ(third.standardOutput, "");
		EXPECT_EQ(Output().size(), 3u);
	}
	}

	// The messages after the one that completes a copy (each in the buffers
	// of one before it, with one writer or several) complete nothing.
	for (const char* jobs : {"1", "4"}) {
		SCOPED_TRACE(std::string("-j ") + jobs);
		fs::remove_all(fDirectory / "out");
		ASSERT_EQ(Run({"-u", "in.mbox", "out"}, Ann("Status: N\n", "Hello, B")).exitCode, 0);
		const std::string dave = "From dave@example.com Mon Mar 11 12:00:00 2002\n"
								 "From: Dave Moe <dave@example.com>\n"
								 "Date: Mon, 11 Mar 2002 12:00:00 +0000\n\nLater.\n";
		RunResult after = Run({"-u", "-j", jobs, "in.mbox", "out"}, Ann() + kCarl + Bob()
			+ dave);
		EXPECT_EQ(after.exitCode, 0);
		EXPECT_EQ(after.standardError, "");
		EXPECT_EQ(after.standardOutput, kWorking + "Had to increment output name \"out/"
			+ kAnnName + " - 1\" to avoid similarly named files.\n\"out/" + kAnnName
			+ " - 1\" completes the cut-off copy \"out/" + kAnnName + "\".\n...." + Done(4, 0));
	}

	// A copy that ends at another line is not cut from this message: the
	// message is saved beside it, without the note.
	fs::remove_all(fDirectory / "out");
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, Ann("Status: N\n", "Hello, Bill.\n")).exitCode, 0);
	RunResult other = Run({"-u", "in.mbox", "out"}, Ann());
	EXPECT_EQ(other.standardOutput, kWorking + "Had to increment output name \"out/" + kAnnName
		+ " - 1\" to avoid similarly named files.\n." + Done(1, 0));
}


TEST_F(UpdateTest, OnlyRegularFilesOfEarlierRunsCount)
{
	// The message's bytes behind a symbolic link, a FIFO and a directory at
	// candidate names, and files of other bytes at the next 96 candidates:
	// none of them is the message, and nothing is opened but regular files.
	// The message is saved at the first free candidate.
	fs::create_directory(fDirectory / "out");
	WriteFile(fDirectory / "elsewhere", WithCrLf(Ann()));
	fs::create_symlink("../elsewhere", fDirectory / ("out/" + kAnnName));
	ASSERT_EQ(mkfifo((fDirectory / ("out/" + kAnnName + " - 1")).c_str(), 0644), 0);
	fs::create_directory(fDirectory / ("out/" + kAnnName + " - 2"));
	for (int number = 3; number < 99; number++)
		WriteFile(fDirectory / ("out/" + kAnnName + " - " + std::to_string(number)), "other");
	Tree sums = TreeChecksums(fDirectory.Path());

	RunResult result = Run({"-u", "in.mbox", "out"}, Ann());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardOutput, kWorking + "Had to increment output name \"out/"
		+ kAnnName + " - 99\" to avoid similarly named files.\n." + Done(1, 0));
	EXPECT_EQ(result.standardError, "");
	ExpectUnchanged(sums, TreeChecksums(fDirectory.Path()));
	EXPECT_EQ(ReadFile(fDirectory / ("out/" + kAnnName + " - 99")), WithCrLf(Ann()));

	// A regular file with the message's Message-ID, under any name, is it.
	fs::remove(fDirectory / ("out/" + kAnnName + " - 99"));
	WriteFile(fDirectory / "out/saved by hand", WithCrLf(Ann("Status: RO\n")));
	RunResult found = Run({"-u", "in.mbox", "out"}, Ann());
	EXPECT_EQ(found.exitCode, 0);
	EXPECT_EQ(found.standardOutput, kWorking + Done(0, 1));
}


TEST_F(UpdateTest, ARunWithoutUpdateHintsAtIt)
{
	struct HintCase {
		std::vector<std::string> arguments;
		std::string mailbox;
		std::string standardError;
	} const cases[] = {
		{{"in.mbox", "out"}, Ann() + Bob(),
			"hint: 2 messages were already saved in out; --update skips them\n"},
		{{"-l", "in.mbox", "out/"}, Ann() + kCarl,
			"Had to increment output name \"out/" + kAnnName + " - 1\" to avoid similarly "
			"named files.\nhint: 1 message was already saved in out; --update skips it\n"},
		// Hints go to standard error: -q silences standard output only.
		{{"-q", "in.mbox", "out"}, Ann(),
			"hint: 1 message was already saved in out; --update skips it\n"},
		{{"-u", "in.mbox", "out"}, Ann() + Bob(), ""},
		// Rewritten status headers give other bytes: the name search cannot tell.
		{{"in.mbox", "out"}, Ann("Status: RO\n"), ""},
	};
	for (const char* method : {"", "exclusive"})
	for (const HintCase& testCase : cases) {
		LinkMethod forced(method);
		SCOPED_TRACE(std::string(method) + " " + testCase.arguments[0] + " "
			+ std::to_string(testCase.mailbox.size()));
		fs::remove_all(fDirectory / "out");
		ASSERT_EQ(Run({"-q", "in.mbox", "out"}, Ann() + Bob()).exitCode, 0);
		RunResult result = Run(testCase.arguments, testCase.mailbox);
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, testCase.standardError);
	}

	// Copies made by the run itself never count.
	fs::remove_all(fDirectory / "out");
	RunResult twice = Run({"in.mbox", "out"}, Ann() + Ann());
	EXPECT_EQ(twice.standardError, "");

	// Only the files the name search meets are compared, and the search of
	// a name goes on where the run's last one of that name ended: the second
	// message of a name is not compared with "- 1", which holds it.
	fs::remove_all(fDirectory / "out");
	const std::string sameName = Ann() + Ann("Status: N\n", "Bye.\n");
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, sameName).exitCode, 0);
	RunResult rerun = Run({"-l", "in.mbox", "out"}, sameName);
	EXPECT_EQ(rerun.exitCode, 0);
	EXPECT_EQ(rerun.standardOutput, "out/" + kAnnName + " - 2\nout/" + kAnnName + " - 3\n");
	EXPECT_EQ(rerun.standardError, "Had to increment output name \"out/" + kAnnName
		+ " - 2\" to avoid similarly named files.\nHad to increment output name \"out/"
		+ kAnnName + " - 3\" to avoid similarly named files.\n"
		"hint: 1 message was already saved in out; --update skips it\n");
}


// The hint names the output directory as it was given, "/" included. The
// runs write into the root of a file system of their own: in a mount
// namespace of their own, a tmpfs with the system's folders bound into it
// becomes their root.
TEST_F(UpdateTest, TheHintNamesTheRootDirectoryAsSlash)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "a root of its own needs root";
	if (std::string missing = MissingProgram({"unshare", "chroot", "mount"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package util-linux)";
	fs::create_directory(fDirectory / "root");
	WriteFile(fDirectory / "in.mbox", Ann());
	const std::string script = "set -e\n"
		"root=$1; program=$2\n"
		"mount -t tmpfs parcelor-root \"$root\"\n"
		"for folder in /usr /lib /lib64 /lib32 /libx32 /bin /sbin /etc /proc /dev "
		"\"$(dirname \"$program\")\"; do\n"
		"  [ -e \"$folder\" ] || continue\n"
		"  mkdir -p \"$root$folder\"\n"
		"  mount --rbind \"$folder\" \"$root$folder\"\n"
		"done\n"
		"cp in.mbox \"$root/in.mbox\"\n"
		"chroot \"$root\" \"$program\" -q /in.mbox / 2>/dev/null\n"
		"exec chroot \"$root\" \"$program\" /in.mbox /\n";
	RunResult result = RunProgram({"unshare", "--mount", "sh", "-c", script, "sh",
		fDirectory / "root", PARCELOR_BINARY}, fDirectory.Path());
	if (result.exitCode != 0 && result.standardOutput.empty())
		GTEST_SKIP() << "no root of its own: " << result.standardError;
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardOutput, "Input file: \"/in.mbox\", Output directory prefix: "
		"\"/\".  WorkingHad to increment output name \"/" + kAnnName + " - 1\" to avoid "
		"similarly named files.\n.  Did 1 messages.\n");
	const std::string hint = "hint: 1 message was already saved in /; --update skips it\n";
	EXPECT_TRUE(result.standardError.size() >= hint.size()
		&& result.standardError.compare(result.standardError.size() - hint.size(),
			   hint.size(), hint) == 0)
		<< result.standardError;
}


namespace {

// A process that takes a lock with takeLock (true when it holds it) and
// keeps it for the given time; the lock is held once the constructor
// returns, when Locked() says so.
class LockHolder {
public:
	LockHolder(const std::function<bool()>& takeLock, std::chrono::milliseconds hold)
	{
		int ready[2];
		if (pipe(ready) != 0)
			return;
		fProcess = fork();
		if (fProcess == 0) {
			close(ready[0]);
			if (!takeLock())
				_exit(1);
			if (write(ready[1], "x", 1) != 1)
				_exit(1);
			usleep(static_cast<useconds_t>(hold.count() * 1000));
			_exit(0);
		}
		close(ready[1]);
		char byte;
		fLocked = fProcess > 0 && read(ready[0], &byte, 1) == 1;
		close(ready[0]);
	}
	~LockHolder()
	{
		if (fProcess > 0)
			waitpid(fProcess, nullptr, 0);
	}
	LockHolder(const LockHolder&) = delete;
	LockHolder& operator=(const LockHolder&) = delete;

	bool Locked() const { return fLocked; }

private:
	pid_t fProcess = -1;
	bool fLocked = false;
};


// A process that holds an fcntl write lock on path, as a mail system does
// while it appends, for the given time.
class LockingWriter : public LockHolder {
public:
	LockingWriter(const std::string& path, std::chrono::milliseconds hold)
		:
		LockHolder([&path] {
			int descriptor = open(path.c_str(), O_RDWR);
			struct flock lock = {};
			lock.l_type = F_WRLCK;
			lock.l_whence = SEEK_SET;
			return descriptor >= 0 && fcntl(descriptor, F_SETLK, &lock) == 0;
		}, hold)
	{
	}
};

}  // namespace


TEST_F(UpdateTest, TheMailboxIsReadUnderASharedLock)
{
	using std::chrono::milliseconds;
	const std::string lockError = ErrorReport("Unable to lock \"in.mbox\" for reading: "
		"another program held a lock on it for 1 second (--lock-wait, --no-lock), error "
		"code $8000700B/-2147454965 (Resource temporarily unavailable) has occured.");
	struct LockCase {
		const char* name;
		milliseconds hold;
		std::vector<std::string> arguments;
		int exitCode;
		std::string standardError;
		milliseconds atLeast;  // how long the run waits
		milliseconds atMost;
	} const cases[] = {
		{"the writer finishes within the wait", milliseconds(2000), {"in.mbox", "out"}, 0, "",
			milliseconds(1500), milliseconds(9000)},
		{"longer than --lock-wait", milliseconds(2500), {"--lock-wait=1", "in.mbox", "out"},
			1, lockError, milliseconds(900), milliseconds(2200)},
		{"--no-lock", milliseconds(1500), {"--no-lock", "in.mbox", "out"}, 0, "",
			milliseconds(0), milliseconds(1200)},
	};
	for (const LockCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		fs::remove_all(fDirectory / "out");
		WriteFile(fDirectory / "in.mbox", Ann() + Bob());
		LockingWriter writer(fDirectory / "in.mbox", testCase.hold);
		ASSERT_TRUE(writer.Locked());
		auto start = std::chrono::steady_clock::now();
		RunResult result = RunParcelor(testCase.arguments, fDirectory.Path());
		auto waited = std::chrono::duration_cast<milliseconds>(
			std::chrono::steady_clock::now() - start);
		EXPECT_EQ(result.exitCode, testCase.exitCode);
		EXPECT_EQ(result.standardError, testCase.standardError);
		EXPECT_GE(waited, testCase.atLeast);
		EXPECT_LE(waited, testCase.atMost);
		if (testCase.exitCode == 0) {
			EXPECT_EQ(result.standardOutput, kWorking + "..  Did 2 messages.\n");
			EXPECT_EQ(Output(), (Tree{{kAnnName, WithCrLf(Ann())}, {kBobName, WithCrLf(Bob())}}));
		} else {
			// Nothing was made, not even the output directory.
			EXPECT_EQ(result.standardOutput, "");
			EXPECT_FALSE(fs::exists(fDirectory / "out"));
		}
	}
}


TEST_F(UpdateTest, TheMailboxInTheOutputDirectoryIsNoCopyOfItsFirstMessage)
{
	// Without an output directory the files go beside the mailbox, whose
	// header section is that of its first message.
	const std::string working = "Input file: \"in.mbox\", Output directory prefix: \"\".  Working";
	RunResult first = Run({"-u", "in.mbox"}, Ann() + Bob());
	EXPECT_EQ(first.exitCode, 0);
	EXPECT_EQ(first.standardOutput, working + ".." + Done(2, 0));
	RunResult again = Run({"-u", "in.mbox"}, Ann() + Bob());
	EXPECT_EQ(again.standardOutput, working + Done(0, 2));
	EXPECT_EQ(ReadTree(fDirectory.Path()).size(), 3u);
}


TEST_F(UpdateTest, ManyFilesAreReadOnSeveralThreadsAlike)
{
	// Enough files of earlier runs to be read on several threads; half of
	// them with a Message-ID.
	std::string mailbox;
	for (int number = 0; number < 1200; number++) {
		mailbox += "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: Sender "
			+ std::to_string(number % 40) + "\n"
			+ (number % 2 ? "Message-ID: <" + std::to_string(number) + "@a>\n" : "")
			+ "Status: N\n\nText " + std::to_string(number) + ".\n";
	}
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, mailbox).exitCode, 0);
	std::string marked = mailbox;
	for (size_t at = 0; (at = marked.find("Status: N", at)) != std::string::npos;)
		marked.replace(at, 9, "Status: RO");
	for (const char* jobs : {"1", "8"}) {
		SCOPED_TRACE(jobs);
		RunResult again = Run({"-u", "-j", jobs, "in.mbox", "out"},
			marked + "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: New\n"
				"Date: Sat, 09 Mar 2002 10:00:00 +0000\n\nNew.\n");
		EXPECT_EQ(again.exitCode, 0);
		EXPECT_EQ(again.standardOutput, kWorking + "." + Done(1, 1200));
		ASSERT_TRUE(fs::remove(fDirectory / "out/New - Sat Mar  9 10:00:00 2002"));
	}
}


TEST_F(UpdateTest, AFullDiskStopsOnlyAtAMessageNotSavedBefore)
{
	ASSERT_EQ(Run({"-u", "in.mbox", "out"}, Ann() + Bob()).exitCode, 0);
	Tree sums = TreeChecksums(fDirectory / "out");
	// The saved messages are never written again; the new one fails, and
	// the report names the file it was written for.
	FailingCalls calls("write:ENOSPC:0");
	WriteFile(fDirectory / "in.mbox", Ann() + Bob() + kCarl);
	RunResult again = RunParcelor({"-u", "in.mbox", "out"}, fDirectory.Path(), calls.Options());
	EXPECT_EQ(again.exitCode, 1);
	EXPECT_EQ(again.standardOutput, kWorking);
	EXPECT_EQ(again.standardError, ErrorReport("Only wrote 0 bytes of "
		+ std::to_string(WithCrLf(kCarl).size()) + " for out/" + kCarlName + ", error code "
		"$8000701C/-2147454948 (No space left on device) has occured."));
	ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));
	EXPECT_EQ(Output().size(), 2u);
	EXPECT_EQ(calls.Log(), "write ENOSPC\n");
}


namespace {

// The number of a message of Numbered, with at least two digits.
std::string
TwoDigits(int number)
{
	std::string digits = std::to_string(number);
	if (digits.size() < 2)
		digits.insert(digits.begin(), '0');
	return digits;
}

// A mailbox of count messages, each with a name and a Message-ID of its own.
// (Built by appending: g++ -O3 warns of a false overlap in "..." + string.)
std::string
Numbered(int count)
{
	std::string mailbox;
	for (int number = 0; number < count; number++) {
		std::string two = TwoDigits(number);
		mailbox += "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: Sender ";
		mailbox += two;
		mailbox += "\nDate: Sat, 09 Mar 2002 10:00:00 +0000\nMessage-ID: <";
		mailbox += two;
		mailbox += "@example.com>\n\nText ";
		mailbox += two;
		mailbox += ".\n";
	}
	return mailbox;
}

std::string
NumberedName(int number)
{
	std::string name = "Sender ";
	name += TwoDigits(number);
	name += " - Sat Mar  9 10:00:00 2002";
	return name;
}

}  // namespace


TEST_F(UpdateTest, ASavedFileThatCannotBeReadIsNamedInAWarning)
{
	// The saved files belong to another user than the one who runs again
	// (nobody, when the tests run as root); a file of mode 000 is readable
	// to neither.
	fs::permissions(fDirectory.Path(), fs::perms::owner_all | fs::perms::group_read
		| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
	const std::string mailbox = Numbered(12);
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, mailbox).exitCode, 0);
	fs::permissions(fDirectory / "out", fs::perms::all);
	const std::string warning = "\" (Permission denied): a message saved there may be saved "
		"again\n";
	RunOptions unprivileged;
	unprivileged.unprivileged = true;

	// One file: named; its message is saved again beside it.
	fs::permissions(fDirectory / ("out/" + NumberedName(3)), fs::perms::none);
	RunResult one = RunParcelor({"-u", "in.mbox", "out"}, fDirectory.Path(), unprivileged);
	EXPECT_EQ(one.exitCode, 0);
	EXPECT_EQ(one.standardError, "warning: cannot read \"out/" + NumberedName(3) + warning);
	EXPECT_EQ(one.standardOutput, kWorking + "Had to increment output name \"out/"
		+ NumberedName(3) + " - 1\" to avoid similarly named files.\n." + Done(1, 11));
	ASSERT_TRUE(fs::remove(fDirectory / ("out/" + NumberedName(3) + " - 1")));

	// Every file: the first ten by name, then how many more; -q silences
	// standard output only.
	for (int number = 0; number < 12; number++)
		fs::permissions(fDirectory / ("out/" + NumberedName(number)), fs::perms::none);
	RunResult all = RunParcelor({"-u", "-q", "in.mbox", "out"}, fDirectory.Path(),
		unprivileged);
	EXPECT_EQ(all.exitCode, 0);
	std::string expected;
	for (int number = 0; number < 10; number++)
		expected += "warning: cannot read \"out/" + NumberedName(number) + warning;
	expected += "warning: cannot read 2 more files in \"out/\": messages saved there may be "
		"saved again\n";
	EXPECT_EQ(all.standardError, expected);
	EXPECT_EQ(all.standardOutput, "");
	EXPECT_EQ(ReadTree(fDirectory / "out").size(), 24u);

	// A read that fails (EIO) is named the same way.
	fs::remove_all(fDirectory / "out");
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, Numbered(2)).exitCode, 0);
	FailingCalls calls("pread:EIO:0:1");
	RunResult failed = RunParcelor({"-u", "in.mbox", "out"}, fDirectory.Path(),
		calls.Options());
	EXPECT_EQ(failed.exitCode, 0);
	EXPECT_EQ(calls.Log(), "pread EIO\n");
	const std::string ioWarning = "\" (Input/output error): a message saved there may be saved "
		"again\n";
	EXPECT_TRUE(failed.standardError == "warning: cannot read \"out/" + NumberedName(0) + ioWarning
		|| failed.standardError == "warning: cannot read \"out/" + NumberedName(1) + ioWarning)
		<< failed.standardError;
	EXPECT_TRUE(failed.standardOutput.ends_with("." + Done(1, 1))) << failed.standardOutput;
}


TEST_F(UpdateTest, SavedFilesAreReadOnSeveralThreadsAlsoWhereTheyMustShareTheirDescriptors)
{
	// Enough saved files for several reading threads, each of which asks
	// for a descriptor table of its own, as a sandbox may refuse.
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, Numbered(1100)).exitCode, 0);
	FailingCalls refused("unshare:EPERM:0");
	RunResult again = RunParcelor({"-u", "-j", "8", "in.mbox", "out"}, fDirectory.Path(),
		refused.Options());
	EXPECT_EQ(again.exitCode, 0);
	EXPECT_EQ(again.standardError, "");
	EXPECT_TRUE(again.standardOutput.ends_with(Done(0, 1100))) << again.standardOutput;
	if (kOwnDescriptorTablesAsked) {
		EXPECT_NE(refused.Log().find("unshare EPERM\n"), std::string::npos);
	}
	EXPECT_EQ(ReadTree(fDirectory / "out").size(), 1100u);
}


TEST_F(UpdateTest, AListingThatFailsStopsTheRunBeforeAnythingIsMade)
{
	// The listing fails at its second read, while the threads started for
	// the entries of its first read are reading them; with one writer, on
	// the one thread.
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, Numbered(2000)).exitCode, 0);
	WriteFile(fDirectory / "in.mbox", Numbered(2010));
	Tree before = Output();
	for (const char* jobs : {"8", "1"}) {
		SCOPED_TRACE(jobs);
		FailingCalls failing("getdents64:EIO:1:1");
		RunResult run = RunParcelor({"-u", "-j", jobs, "in.mbox", "out"}, fDirectory.Path(),
			failing.Options());
		EXPECT_EQ(run.exitCode, 1);
		EXPECT_EQ(run.standardOutput, "");
		EXPECT_EQ(run.standardError, ErrorReport("Unable to read output directory \"out/\", "
			"error code $80007005/-2147454971 (Input/output error) has occured."));
		EXPECT_EQ(failing.Log(), "getdents64 EIO\n");
		EXPECT_EQ(Output(), before);
	}
}


TEST_F(UpdateTest, UnreadableFilesAreNamedAlikeByOneReadingThreadOrSeveral)
{
	// Enough saved files to be read on several threads, 15 of them
	// unreadable, spread over the listing.
	fs::permissions(fDirectory.Path(), fs::perms::owner_all | fs::perms::group_read
		| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
	ASSERT_EQ(Run({"-q", "in.mbox", "out"}, Numbered(1080)).exitCode, 0);
	ASSERT_EQ(ReadTree(fDirectory / "out").size(), 1080u);
	fs::permissions(fDirectory / "out", fs::perms::all);
	std::vector<std::string> names;
	for (const auto& entry : fs::directory_iterator(fDirectory / "out"))
		names.push_back(entry.path().filename());
	std::sort(names.begin(), names.end());
	std::vector<std::string> unreadable;
	for (size_t index = 3; unreadable.size() < 15; index += 71)
		unreadable.push_back(names[index]);
	for (const std::string& name : unreadable)
		fs::permissions(fDirectory / ("out/" + name), fs::perms::none);

	std::string expected;
	for (size_t index = 0; index < 10; index++) {
		expected += "warning: cannot read \"out/" + unreadable[index] + "\" (Permission "
			"denied): a message saved there may be saved again\n";
	}
	expected += "warning: cannot read 5 more files in \"out/\": messages saved there may be "
		"saved again\n";
	RunOptions unprivileged;
	unprivileged.unprivileged = true;
	for (const char* jobs : {"1", "8"}) {
		SCOPED_TRACE(jobs);
		RunResult again = RunParcelor({"-u", "-q", "-l", "-j", jobs, "in.mbox", "out"},
			fDirectory.Path(), unprivileged);
		EXPECT_EQ(again.exitCode, 0);
		EXPECT_EQ(again.standardError, expected);
		// The messages of the unreadable files are saved again.
		std::vector<std::string> listed;
		for (size_t at = 0, end; (end = again.standardOutput.find('\n', at)) != std::string::npos;
			 at = end + 1)
			listed.push_back(again.standardOutput.substr(at, end - at));
		EXPECT_EQ(listed.size(), 15u);
		for (const std::string& path : listed)
			fs::remove(fDirectory / path);
	}
}


namespace {

// A process that holds a flock of the given kind (LOCK_SH or LOCK_EX) on a
// directory for the given time.
class DirectoryLocker : public LockHolder {
public:
	DirectoryLocker(const std::string& path, int kind, std::chrono::milliseconds hold)
		:
		LockHolder([&path, kind] {
			int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			return descriptor >= 0 && flock(descriptor, kind | LOCK_NB) == 0;
		}, hold)
	{
	}
};

}  // namespace


TEST_F(UpdateTest, TheOutputDirectoryIsLockedForTheWholeRun)
{
	using std::chrono::milliseconds;
	const std::string lockError = ErrorReport("Unable to lock output directory \"out/\": "
		"another program held a lock on it for 1 second (--lock-wait, --no-lock), error "
		"code $8000700B/-2147454965 (Resource temporarily unavailable) has occured.");
	const std::string saved = kWorking + "..  Did 2 messages.\n";
	const std::string updated = kWorking + ".." + Done(2, 0);
	struct LockCase {
		const char* name;
		int held;  // by another run: LOCK_EX for an --update run, LOCK_SH for one without
		milliseconds hold;
		std::vector<std::string> arguments;
		std::string standardOutput;  // empty: the run fails
		std::string standardError;
		milliseconds atLeast;  // how long the run waits
		milliseconds atMost;
	} const cases[] = {
		{"runs without --update run side by side", LOCK_SH, milliseconds(2500),
			{"in.mbox", "out"}, saved, "", milliseconds(0), milliseconds(1200)},
		{"an --update run waits for a run without", LOCK_SH, milliseconds(1500),
			{"-u", "in.mbox", "out"}, updated, "", milliseconds(1300), milliseconds(9000)},
		{"a run without waits for an --update run", LOCK_EX, milliseconds(1500),
			{"in.mbox", "out"}, saved, "", milliseconds(1300), milliseconds(9000)},
		{"so does an --update run", LOCK_EX, milliseconds(1500), {"-u", "in.mbox", "out"},
			updated, "", milliseconds(1300), milliseconds(9000)},
		{"longer than --lock-wait", LOCK_SH, milliseconds(2500),
			{"-u", "--lock-wait=1", "in.mbox", "out"}, "", lockError, milliseconds(900),
			milliseconds(2200)},
		{"longer than --lock-wait, without --update", LOCK_EX, milliseconds(2500),
			{"--lock-wait=1", "in.mbox", "out"}, "", lockError, milliseconds(900),
			milliseconds(2200)},
		{"--no-lock", LOCK_EX, milliseconds(2500), {"--no-lock", "-u", "in.mbox", "out"},
			updated, "", milliseconds(0), milliseconds(1200)},
	};
	for (const LockCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		fs::remove_all(fDirectory / "out");
		fs::create_directory(fDirectory / "out");
		WriteFile(fDirectory / "in.mbox", Ann() + Bob());
		DirectoryLocker other(fDirectory / "out", testCase.held, testCase.hold);
		ASSERT_TRUE(other.Locked());
		auto start = std::chrono::steady_clock::now();
		RunResult result = RunParcelor(testCase.arguments, fDirectory.Path());
		auto waited = std::chrono::duration_cast<milliseconds>(
			std::chrono::steady_clock::now() - start);
		EXPECT_EQ(result.exitCode, testCase.standardOutput.empty() ? 1 : 0);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, testCase.standardError);
		EXPECT_GE(waited, testCase.atLeast);
		EXPECT_LE(waited, testCase.atMost);
		EXPECT_EQ(Output().size(), testCase.standardOutput.empty() ? 0u : 2u);
	}
}


namespace {

struct TwoRuns {
	RunResult first;
	RunResult second;
};

// Runs Parcelor twice in directory at once, the second started pause
// seconds after the first, each slowed at every file it names.
TwoRuns
RunTwo(const std::string& directory, const std::string& first, const std::string& second,
	const char* pause)
{
	FailingCalls slow("", "linkat:200:0");
	const std::string script = "\"$0\" " + first + " >first.out 2>first.err & one=$!\n"
		"sleep " + pause + "\n"
		"\"$0\" " + second + " >second.out 2>second.err & two=$!\n"
		"wait $one; echo $? >first.rc\n"
		"wait $two; echo $? >second.rc\n";
	RunResult shell = RunProgram({"sh", "-c", script, PARCELOR_BINARY}, directory,
		slow.Options());
	EXPECT_EQ(shell.exitCode, 0) << shell.standardError;
	TwoRuns runs;
	for (auto [result, name] : {std::pair{&runs.first, "first"}, {&runs.second, "second"}}) {
		std::string path = directory + "/" + name;
		result->exitCode = std::stoi(ReadFile(path + ".rc"));
		result->standardOutput = ReadFile(path + ".out");
		result->standardError = ReadFile(path + ".err");
		fs::remove(path + ".rc");
		fs::remove(path + ".out");
		fs::remove(path + ".err");
	}
	return runs;
}

}  // namespace


TEST_F(UpdateTest, UpdateRunsStartedTogetherSaveEveryMessageOnce)
{
	// As two cron jobs that overlap: one run saves everything, the other
	// waits for it, then finds everything saved.
	WriteFile(fDirectory / "in.mbox", Numbered(5));
	TwoRuns runs = RunTwo(fDirectory.Path(), "-u in.mbox out", "-u in.mbox out", "0");
	EXPECT_EQ(runs.first.exitCode, 0);
	EXPECT_EQ(runs.second.exitCode, 0);
	EXPECT_EQ(runs.first.standardError, "");
	EXPECT_EQ(runs.second.standardError, "");
	std::set<std::string> outputs{runs.first.standardOutput, runs.second.standardOutput};
	EXPECT_EQ(outputs, (std::set<std::string>{kWorking + "....." + Done(5, 0),
		kWorking + Done(0, 5)}));
	Tree output = Output();
	EXPECT_EQ(output.size(), 5u);
	for (int number = 0; number < 5; number++)
		EXPECT_EQ(output.count(NumberedName(number)), 1u) << number;
}


TEST_F(UpdateTest, ARunWithoutUpdateNeverInterleavesWithAnUpdateRun)
{
	const std::string hint = "hint: 5 messages were already saved in out; --update skips them\n";
	WriteFile(fDirectory / "in.mbox", Numbered(5));

	// The --update run first: the other waits, then saves every message
	// again beside the saved ones, and hints at --update.
	TwoRuns updateFirst = RunTwo(fDirectory.Path(), "-u in.mbox out", "in.mbox out", "0.3");
	EXPECT_EQ(updateFirst.first.exitCode, 0);
	EXPECT_EQ(updateFirst.first.standardOutput, kWorking + "....." + Done(5, 0));
	EXPECT_EQ(updateFirst.second.exitCode, 0);
	std::string again = kWorking;
	for (int number = 0; number < 5; number++) {
		again += "Had to increment output name \"out/" + NumberedName(number) + " - 1\" to "
			"avoid similarly named files.\n.";
	}
	EXPECT_EQ(updateFirst.second.standardOutput, again + "  Did 5 messages.\n");
	EXPECT_EQ(updateFirst.second.standardError, hint);
	EXPECT_EQ(Output().size(), 10u);

	// The other first: the --update run waits, then finds everything saved.
	fs::remove_all(fDirectory / "out");
	TwoRuns plainFirst = RunTwo(fDirectory.Path(), "in.mbox out", "-u in.mbox out", "0.3");
	EXPECT_EQ(plainFirst.first.exitCode, 0);
	EXPECT_EQ(plainFirst.first.standardOutput, kWorking + ".....  Did 5 messages.\n");
	EXPECT_EQ(plainFirst.second.exitCode, 0);
	EXPECT_EQ(plainFirst.second.standardOutput, kWorking + Done(0, 5));
	EXPECT_EQ(Output().size(), 5u);
}
