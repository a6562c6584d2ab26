// Converts mailboxes at scale: 200,000 tiny messages, one message whose body
// is a single line of 300 MB, and one whose envelope line is 100 MB long.
// Each must convert exactly, with the peak resident memory bounded: 8 MB for
// small messages, 1.5 times the largest message plus 8 MB for a huge one.
// A 100 MB message under a 64 MB address-space limit must fail the run with
// an "Out of memory" report instead.
//
// The inputs are written and the outputs checked in blocks, so that the test
// process stays small: the peak memory of a run counts the forked copy of
// it too (see RunResult). The work goes to a tmpfs of its own when the tests
// run as root, else to /dev/shm when it has room, else to the temporary
// directory; on a disk, 200,000 files take minutes to remove.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "tests/TestSupport.h"

namespace {

constexpr long long kMegabyte = 1024 * 1024;
constexpr long long kWorkSpace = 2048 * kMegabyte;

class ScaleTest : public testing::Test {
protected:
	void SetUp() override
	{
		struct statvfs shared;
		if (geteuid() == 0 && mount("parcelor-scale", fDirectory.Path().c_str(), "tmpfs",
				MS_NOSUID | MS_NODEV, "size=2g,mode=0700") == 0) {
			fMounted = true;
			fWork = fDirectory.Path();
		} else if (statvfs("/dev/shm", &shared) == 0
			&& static_cast<long long>(shared.f_bavail) * static_cast<long long>(shared.f_frsize)
				> kWorkSpace
			&& access("/dev/shm", W_OK) == 0) {
			fWork = "/dev/shm/parcelor-scale-XXXXXX";
			if (mkdtemp(fWork.data()) == nullptr)
				fWork = fDirectory.Path();
			else
				fShared = true;
		} else
			fWork = fDirectory.Path();
	}

	void TearDown() override
	{
		if (fMounted)
			umount2(fDirectory.Path().c_str(), MNT_DETACH);
		if (fShared) {
			std::string command = "rm -rf '" + fWork + "'";
			EXPECT_EQ(system(command.c_str()), 0);
		}
	}

	// Converts in.mbox into out, expecting success; standard error may only
	// hold the note of a file system without extended attributes.
	RunResult RunSuccessfully()
	{
		RunResult result = RunParcelor({"in.mbox", "out"}, fWork);
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_TRUE(result.standardError.empty()
			|| result.standardError.find("has no extended attributes") != std::string::npos)
			<< result.standardError;
		return result;
	}

	// The peak memory allowed for a mailbox whose largest message has size bytes.
	static long long MemoryBound(long long size) { return size * 3 / 2 + 8 * kMegabyte; }
	// What a run holds whatever its input, but a message made by name.
	static constexpr long long kBoundedMemory = 16 * kMegabyte;

	std::string Working() const
	{
		return "Input file: \"in.mbox\", Output directory prefix: \"out/\".  Working";
	}

	TemporaryDirectory fDirectory;
	std::string fWork;
	bool fMounted = false;
	bool fShared = false;
};


std::string
TinyMessage(int number)
{
	char text[96];
	snprintf(text, sizeof(text), "From s%d Mon Jan  1 00:00:00 2001\nFrom: s%06d\n\nx\n",
		number, number);
	return text;
}


// The byte at offset of the 300 MB line: printable, never LF.
char
HugeLineByte(long long offset)
{
	return static_cast<char>(0x20 + offset % 95);
}

}  // namespace


