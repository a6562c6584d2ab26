// Runs with one writer and with eight must be indistinguishable: the same
// files (names, bytes, attributes, and the modification times of messages
// whose date was read), the same standard output and standard error, the
// same exit status. So must runs that name their files another way, forced
// through PARCELOR_TEST_LINK_METHOD. The inputs are the property generator's
// mailboxes, the end-to-end fixtures, the shipped sample and the conversion
// fuzzer's kept inputs, with the options and the output directories that
// change what a run prints or leaves.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/OutputDirectory.h"
#include "tests/Fixtures.h"
#include "tests/MailboxGenerator.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;
// Prepares the run's directory (which holds in.mbox) before the run.
using Preparation = std::function<void(const std::string& directory)>;

struct Outcome {
	RunResult result;
	Tree output;  // OutputSnapshot of "out", empty when there is none
};

Outcome
Convert(const std::string& mailbox, int jobs, const std::vector<std::string>& options = {},
	const Preparation& prepare = {}, const RunOptions& runOptions = {})
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", mailbox);
	if (prepare)
		prepare(directory.Path());
	std::vector<std::string> arguments{"-j", std::to_string(jobs)};
	arguments.insert(arguments.end(), options.begin(), options.end());
	arguments.push_back("in.mbox");
	arguments.push_back("out");
	Outcome outcome;
	outcome.result = RunParcelor(arguments, directory.Path(), runOptions);
	if (fs::is_directory(directory / "out"))
		outcome.output = OutputSnapshot(directory / "out");
	return outcome;
}

void
ExpectSame(const Outcome& expected, const Outcome& actual)
{
	EXPECT_EQ(actual.result.exitCode, expected.result.exitCode);
	EXPECT_EQ(actual.result.standardOutput, expected.result.standardOutput);
	EXPECT_EQ(actual.result.standardError, expected.result.standardError);
	// Compared whole, not shown: the files may run to megabytes.
	EXPECT_EQ(actual.output.size(), expected.output.size());
	for (const auto& [name, content] : expected.output) {
		auto found = actual.output.find(name);
		if (found == actual.output.end())
			ADD_FAILURE() << "\"" << name << "\" is missing";
		else
			EXPECT_TRUE(found->second == content) << "\"" << name << "\" differs";
	}
}

void
ExpectSameWithOneAndEightWriters(const std::string& mailbox,
	const std::vector<std::string>& options = {}, const Preparation& prepare = {},
	const RunOptions& runOptions = {})
{
	ExpectSame(Convert(mailbox, 1, options, prepare, runOptions),
		Convert(mailbox, 8, options, prepare, runOptions));
}

std::string
Sample()
{
	return ReadFile(std::string(PARCELOR_SOURCE_DIR) + "/examples/sample.mbox");
}

// A mailbox of two messages per sender and date, so that names collide.
std::string
Colliding()
{
	return kOneMessage + kOneMessage + kMailbox + kOneMessage;
}

// Messages whose To, Cc and Subject are cut to fit the attribute space of
// ext4, with the read state of mutt and Thunderbird, between small ones.
std::string
Oversized()
{
	std::string recipients;
	for (int index = 0; index < 300; index++)
		recipients += (index > 0 ? ", " : "") + std::string("Person ") + std::to_string(index)
			+ " <p" + std::to_string(index) + "@example.org>";
	std::string big = "From jane@example.com Fri Mar  8 09:41:07 2002\nFrom: Big\nTo: "
		+ recipients + "\nCc: " + recipients + "\nSubject: " + std::string(70000, 's')
		+ "\nStatus: O\nX-Status: A\n\nText.\n";
	return kOneMessage + big + "From x Fri Mar  8 09:41:07 2002\nFrom: Bird\n"
		"X-Mozilla-Status: 0000\n\nText.\n" + big + kOneMessage;
}