TEST_F(ScaleTest, TwoHundredThousandTinyMessages)
{
	const int kCount = 200000;
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		for (int number = 0; number < kCount; number++)
			input << TinyMessage(number);
		ASSERT_TRUE(input.good());
	}

	RunResult result = RunSuccessfully();
	EXPECT_TRUE(result.standardOutput
		== Working() + std::string(kCount, '.') + "  Did 200000 messages.\n");
	EXPECT_LE(result.peakResidentKilobytes, 8 * 1024);

	int wrong = 0;
	for (int number = 0; number < kCount && wrong < 10; number++) {
		char name[64];
		snprintf(name, sizeof(name), "out/s%06d - Mon Jan  1 00:00:00 2001", number);
		std::string path = fWork + "/" + name;
		if (access(path.c_str(), F_OK) != 0 || ReadFile(path) != WithCrLf(TinyMessage(number))) {
			ADD_FAILURE() << "\"" << name << "\" is missing or wrong";
			wrong++;
		}
	}
}


TEST_F(ScaleTest, ALineOfFiftyMegabytesStreamsThroughInTheBodyAndInTheHeader)
{
	// A line longer than 1 MB goes on in pieces: in the body it streams into
	// the file; in the header section the file keeps all of it too, while
	// the value keeps its first 64 KB, with a warning.
	const long long kLineLength = 50 * kMegabyte;
	struct Case {
		const char* name;
		std::string head;  // before the long line
		std::string tail;  // after it
		std::string warning;
	};
	const std::string envelope = "From big Mon Jan  1 00:00:00 2001\nFrom: Big\n";
	const std::string file = "out/Big - Mon Jan  1 00:00:00 2001";
	const std::vector<Case> cases = {
		{"body line", envelope + "\n", "\nEnd.\n", ""},
		{"header line", envelope + "Subject: ", "\nTo: you\n\nBody.\n",
			"warning: Subject header of \"" + file + "\" cut from 52,428,800 to 65,536 bytes "
			"for its attribute; the file holds all of it\n"},
	};
	for (const Case& test : cases) {
		SCOPED_TRACE(test.name);
		std::filesystem::remove_all(fWork + "/out");
		{
			std::ofstream input(fWork + "/in.mbox", std::ios::binary);
			input << test.head;
			std::string block(kMegabyte, 'v');
			for (long long written = 0; written < kLineLength; written += kMegabyte)
				input.write(block.data(), kMegabyte);
			input << test.tail;
			ASSERT_TRUE(input.good());
		}
		RunResult result = RunParcelor({"in.mbox", "out"}, fWork);
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, Working() + ".  Did 1 messages.\n");
		if (result.standardError.find("has no extended attributes") == std::string::npos) {
			// The cut value then fits no file system's attribute space either.
			EXPECT_EQ(result.standardError.substr(0, test.warning.size()), test.warning);
		}
		EXPECT_LE(result.peakResidentKilobytes * 1024, kBoundedMemory);

		std::string stored = ReadFile(fWork + "/" + file);
		std::string head = WithCrLf(test.head);
		std::string tail = WithCrLf(test.tail);
		ASSERT_EQ(stored.size(), head.size() + static_cast<size_t>(kLineLength) + tail.size());
		EXPECT_EQ(stored.substr(0, head.size()), head);
		EXPECT_EQ(stored.find_first_not_of('v', head.size()),
			head.size() + static_cast<size_t>(kLineLength));
		EXPECT_EQ(stored.substr(stored.size() - tail.size()), tail);
	}
}


TEST_F(ScaleTest, EndlessInputEndsAtTheFileSizeLimit)
{
	// /dev/zero is one endless line of NUL bytes: it streams into its file,
	// in bounded memory, until the file-size limit refuses a write; the run
	// then stops with the report of the short write, as for any other.
	for (const char* jobs : {"1", "4"}) {
		SCOPED_TRACE(std::string("-j ") + jobs);
		std::filesystem::remove_all(fWork + "/out");
		RunOptions options;
		options.fileSizeLimit = 8 * kMegabyte;
		RunResult result = RunParcelor({"-j", jobs, "/dev/zero", "out"}, fWork, options);
		EXPECT_EQ(result.exitCode, 1);
		// The line is in the header section, and has no colon.
		std::string nul;
		for (int count = 0; count < 200; count++)
			nul += "\\x00";
		EXPECT_EQ(result.standardOutput,
			"Input file: \"/dev/zero\", Output directory prefix: \"out/\".  Working"
			"Odd, line with no colon in the header section: \"" + nul + "...\".\n");
		EXPECT_EQ(result.standardError.rfind("Error Message:\nOnly wrote 8388608 bytes of ", 0),
			0u) << result.standardError;
		EXPECT_NE(result.standardError.find("(File too large) has occured."), std::string::npos);
		EXPECT_LE(result.peakResidentKilobytes * 1024, kBoundedMemory);
		EXPECT_TRUE(ReadTree(fWork + "/out").empty());
	}
}