// Lines longer than the 1 MB that is held of a line, which come to the
// writer in pieces (or, made by name, whole): runs of control bytes of 1 MB
// and more stay text wherever the pieces are cut, shorter ones at a line's
// end are trimmed.
std::string
LongLines()
{
	const size_t megabyte = 1024 * 1024;
	std::string tabs(megabyte + megabyte / 2, '\t');
	return "From jane@example.com Fri Mar  8 09:41:07 2002\nFrom: Long\nSubject: "
		+ std::string(megabyte + 10, 's') + "\n\ntext" + tabs + "\nmore" + tabs + "x\n"
		+ std::string(3 * megabyte, 'y') + tabs + "\n" + std::string(2 * megabyte, 'z')
		+ std::string(megabyte / 2, '\t') + "\n\n"
		+ "From jane@example.com Fri Mar  8 09:41:08 2002\nFrom: End\n\nlast"
		+ std::string(megabyte, '\x01');
}

}  // namespace


TEST(IdentityTest, GeneratedMailboxes)
{
	for (int seed = 1; seed <= 100; seed++) {
		SCOPED_TRACE("seed " + std::to_string(seed));
		MailboxGenerator generator(static_cast<uint64_t>(seed));
		std::vector<size_t> starts;
		ExpectSameWithOneAndEightWriters(generator.Mailbox(starts));
	}
}


TEST(IdentityTest, FixturesSampleAndFuzzInputs)
{
	std::vector<std::string> mailboxes{kMailbox, Colliding(), Sample()};
	for (const auto& entry : fs::directory_iterator(std::string(PARCELOR_SOURCE_DIR)
			 + "/tests/fuzz/corpus/FuzzConversion"))
		mailboxes.push_back(ReadFile(entry.path().string()));
	for (size_t index = 0; index < mailboxes.size(); index++) {
		SCOPED_TRACE("mailbox " + std::to_string(index));
		ExpectSameWithOneAndEightWriters(mailboxes[index]);
	}
}


TEST(IdentityTest, OptionsAndExistingFiles)
{
	const std::string name = "Jane Roe - Fri Mar  8 09:41:07 2002";
	Preparation takenAndLinked = [&](const std::string& directory) {
		fs::create_directory(directory + "/out");
		WriteFile(directory + "/out/" + name, "existing");
		fs::create_symlink("nowhere", directory + "/out/" + name + " - 1");
	};
	Preparation allTaken = [&](const std::string& directory) {
		fs::create_directory(directory + "/out");
		for (int attempt = 1; attempt <= 99; attempt++) {
			WriteFile(directory + "/out/" + name
				+ (attempt == 1 ? "" : " - " + std::to_string(attempt - 1)), "taken");
		}
	};
	// An earlier run saved the first half of the mailbox.
	Preparation savedBefore = [&](const std::string& directory) {
		WriteFile(directory + "/half.mbox", kOneMessage + kMailbox.substr(0, 300));
		RunResult result = RunParcelor({"half.mbox", "out"}, directory);
		ASSERT_EQ(result.exitCode, 0) << result.standardError;
	};
	// Messages with and without a Message-ID, marked read since an earlier
	// run saved them; the last, longer than a piece of text handed to a
	// writer, was cut off then.
	auto marked = [](const std::string& status, size_t lastBody) {
		std::string mailbox;
		for (int number = 0; number < 6; number++) {
			mailbox += "From s@example.com Sat Mar  9 10:00:0" + std::to_string(number)
				+ " 2002\nFrom: Sender <s@example.com>\n"
				+ (number % 2 ? "" : "Message-ID: <" + std::to_string(number) + "@a>\n")
				+ status + "\nText " + std::to_string(number) + ".\n";
		}
		return mailbox + "From s@example.com Sat Mar  9 10:00:09 2002\nFrom: Sender\n"
			"Message-ID: <last@a>\n" + status + "\n" + std::string(lastBody, 'x') + "\n";
	};
	Preparation markedAndCut = [&](const std::string& directory) {
		WriteFile(directory + "/before.mbox", marked("Status: N\n", 300000));
		RunResult result = RunParcelor({"before.mbox", "out"}, directory);
		ASSERT_EQ(result.exitCode, 0) << result.standardError;
	};
	Preparation plainFile = [](const std::string& directory) {
		WriteFile(directory + "/out", "a plain file");
	};
	struct OptionCase {
		const char* name;
		std::string mailbox;
		std::vector<std::string> options;
		Preparation prepare;
	} const cases[] = {
		{"taken names and a dangling link", Colliding(), {}, takenAndLinked},
		{"all names taken", kOneMessage + kOneMessage, {}, allTaken},
		{"update", Colliding(), {"--update"}, savedBefore},
		{"update, read marks and a cut-off copy", marked("Status: RO\nX-Status: A\n", 600000),
			{"--update"}, markedAndCut},
		{"list", Colliding(), {"--list"}, {}},
		{"null-terminated list, quiet", Colliding(), {"-qz"}, {}},
		{"lenient", Sample(), {"--lenient"}, {}},
		{"sync", Colliding(), {"--sync"}, {}},
		{"values cut to fit, read state kept", Oversized(), {"--keep-status"}, {}},
		{"output path is a plain file", kOneMessage, {}, plainFile},
	};
	for (const OptionCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		ExpectSameWithOneAndEightWriters(testCase.mailbox, testCase.options,
			testCase.prepare);
	}
}


TEST(IdentityTest, AFileSizeLimitStopsBothAtTheSameMessage)
{
	std::string mailbox;
	for (int index = 0; index < 12; index++) {
		mailbox += "From s Sat Mar  9 10:00:00 2002\nFrom: Sender " + std::to_string(index)
			+ "\n\n" + std::string(static_cast<size_t>(1000 + 700 * index), 'x') + "\n";
	}
	RunOptions limited;
	limited.fileSizeLimit = 5000;
	Outcome one = Convert(mailbox, 1, {}, {}, limited);
	EXPECT_EQ(one.result.exitCode, 1);
	EXPECT_NE(one.result.standardError.find("Only wrote 5000 bytes of"), std::string::npos);
	ExpectSame(one, Convert(mailbox, 8, {}, {}, limited));
}


TEST(IdentityTest, ThreadsTheHostRefusesChangeNothing)
{
	// Enough messages, and for the rerun enough saved files, for every
	// kind of thread a run starts: writers, the reading, the check, the
	// directory's readers. The host refuses threads from the first on, or
	// after a few; whatever could not start, this thread does.
	std::string mailbox;
	for (int index = 0; index < 600; index++) {
		std::string number = std::to_string(index);
		mailbox += "From s Sat Mar  9 10:00:00 2002\nFrom: Sender " + number
			+ "\nMessage-ID: <" + number + "@example.com>\n\nText " + number + ".\n";
	}
	const std::string saved = mailbox.substr(0, mailbox.rfind("From s", mailbox.size() - 200));
	auto rerun = [&saved](const std::string& directory) {
		WriteFile(directory + "/first.mbox", saved);
		ASSERT_EQ(RunParcelor({"-q", "first.mbox", "out"}, directory).exitCode, 0);
	};
	for (bool update : {false, true}) {
		std::vector<std::string> options;
		if (update)
			options.push_back("-u");
		Preparation prepare = update ? Preparation(rerun) : Preparation();
		Outcome expected = Convert(mailbox, 8, options, prepare);
		ASSERT_EQ(expected.result.exitCode, 0);
		for (const char* refusal : {"pthread_create:EAGAIN:0", "pthread_create:EAGAIN:1",
				 "pthread_create:EAGAIN:2", "pthread_create:EAGAIN:4"}) {
			SCOPED_TRACE(std::string(refusal) + (update ? ", --update" : ""));
			FailingCalls calls(refusal);
			ExpectSame(expected, Convert(mailbox, 8, options, prepare, calls.Options()));
			EXPECT_NE(calls.Log().find("pthread_create EAGAIN\n"), std::string::npos);
		}
	}
}