TEST_F(ScaleTest, OneLineOfThreeHundredMegabytes)
{
	const long long kLineLength = 300 * kMegabyte;
	const std::string head = "From big Mon Jan  1 00:00:00 2001\nFrom: Big\n\n";
	std::vector<char> block(kMegabyte);
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		input << head;
		for (long long offset = 0; offset < kLineLength; offset += kMegabyte) {
			for (long long i = 0; i < kMegabyte; i++)
				block[static_cast<size_t>(i)] = HugeLineByte(offset + i);
			input.write(block.data(), kMegabyte);
		}
		input << "\n";
		ASSERT_TRUE(input.good());
	}

	RunResult result = RunSuccessfully();
	EXPECT_EQ(result.standardOutput, Working() + ".  Did 1 messages.\n");
	// The line streams through: the run holds a few megabytes, not the line.
	EXPECT_LE(result.peakResidentKilobytes * 1024, kBoundedMemory);

	std::ifstream output(fWork + "/out/Big - Mon Jan  1 00:00:00 2001", std::ios::binary);
	ASSERT_TRUE(output.good());
	std::string start(WithCrLf(head).size(), '\0');
	output.read(start.data(), static_cast<std::streamsize>(start.size()));
	EXPECT_EQ(start, WithCrLf(head));
	long long differences = 0;
	for (long long offset = 0; offset < kLineLength; offset += kMegabyte) {
		output.read(block.data(), kMegabyte);
		ASSERT_EQ(output.gcount(), kMegabyte) << "the file ends early";
		for (long long i = 0; i < kMegabyte; i++)
			differences += block[static_cast<size_t>(i)] != HugeLineByte(offset + i);
	}
	EXPECT_EQ(differences, 0);
	char end[3] = {};
	output.read(end, 3);
	EXPECT_EQ(output.gcount(), 2);
	EXPECT_EQ(std::string(end, 2), "\r\n");
}


TEST_F(ScaleTest, EnvelopeLikeLineOfOneHundredMegabytesIsAnOrdinaryLine)
{
	// No envelope line is longer than 64 KB: a 100 MB line that starts as
	// one is a line of the message it is in, streamed through like any
	// other long line.
	const long long kSenderLength = 100 * kMegabyte;
	const std::string before = "From a Mon Jan  1 00:00:00 2001\nFrom: Before\n\nText.\n";
	const std::string envelopeEnd = " Mon Jan  1 00:00:00 2001";
	const std::string after = "From: Huge\n\nText.\nFrom c Mon Jan  1 00:00:00 2001\n"
		"From: After\n\nText.\n";
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		input << before << "From ";
		std::vector<char> block(kMegabyte, 's');
		for (long long written = 0; written < kSenderLength; written += kMegabyte)
			input.write(block.data(), kMegabyte);
		input << envelopeEnd << "\n" << after;
		ASSERT_TRUE(input.good());
	}

	RunResult result = RunSuccessfully();
	EXPECT_EQ(result.standardOutput, Working() + "..  Did 2 messages.\n");
	EXPECT_LE(result.peakResidentKilobytes * 1024, kBoundedMemory);

	EXPECT_EQ(ReadFile(fWork + "/out/After - Mon Jan  1 00:00:00 2001"),
		WithCrLf("From c Mon Jan  1 00:00:00 2001\nFrom: After\n\nText.\n"));
	std::string merged = ReadFile(fWork + "/out/Before - Mon Jan  1 00:00:00 2001");
	std::string expectedEnd = WithCrLf(envelopeEnd + "\nFrom: Huge\n\nText.\n");
	ASSERT_EQ(merged.size(),
		WithCrLf(before).size() + 5 + static_cast<size_t>(kSenderLength) + expectedEnd.size());
	EXPECT_EQ(merged.substr(0, WithCrLf(before).size() + 5), WithCrLf(before) + "From ");
	EXPECT_EQ(merged.find_first_not_of('s', WithCrLf(before).size() + 5),
		WithCrLf(before).size() + 5 + static_cast<size_t>(kSenderLength));
	EXPECT_EQ(merged.substr(merged.size() - expectedEnd.size()), expectedEnd);
}


TEST_F(ScaleTest, RunningOutOfMemoryFailsTheRun)
{
	// A 100 MB message held whole, as where files are made by name only,
	// under an address-space limit of 64 MB: the run stops with a report and
	// exit code 1; the message before it stays saved.
	const std::string first = "From a Mon Jan  1 00:00:00 2001\nFrom: First\n\nText.\n";
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		input << first << "From b Mon Jan  1 00:00:00 2001\nFrom: Huge\n\n";
		std::vector<char> block(kMegabyte, 'h');
		for (long long written = 0; written < 100 * kMegabyte; written += kMegabyte)
			input.write(block.data(), kMegabyte);
		input << "\nFrom c Mon Jan  1 00:00:00 2001\nFrom: Never\n\nText.\n";
		ASSERT_TRUE(input.good());
	}
	RunOptions options;
	options.addressSpaceLimit = 64 * kMegabyte;
	options.environment = {"PARCELOR_TEST_LINK_METHOD=exclusive"};
	RunResult result = RunParcelor({"in.mbox", "out"}, fWork, options);
	EXPECT_EQ(result.exitCode, 1);
	EXPECT_EQ(result.standardOutput, Working() + ".");
	EXPECT_EQ(result.standardError, "Error Message:\nOut of memory, error code "
		"$8000700C/-2147454964 (Cannot allocate memory) has occured.\n");
	EXPECT_EQ(ReadTree(fWork + "/out"),
		(std::map<std::string, std::string>{
			{"First - Mon Jan  1 00:00:00 2001", WithCrLf(first)}}));
}


TEST_F(ScaleTest, AMessageOfManyLinesStreamsThrough)
{
	// 256 MB of ordinary lines in one message: the text goes to the file as
	// it is read, so the run holds a few megabytes, not the message.
	const long long kLines = 256 * 1024;
	const std::string line = std::string(1023, 'b') + "\n";
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		input << "From big Mon Jan  1 00:00:00 2001\nFrom: Big\n\n";
		for (long long number = 0; number < kLines; number++)
			input << line;
		ASSERT_TRUE(input.good());
	}
	RunResult result = RunSuccessfully();
	EXPECT_EQ(result.standardOutput, Working() + ".  Did 1 messages.\n");
	EXPECT_LE(result.peakResidentKilobytes, 16 * 1024);
	struct stat info;
	ASSERT_EQ(stat((fWork + "/out/Big - Mon Jan  1 00:00:00 2001").c_str(), &info), 0);
	EXPECT_EQ(info.st_size, 48 + kLines * 1025);  // header section: 48 bytes
}


TEST_F(ScaleTest, TheHeaderNotesOfAHugeMessageWaitOutsideMemory)
{
	// A message without an empty line is all header section: each of its
	// 40 MB of lines without a colon gives a note (of the line's first 200
	// bytes), 40 MB of notes shown once it ends.
	const long long kLines = 160 * 1024;
	const std::string line(250, 'n');
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		input << "From big Mon Jan  1 00:00:00 2001\n";
		for (long long number = 0; number < kLines; number++)
			input << line << "\n";
		ASSERT_TRUE(input.good());
	}
	RunResult result = RunSuccessfully();
	EXPECT_LE(result.peakResidentKilobytes, 16 * 1024);
	std::string note = "Odd, line with no colon in the header section: \""
		+ line.substr(0, 200) + "...\".\n";
	std::string expected = Working();
	for (long long number = 0; number < kLines; number++)
		expected += note;
	expected += ".  Did 1 messages.\n";
	EXPECT_TRUE(result.standardOutput == expected) << result.standardOutput.size() << " bytes";
}