TEST(IdentityTest, AReadErrorStopsBothAfterTheSameMessages)
{
	// The first read takes the input's first bytes, which tell its format;
	// the rest comes whole with the second; the next one fails, so the
	// last message is cut off and the ones before it are complete.
	std::string complete;
	for (int index = 0; index < 12; index++) {
		complete += "From s Sat Mar  9 10:00:00 2002\nFrom: Sender " + std::to_string(index)
			+ "\n\n" + std::string(static_cast<size_t>(500 + 300 * index), 'x') + "\n";
	}
	const std::string last = "From s Sat Mar  9 10:00:00 2002\nFrom: Cut off\n\nx\n";
	Outcome reference = Convert(complete, 1);
	ASSERT_EQ(reference.result.exitCode, 0);
	const std::string count = "  Did 12 messages.\n";
	ASSERT_TRUE(reference.result.standardOutput.ends_with(count));

	struct ReadErrorCase {
		const char* failure;
		const char* refused;
		const char* reason;
	} const cases[] = {
		{"read:EIO:2", "read EIO\n", "$80007005/-2147454971 (Input/output error)"},
		// As from a socket whose peer went away.
		{"read:ECONNRESET:2", "read ECONNRESET\n",
			"$80007068/-2147454872 (Connection reset by peer)"},
	};
	for (const ReadErrorCase& testCase : cases) {
		for (int jobs : {1, 8}) {
			SCOPED_TRACE(std::string(testCase.failure) + ", -j " + std::to_string(jobs));
			FailingCalls calls(testCase.failure);
			Outcome outcome = Convert(complete + last, jobs, {}, {}, calls.Options());
			EXPECT_EQ(calls.Log(), testCase.refused);
			// The files of the complete messages, their output but the count
			// line, and the report.
			Outcome expected = reference;
			expected.result.exitCode = 1;
			expected.result.standardOutput.resize(expected.result.standardOutput.size()
				- count.size());
			expected.result.standardError = std::string("Error Message:\nError while reading "
				"from \"in.mbox\", error code ") + testCase.reason + " has occured.\n";
			ExpectSame(expected, outcome);
		}
		// A rerun with --update, where the complete messages are saved
		// already and found so as they are read: the error comes through
		// the thread that checks them, and the directory stays as it was.
		auto saved = [&complete](const std::string& directory) {
			WriteFile(directory + "/first.mbox", complete);
			ASSERT_EQ(RunParcelor({"-q", "first.mbox", "out"}, directory).exitCode, 0);
		};
		std::vector<Outcome> reruns;
		for (int jobs : {1, 8}) {
			SCOPED_TRACE(std::string(testCase.failure) + ", --update -j " + std::to_string(jobs));
			FailingCalls calls(testCase.failure);
			reruns.push_back(Convert(complete + last, jobs, {"-u"}, saved, calls.Options()));
			EXPECT_EQ(calls.Log(), testCase.refused);
			EXPECT_EQ(reruns.back().result.exitCode, 1);
			EXPECT_EQ(reruns.back().result.standardError, std::string("Error Message:\nError "
				"while reading from \"in.mbox\", error code ") + testCase.reason
				+ " has occured.\n");
			EXPECT_EQ(reruns.back().output.size(), reference.output.size());
		}
		ExpectSame(reruns[0], reruns[1]);
	}
}