TEST_F(ScaleTest, NotesHeldBehindASlowMessageStayBounded)
{
	// The first message is slow to write (its first attribute takes 3 s);
	// the next one's 40 MB of "False alarm" lines give notes that must wait
	// for it. Past a bound they wait in the run's order, not in memory.
	const std::string slow = "From a Mon Jan  1 00:00:00 2001\nFrom: Slow\n\nText.\n";
	const std::string alarms = "From b Mon Jan  1 00:00:00 2001\nFrom: Alarms\n\n";
	const std::string line = "From here on " + std::string(1000, 'h') + "\n";
	const long long kLines = 40 * 1024;

	// The note of one such line, from a run that prints just one.
	WriteFile(fWork + "/in.mbox", slow + alarms + line);
	RunResult one = RunSuccessfully();
	const std::string start = Working() + ".";
	const std::string end = ".  Did 2 messages.\n";
	ASSERT_TRUE(one.standardOutput.starts_with(start) && one.standardOutput.ends_with(end))
		<< one.standardOutput;
	std::string note = one.standardOutput.substr(start.size(),
		one.standardOutput.size() - start.size() - end.size());
	ASSERT_EQ(note.rfind("False alarm, ", 0), 0u) << note;
	std::filesystem::remove_all(fWork + "/out");

	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		input << slow << alarms;
		for (long long number = 0; number < kLines; number++)
			input << line;
		ASSERT_TRUE(input.good());
	}
	FailingCalls calls("", "fsetxattr:3000:0:1");
	RunResult result = RunParcelor({"-j", "4", "in.mbox", "out"}, fWork, calls.Options());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(calls.Log(), "fsetxattr slow\n");
	EXPECT_LE(result.peakResidentKilobytes, 16 * 1024);
	std::string expected = start;
	for (long long number = 0; number < kLines; number++)
		expected += note;
	expected += end;
	EXPECT_TRUE(result.standardOutput == expected) << result.standardOutput.size() << " bytes";
}