namespace {

// The ways a run can name its files: forced through the test-only switch
// PARCELOR_TEST_LINK_METHOD, or brought about by the host refusing a call
// (through FailingCalls), as some file systems and older kernels do.
struct NamingWay {
	const char* name;
	const char* forced;  // PARCELOR_TEST_LINK_METHOD, or nullptr
	const char* failures;  // for FailingCalls, or nullptr
	const char* refused;  // the calls the host refused in the run
};

const NamingWay kNamingWays[] = {
	{"linked by AT_EMPTY_PATH", "empty-path", nullptr, ""},
	{"linked through /proc/self/fd", "proc", nullptr, ""},
	{"no /proc: the first file copied, the rest made by name", "no-proc", nullptr, ""},
	{"no unnamed files: made by name", "exclusive", nullptr, ""},
	// A file system with unnamed files but no hard links refuses both forms.
	{"links refused (EPERM): the first file copied, the rest made by name", nullptr,
		"linkat:EPERM:0", "linkat EPERM\nlinkat EPERM\n"},
	// Kernels before 3.11 take O_TMPFILE for O_DIRECTORY.
	{"unnamed files refused with EISDIR", nullptr, "tmpfile:EISDIR:0", "tmpfile EISDIR\n"},
	{"unnamed files refused with EINVAL", nullptr, "tmpfile:EINVAL:0", "tmpfile EINVAL\n"},
	{"unnamed files refused with EOPNOTSUPP", nullptr, "tmpfile:EOPNOTSUPP:0",
		"tmpfile EOPNOTSUPP\n"},
};

// Converts mailbox the naming way given, expecting the host to have refused
// what the way says.
Outcome
ConvertNamedBy(const NamingWay& way, const std::string& mailbox, int jobs,
	const std::vector<std::string>& options = {}, const Preparation& prepare = {})
{
	std::optional<ForcedMethod> forced;
	if (way.forced != nullptr)
		forced.emplace(way.forced);
	FailingCalls calls(way.failures != nullptr ? way.failures : "");
	Outcome outcome = Convert(mailbox, jobs, options, prepare,
		way.failures != nullptr ? calls.Options() : RunOptions());
	EXPECT_EQ(calls.Log(), way.refused);
	return outcome;
}

}  // namespace


TEST(IdentityTest, EveryWayOfNamingFilesGivesTheSameRun)
{
	for (const std::string& mailbox : {Colliding(), Sample(), Oversized(), LongLines()}) {
		Outcome reference = Convert(mailbox, 1);
		for (const NamingWay& way : kNamingWays) {
			for (int jobs : {1, 8}) {
				SCOPED_TRACE(std::string(way.name) + ", -j " + std::to_string(jobs));
				ExpectSame(reference, ConvertNamedBy(way, mailbox, jobs));
			}
		}
	}
}


TEST(IdentityTest, WithoutUserAttributesEveryWayGivesTheSameDump)
{
	TemporaryDirectory directory;
	RamFileSystem ram(directory / "ram");
	if (!ram.Mounted())
		GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";
	// The dump follows the input order whatever the writers and the naming.
	int number = 0;
	auto convert = [&](const NamingWay* way, int jobs) {
		std::string work = directory / ("ram/" + std::to_string(number++));
		fs::create_directory(work);
		WriteFile(work + "/in.mbox", Colliding() + Sample());
		std::optional<ForcedMethod> forced;
		if (way != nullptr && way->forced != nullptr)
			forced.emplace(way->forced);
		FailingCalls calls(way != nullptr && way->failures != nullptr ? way->failures : "");
		RunResult result = RunParcelor({"-j", std::to_string(jobs), "in.mbox", "out"}, work,
			way != nullptr && way->failures != nullptr ? calls.Options() : RunOptions());
		EXPECT_EQ(calls.Log(), way != nullptr ? way->refused : "");
		return std::make_pair(result, ReadTree(work + "/out"));
	};
	auto [reference, referenceTree] = convert(nullptr, 1);
	EXPECT_EQ(reference.exitCode, 0);
	// The notice comes once, however many files the dump takes.
	const std::string notice = "has no extended attributes";
	size_t first = reference.standardError.find(notice);
	EXPECT_NE(first, std::string::npos);
	EXPECT_EQ(reference.standardError.find(notice, first + 1), std::string::npos)
		<< reference.standardError;
	EXPECT_NE(referenceTree["Parcelor-attributes.txt"].find("# file: "), std::string::npos);

	std::vector<const NamingWay*> ways{nullptr};
	for (const NamingWay& way : kNamingWays)
		ways.push_back(&way);
	for (const NamingWay* way : ways) {
		for (int jobs : {1, 8}) {
			SCOPED_TRACE(std::string(way != nullptr ? way->name : "default") + ", -j "
				+ std::to_string(jobs));
			auto [result, tree] = convert(way, jobs);
			EXPECT_EQ(result.exitCode, 0);
			EXPECT_EQ(result.standardOutput, reference.standardOutput);
			EXPECT_EQ(result.standardError, reference.standardError);
			EXPECT_EQ(tree, referenceTree);
		}
	}
}