TEST_F(ScaleTest, CompressedInputStreamsThrough)
{
	// 64 MB of lines in one message, compressed: the decompressed text goes
	// to the file as it is decoded, so the run holds a few megabytes. The
	// input is named in.mbox whatever its format: the first bytes tell it.
	if (std::string missing = MissingProgram({"gzip", "bzip2", "xz", "zstd"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian packages gzip, bzip2, xz-utils, "
			"zstd)";
	const long long kLines = 64 * 1024;
	std::string plain = fWork + "/plain";
	{
		std::ofstream input(plain, std::ios::binary);
		input << "From big Mon Jan  1 00:00:00 2001\nFrom: Big\n\n";
		std::string line(1023, 'b');
		for (long long number = 0; number < kLines; number++) {
			std::string label = std::to_string(number * 7919 % kLines);
			line.replace(0, label.size(), label);
			input << line << "\n";
		}
		ASSERT_TRUE(input.good());
	}
	const std::vector<std::string> compressors[] = {
		{"gzip", "-1", "-c"}, {"bzip2", "-1", "-c"}, {"xz", "-0", "-c"}, {"zstd", "-q", "-c"}};
	for (const std::vector<std::string>& compressor : compressors) {
		SCOPED_TRACE(compressor[0]);
		std::string command = compressor[0] + " " + compressor[1] + " " + compressor[2]
			+ " '" + plain + "' > '" + fWork + "/in.mbox'";
		ASSERT_EQ(system(command.c_str()), 0) << command;
		RunResult result = RunSuccessfully();
		EXPECT_EQ(result.standardOutput, Working() + ".  Did 1 messages.\n");
		EXPECT_LE(result.peakResidentKilobytes, 16 * 1024);
		struct stat info;
		ASSERT_EQ(stat((fWork + "/out/Big - Mon Jan  1 00:00:00 2001").c_str(), &info), 0);
		EXPECT_EQ(info.st_size, 48 + kLines * 1025);  // header section: 48 bytes
		std::string remove = "rm -rf '" + fWork + "/out'";
		ASSERT_EQ(system(remove.c_str()), 0);
	}
}


TEST_F(ScaleTest, ManyConcatenatedStreamsKeepMemoryBounded)
{
	// Streams one after another, as cat a.gz b.gz makes them: whatever one
	// stream needed is given back at its end, so a run over many of them
	// holds what one needs. Each stream is one message of text that
	// compresses badly, large enough to fill the decoder's window (1 MB;
	// 64 KB for gzip, whose window is 32 KB, and so a thousand of them),
	// and the same stream is repeated; a state kept per stream would add
	// up to far more than the bound.
	if (std::string missing = MissingProgram({"gzip", "bzip2", "xz", "zstd"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian packages gzip, bzip2, xz-utils, "
			"zstd)";
	// What the decoder takes comes on top of the run's bound, as the README
	// states it for each format, and so do the 768 KB read ahead of the run:
	// a state kept per stream would still add up to many times more.
	struct {
		std::vector<std::string> compressor;
		long long messageSize;
		int streams;
		long long decoderMemory;
	} cases[] = {
		{{"gzip", "-6", "-c"}, 64 * 1024, 1000, 32 * 1024},  // its window
		{{"bzip2", "-9", "-c"}, kMegabyte, 40, 3600 * 1024},  // a 900 kB block, decoded
		{{"xz", "-6", "-c"}, kMegabyte, 40, 8 * kMegabyte},  // its dictionary
		{{"zstd", "-q", "-c"}, kMegabyte, 40, 8 * kMegabyte},  // at most, below --long
	};
	const long long kReadAhead = 768 * 1024;
	static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	for (const auto& example : cases) {
		SCOPED_TRACE(example.compressor[0]);
		std::string plain = fWork + "/plain";
		std::string message = "From big Mon Jan  1 00:00:00 2001\nFrom: Big\n\n";
		unsigned int state = 12345;
		while (static_cast<long long>(message.size()) < example.messageSize) {
			for (int i = 0; i < 76; i++) {
				state = state * 1103515245u + 12345u;
				message += kLetters[(state >> 16) % 64];
			}
			message += '\n';
		}
		WriteFile(plain, message);
		std::string command = example.compressor[0] + " " + example.compressor[1] + " "
			+ example.compressor[2] + " '" + plain + "' > '" + fWork + "/stream'";
		ASSERT_EQ(system(command.c_str()), 0) << command;
		std::string stream = ReadFile(fWork + "/stream");
		{
			std::ofstream input(fWork + "/in.mbox", std::ios::binary);
			for (int number = 0; number < example.streams; number++)
				input << stream;
			ASSERT_TRUE(input.good());
		}
		RunResult result = RunSuccessfully();
		std::string count = "  Did " + std::to_string(example.streams) + " messages.\n";
		EXPECT_TRUE(result.standardOutput.size() > count.size()
			&& result.standardOutput.compare(result.standardOutput.size() - count.size(),
				   count.size(), count) == 0)
			<< result.standardOutput.substr(result.standardOutput.size() > 200
					? result.standardOutput.size() - 200 : 0);
		EXPECT_LE(result.peakResidentKilobytes,
			(kBoundedMemory + example.decoderMemory + kReadAhead) / 1024);
		// Each file holds the message with CR LF line ends.
		for (const char* name : {"Big - Mon Jan  1 00:00:00 2001",
				 example.streams == 40 ? "Big - Mon Jan  1 00:00:00 2001 - 39"
									   : "Big - Mon Jan  1 00:00:00 2001 - 999"}) {
			struct stat info;
			ASSERT_EQ(stat((fWork + "/out/" + name).c_str(), &info), 0) << name;
			long long lines = static_cast<long long>(
				std::count(message.begin(), message.end(), '\n'));
			EXPECT_EQ(info.st_size, static_cast<long long>(message.size()) + lines) << name;
		}
		std::string remove = "rm -rf '" + fWork + "/out' '" + fWork + "/stream' '" + plain + "'";
		ASSERT_EQ(system(remove.c_str()), 0);
	}
}


// The writers a run has unless told (the processors it may use, at most 4).
static int
DefaultWriters()
{
	cpu_set_t set;
	if (sched_getaffinity(0, sizeof(set), &set) != 0)
		return 1;
	return std::max(1, std::min(4, CPU_COUNT(&set)));
}


TEST_F(ScaleTest, LongHeaderLinesHoldBoundedMemoryAtEveryWriterCount)
{
	// 40 messages whose header sections are 6 MB each: a Subject, a To of
	// a line and a continuation line, and a field no attribute keeps, of
	// 2 MB each. A header value holds its first 64 KB, and the messages in
	// flight hold only so much in all, however many writers there are: 16
	// MB for the default writer count and fewer, and 1 MB more for each
	// writer above it.
	const int kMessages = 40;
	const std::string longPart(2 * kMegabyte, 'v');
	const std::string halfPart(kMegabyte, 'w');
	long long messageSize = 0;
	{
		std::ofstream input(fWork + "/in.mbox", std::ios::binary);
		for (int number = 0; number < kMessages; number++) {
			std::string start = "From s" + std::to_string(number)
				+ " Mon Jan  1 00:00:00 2001\nFrom: Sender " + std::to_string(number)
				+ "\nSubject: ";
			input << start << longPart << "\nTo: " << halfPart << "\n\t" << halfPart
				<< "\nX-Long: " << longPart << "\n\nBody.\n";
			if (number == 0)
				messageSize = static_cast<long long>(input.tellp());
		}
		ASSERT_TRUE(input.good());
	}
	std::map<std::string, std::string> oneWriter;
	for (int writers : {1, 4, 64}) {
		SCOPED_TRACE("-j " + std::to_string(writers));
		std::filesystem::remove_all(fWork + "/out");
		RunResult result = RunParcelor({"-q", "-j", std::to_string(writers), "in.mbox", "out"},
			fWork);
		EXPECT_EQ(result.exitCode, 0);
		long long bound = kBoundedMemory
			+ std::max(0, writers - DefaultWriters()) * kMegabyte;
		EXPECT_LE(result.peakResidentKilobytes * 1024, bound);
		// Each file holds its message with CR LF line ends (one more byte a
		// line); every one of them is the same in size but the first.
		struct stat info;
		ASSERT_EQ(stat((fWork + "/out/Sender 0 - Mon Jan  1 00:00:00 2001").c_str(), &info), 0);
		EXPECT_EQ(info.st_size, messageSize + 8);
		std::map<std::string, std::string> files = TreeChecksums(fWork + "/out");
		EXPECT_EQ(files.size(), static_cast<size_t>(kMessages));
		if (writers == 1)
			oneWriter = files;
		else
			EXPECT_TRUE(files == oneWriter) << "the files differ from a one-writer run's";
		// Two values cut in each message, each said once.
		for (const char* header : {"Subject", "To"}) {
			std::string warning = std::string("warning: ") + header + " header of ";
			size_t count = 0;
			for (size_t at = 0; (at = result.standardError.find(warning, at)) != std::string::npos;
				at++)
				count++;
			EXPECT_EQ(count, static_cast<size_t>(kMessages)) << header;
		}
	}
}
