// Inputs that are not plain LF mailboxes: CR line ends (classic Mac OS) and
// compressed files. Each is converted by the built binary and compared with
// the run on the same mailbox as a plain LF file: the same files (names,
// bytes, attributes), the same console output, the same exit code. The
// compressed fixtures are made here with the command-line tools.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "input/ByteSource.h"
#include "text/Escaping.h"
#include "input/InputSource.h"
#include "input/LineReader.h"
#include "store/OutputDirectory.h"
#include "kits/String.h"
#include "tests/Fixtures.h"
#include "tests/TestSupport.h"
#include "tests/WholeReads.h"

namespace fs = std::filesystem;

namespace {

using Snapshot = std::map<std::string, std::string>;

// What a run shows: its exit code, its console output and its files.
struct Conversion {
	int exitCode = -1;
	std::string standardOutput;
	std::string standardError;
	Snapshot files;
};

// Converts the file inputName (already in directory) into directory/out, or
// standard input fed through a pipe from inputName when viaPipe is set. The
// input's name in the "Working" line is replaced by "INPUT", so that runs
// on differently named inputs compare equal.
Conversion
Convert(const TemporaryDirectory& directory, const std::string& inputName, bool viaPipe = false,
	RunOptions options = {})
{
	fs::remove_all(directory / "out");
	std::string argument = inputName;
	if (viaPipe) {
		options.standardInputPath = directory / inputName;
		options.standardInputFromPipe = true;
		argument = "-";
	}
	RunResult result = RunParcelor({argument, "out"}, directory.Path(), options);
	Conversion conversion;
	conversion.exitCode = result.exitCode;
	conversion.standardOutput = result.standardOutput;
	conversion.standardError = result.standardError;
	std::string shown = "Input file: \"" + argument + "\"";
	if (conversion.standardOutput.compare(0, shown.size(), shown) == 0)
		conversion.standardOutput.replace(0, shown.size(), "Input file: \"INPUT\"");
	if (fs::exists(directory / "out"))
		conversion.files = OutputSnapshot(directory / "out");
	return conversion;
}


void
ExpectSameConversion(const Conversion& actual, const Conversion& expected)
{
	EXPECT_EQ(actual.exitCode, expected.exitCode);
	EXPECT_EQ(actual.standardOutput, expected.standardOutput);
	EXPECT_EQ(actual.standardError, expected.standardError);
	EXPECT_EQ(actual.files.size(), expected.files.size());
	EXPECT_TRUE(actual.files == expected.files) << "the files differ";
}


// text with every LF, and every CR LF, turned into a lone CR.
std::string
WithCrOnly(const std::string& text)
{
	std::string result;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
			continue;
		result += text[i] == '\n' ? '\r' : text[i];
	}
	return result;
}


// kMailbox with LF line ends only.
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


// Lines of text that compress badly (76 letters each, from a fixed
// pseudo-random sequence), about byteCount bytes in all: a body that spans
// several blocks of compressed input.
std::string
NoiseLines(size_t byteCount, unsigned int seed = 12345)
{
	static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string text;
	unsigned int state = seed;
	while (text.size() < byteCount) {
		for (int i = 0; i < 76; i++) {
			state = state * 1103515245u + 12345u;
			text += kLetters[(state >> 16) % 64];
		}
		text += '\n';
	}
	return text;
}


// A mailbox whose last message is large and hard to compress, so that a
// stream damaged three quarters of the way in is damaged inside that
// message, after the first four have been decoded.
const std::string kLargeLastMessage = "From big@example.com Mon Mar 11 08:00:00 2002\n"
									  "From: Big Sender <big@example.com>\n"
									  "Date: Mon, 11 Mar 2002 08:00:00 +0000\n"
									  "\n";

std::string
LargeMailbox()
{
	return LfMailbox() + "\n" + kLargeLastMessage + NoiseLines(2 << 20);
}


struct Format {
	const char* tool;
	const char* suffix;
};

// gzip -n: no name or time in the header, so the bytes are the same on
// every run. Each of these formats checks what it decodes, and hands out
// what comes before damage.
const std::vector<Format> kFormats = {
	{"gzip", "gz"},
	{"bzip2", "bz2"},
	{"xz", "xz"},
	{"zstd", "zst"},
	{"lzip", "lz"},
};

// These are read as well, but lz4 decodes a block of up to 4 MB only whole,
// and compress(1) has no check and no end mark (a damaged or cut-off stream
// decodes to something, as uncompress makes of it).
const std::vector<Format> kOtherFormats = {
	{"lz4", "lz4"},
	{"compress", "Z"},
};


std::string
Compress(const TemporaryDirectory& directory, const Format& format, const std::string& bytes)
{
	WriteFile(directory / "to-compress", bytes);
	std::vector<std::string> command = {format.tool, "-c"};
	if (std::string(format.tool) == "gzip")
		command.push_back("-n");
	if (std::string(format.tool) == "zstd" || std::string(format.tool) == "lz4")
		command.push_back("-q");
	if (std::string(format.tool) == "compress")
		command.push_back("-f");
	command.push_back(directory / "to-compress");
	RunResult result = RunProgram(command, directory.Path());
	fs::remove(directory / "to-compress");
	if (result.exitCode != 0)
		throw std::runtime_error(std::string(format.tool) + " failed: " + result.standardError);
	return result.standardOutput;
}


// The names of a snapshot's files.
std::set<std::string>
Names(const Snapshot& files)
{
	std::set<std::string> names;
	for (const auto& entry : files)
		names.insert(entry.first);
	return names;
}


// The names of a list of files, one a line; a name listed twice counts once
// more as "(twice) NAME".
std::set<std::string>
ListedNames(const std::string& list)
{
	std::set<std::string> names;
	size_t start = 0;
	while (start < list.size()) {
		size_t end = list.find('\n', start);
		if (end == std::string::npos)
			end = list.size();
		std::string name = list.substr(start, end - start);
		if (!names.insert(name).second)
			names.insert("(twice) " + name);
		start = end + 1;
	}
	return names;
}


#define SKIP_WITHOUT_COMPRESSORS() \
	if (!CanReadFormat(InputFormat::kXz)) \
		GTEST_SKIP() << "this build reads no compressed input (no libarchive)"; \
	if (std::string missing = MissingProgram({"gzip", "bzip2", "xz", "zstd", "lz4", \
			"compress", "lzip"}); \
		!missing.empty()) \
		GTEST_SKIP() << missing << " is not installed (Debian packages gzip, bzip2, " \
			"xz-utils, zstd, lz4, ncompress, lzip)"

}  // namespace


TEST(InputFormatTest, CrLineEndsReadLikeLf)
{
	// Small, and larger than the 64 KB that choose the line end and than a
	// block of the reader.
	const std::vector<std::string> mailboxes = {
		LfMailbox(),
		LfMailbox() + kOneMessage + NoiseLines(300 * 1024) + "\n" + kOneMessage,
	};
	for (size_t index = 0; index < mailboxes.size(); index++) {
		SCOPED_TRACE(index);
		TemporaryDirectory directory;
		WriteFile(directory / "lf.mbox", mailboxes[index]);
		WriteFile(directory / "cr.mbox", WithCrOnly(mailboxes[index]));
		Conversion plain = Convert(directory, "lf.mbox");
		EXPECT_EQ(plain.exitCode, 0);
		EXPECT_GE(plain.files.size(), 4u);
		ExpectSameConversion(Convert(directory, "cr.mbox"), plain);
		ExpectSameConversion(Convert(directory, "cr.mbox", true), plain);
	}
}


TEST(InputFormatTest, CompressedInputConvertsLikeThePlainFile)
{
	SKIP_WITHOUT_COMPRESSORS();
	const std::vector<std::string> mailboxes = {kMailbox, LargeMailbox(),
		WithCrOnly(LfMailbox())};
	for (size_t index = 0; index < mailboxes.size(); index++) {
		TemporaryDirectory directory;
		WriteFile(directory / "plain.mbox", mailboxes[index]);
		Conversion plain = Convert(directory, "plain.mbox");
		EXPECT_EQ(plain.exitCode, 0);
		std::vector<Format> formats = kFormats;
		formats.insert(formats.end(), kOtherFormats.begin(), kOtherFormats.end());
		for (const Format& format : formats) {
			SCOPED_TRACE(std::string(format.tool) + " of mailbox " + std::to_string(index));
			std::string name = std::string("in.") + format.suffix;
			WriteFile(directory / name, Compress(directory, format, mailboxes[index]));
			ExpectSameConversion(Convert(directory, name), plain);
			ExpectSameConversion(Convert(directory, name, true), plain);
		}
	}
}


// Every format can hold several streams (gzip members, bzip2, xz and lzip
// streams, zstd frames) one after another, as cat a.gz b.gz makes them: all
// of them are read, as one input. A zstd file may also start with a
// skippable frame.
TEST(InputFormatTest, ConcatenatedStreamsAreReadInFull)
{
	SKIP_WITHOUT_COMPRESSORS();
	TemporaryDirectory directory;
	std::string mailbox = LargeMailbox() + "\n" + kMailbox;
	WriteFile(directory / "plain.mbox", mailbox);
	Conversion plain = Convert(directory, "plain.mbox");
	EXPECT_EQ(plain.exitCode, 0);
	// Cut inside a line, so that no line end stands at a stream's end.
	std::vector<size_t> cuts = {100, mailbox.size() / 2, mailbox.size() - 30};
	for (const Format& format : kFormats) {
		SCOPED_TRACE(format.tool);
		std::string compressed;
		size_t start = 0;
		for (size_t cut : cuts) {
			compressed += Compress(directory, format, mailbox.substr(start, cut - start));
			start = cut;
		}
		compressed += Compress(directory, format, mailbox.substr(start));
		if (std::string(format.tool) == "zstd")
			compressed = std::string("\x50\x2a\x4d\x18\x03\x00\x00\x00xyz", 11) + compressed;
		std::string name = std::string("in.") + format.suffix;
		WriteFile(directory / name, compressed);
		ExpectSameConversion(Convert(directory, name), plain);
	}
}


// What a compressed file decodes to is looked at again: the file converts as
// a file of the bytes zstd -dc gives would. So a zstd stream of a zstd
// stream is read to its mailbox, and one of text that starts with a zstd
// frame's magic number (but is no frame) is damaged data, as that text is
// on its own, however the stream that holds it is written.
TEST(InputFormatTest, WhatAStreamDecodesToConvertsAsThatFileWould)
{
	SKIP_WITHOUT_COMPRESSORS();
	const Format zstd = {"zstd", "zst"};
	TemporaryDirectory work;
	const std::string magic = "\x28\xb5\x2f\xfd";
	const struct {
		const char* name;
		std::string text;
		int exitCode;
	} cases[] = {
		{"a mailbox", kOneMessage, 0},
		{"a zstd stream of a mailbox", Compress(work, zstd, kOneMessage), 0},
		{"a zstd magic number, then a mailbox", magic + kOneMessage, 1},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(example.name);
		// The same name in both directories, so that the messages match.
		TemporaryDirectory plain;
		TemporaryDirectory compressed;
		WriteFile(plain / "in", example.text);
		WriteFile(compressed / "in", Compress(compressed, zstd, example.text));
		RunResult unpacked = RunProgram({"zstd", "-dcq", "in"}, compressed.Path());
		ASSERT_EQ(unpacked.exitCode, 0) << unpacked.standardError;
		ASSERT_EQ(unpacked.standardOutput, example.text);
		Conversion expected = Convert(plain, "in");
		EXPECT_EQ(expected.exitCode, example.exitCode);
		EXPECT_EQ(expected.files.size(), example.exitCode == 0 ? 1u : 0u);
		ExpectSameConversion(Convert(compressed, "in"), expected);
	}
}


// A stream cut off or damaged is an error of the read, and the run says so
// and exits 1. Cut off reads as EIO: the messages before the cut are saved,
// the one it falls in is not. Damaged data (or a checksum that does not
// match) reads as EBADMSG: the files made before it are removed again, as
// their text may be wrong too, unless --keep-damaged keeps them.
TEST(InputFormatTest, DamagedStreamsStopTheRunAfterTheMessagesBeforeThem)
{
	SKIP_WITHOUT_COMPRESSORS();
	TemporaryDirectory directory;
	std::string mailbox = LargeMailbox();
	WriteFile(directory / "plain.mbox", mailbox);
	Conversion plain = Convert(directory, "plain.mbox");
	ASSERT_EQ(plain.exitCode, 0);
	Snapshot before = plain.files;
	ASSERT_EQ(before.erase("Big Sender - Mon Mar 11 08:00:00 2002"), 1u);

	for (const Format& format : kFormats) {
		std::string compressed = Compress(directory, format, mailbox);
		std::string name = std::string("in.") + format.suffix;
		size_t damage = compressed.size() * 3 / 4;
		std::string corrupt = compressed;
		corrupt[damage] = static_cast<char>(corrupt[damage] ^ 0x55);
		const std::string removed = std::to_string(before.size())
			+ " files made from the damaged data were removed; --keep-damaged keeps them\n";
		struct {
			const char* what;
			std::string bytes;
			std::string description;
			std::string afterReport;
			bool removes;
		} cases[] = {
			{"cut off", compressed.substr(0, damage),
				"$80007005/-2147454971 (Input/output error)", "", false},
			{"cut off in the end mark", compressed.substr(0, compressed.size() - 1),
				"$80007005/-2147454971 (Input/output error)", "", false},
			{"damaged", corrupt, "$8000704A/-2147454902 (Bad message)", removed, true},
		};
		for (const auto& damaged : cases) {
			SCOPED_TRACE(std::string(format.tool) + ", " + damaged.what);
			WriteFile(directory / name, damaged.bytes);
			Conversion conversion = Convert(directory, name);
			EXPECT_EQ(conversion.exitCode, 1);
			EXPECT_EQ(conversion.standardError, "Error Message:\nError while reading from \""
				+ name + "\", error code " + damaged.description + " has occured.\n"
				+ damaged.afterReport);
			EXPECT_EQ(conversion.standardOutput, plain.standardOutput.substr(0,
				plain.standardOutput.find(".  Did")));
			if (damaged.removes)
				EXPECT_TRUE(conversion.files.empty()) << conversion.files.size() << " files";
			else
				EXPECT_TRUE(conversion.files == before) << conversion.files.size() << " files";
			if (!damaged.removes)
				continue;
			// Files made by name, and files copied into them, are removed too.
			for (const char* method : {"exclusive", "no-proc"}) {
				SCOPED_TRACE(method);
				RunOptions options;
				options.environment = {std::string(kLinkMethodVariable) + "=" + method};
				Conversion byName = Convert(directory, name, false, options);
				EXPECT_EQ(byName.exitCode, 1);
				EXPECT_EQ(byName.standardError, conversion.standardError);
				EXPECT_TRUE(byName.files.empty()) << byName.files.size() << " files";
			}
		}
	}
}


// count messages of different senders, each with a Message-ID and a body of
// its own that compresses badly (about 4 KB).
std::string
DistinctMessages(int first, int count)
{
	std::string mailbox;
	for (int number = first; number < first + count; number++) {
		// Appended piece by piece, so that g++ -O3 sees no overlap to warn of.
		std::string digits = std::to_string(number);
		mailbox += "From s";
		mailbox += digits;
		mailbox += "@example.com Mon Mar 11 08:00:00 2002\nFrom: Sender ";
		mailbox += digits;
		mailbox += " <s";
		mailbox += digits;
		mailbox += "@example.com>\nDate: Mon, 11 Mar 2002 08:00:00 +0000\nMessage-ID: <";
		mailbox += digits;
		mailbox += "@example.com>\n\n";
		mailbox += NoiseLines(4000, static_cast<unsigned int>(number));
		mailbox += "\n";
	}
	return mailbox;
}


// One bit flipped at several places of each stream (gzip and zstd check
// their data only at the end of a member or frame, bzip2 and xz at the end
// of a block, each after the text before was handed out): no file made from
// the damaged input is left, files that were there before stay as they
// were, --keep-damaged keeps the files and lists exactly them, and an
// --update run on the good copy then saves exactly the messages removed,
// to the files a run on the good copy makes.
TEST(InputFormatTest, DamagedDataLeavesNoFileMadeFromIt)
{
	SKIP_WITHOUT_COMPRESSORS();
	TemporaryDirectory directory;
	const int kEarlier = 10;
	const int kMessages = 40;
	std::string earlier = DistinctMessages(0, kEarlier);
	std::string mailbox = earlier + DistinctMessages(kEarlier, kMessages - kEarlier);
	WriteFile(directory / "good.mbox", mailbox);
	WriteFile(directory / "earlier.mbox", earlier);
	ASSERT_EQ(RunParcelor({"-q", "good.mbox", "whole"}, directory.Path()).exitCode, 0);
	Snapshot whole = OutputSnapshot(directory / "whole");
	ASSERT_EQ(whole.size(), static_cast<size_t>(kMessages));

	// The output directory before each run: an earlier run's files of the
	// first messages, and a file of the user's.
	auto prepare = [&directory] {
		fs::remove_all(directory / "out");
		EXPECT_EQ(RunParcelor({"-q", "earlier.mbox", "out"}, directory.Path()).exitCode, 0);
		WriteFile(directory / "out/notes.txt", "not mail\n");
		return OutputSnapshot(directory / "out");
	};
	Snapshot initial = prepare();
	Snapshot expected = whole;
	expected["notes.txt"] = initial.at("notes.txt");

	const std::string badMessage = "error code $8000704A/-2147454902 (Bad message) has occured.\n";
	for (const char* tool : {"gzip", "bzip2", "xz", "zstd"}) {
		// bzip2 in blocks of 100 KB, so that a block is decoded before the
		// damaged one.
		std::string compressed = std::string(tool) == "bzip2"
			? RunProgram({"bzip2", "-1c", "good.mbox"}, directory.Path()).standardOutput
			: Compress(directory, {tool, tool}, mailbox);
		ASSERT_FALSE(compressed.empty());
		// Files made before the damage showed, which the runs removed.
		size_t madeBeforeDamage = 0;
		for (double where : {0.2, 0.5, 0.8}) {
			std::string damaged = compressed;
			size_t at = static_cast<size_t>(static_cast<double>(compressed.size()) * where);
			damaged[at] = static_cast<char>(damaged[at] ^ 0x08);
			WriteFile(directory / "in.damaged", damaged);
			for (const char* jobs : {"1", "4"}) {
				SCOPED_TRACE(std::string(tool) + ", bit flipped at " + std::to_string(at)
					+ ", -j " + jobs);
				// Plain and --update runs: the files they made are gone.
				for (bool update : {false, true}) {
					prepare();
					std::vector<std::string> arguments = {"-q", "-j", jobs, "in.damaged", "out"};
					if (update)
						arguments.insert(arguments.begin(), "-u");
					RunResult result = RunParcelor(arguments, directory.Path());
					EXPECT_EQ(result.exitCode, 1);
					EXPECT_NE(result.standardError.find(badMessage), std::string::npos)
						<< result.standardError;
					EXPECT_TRUE(OutputSnapshot(directory / "out") == initial)
						<< OutputSnapshot(directory / "out").size() << " files";
				}
				// The good copy saves the rest: exactly the files of a run on it.
				RunResult rerun = RunParcelor({"-u", "-j", jobs, "good.mbox", "out"},
					directory.Path());
				EXPECT_EQ(rerun.exitCode, 0);
				EXPECT_NE(rerun.standardOutput.find("  Did "
						+ std::to_string(kMessages - kEarlier) + " messages, "
						+ std::to_string(kEarlier) + " already saved.\n"),
					std::string::npos)
					<< rerun.standardOutput;
				EXPECT_TRUE(OutputSnapshot(directory / "out") == expected);

				// --keep-damaged: the new files stay, each listed once.
				prepare();
				RunResult kept = RunParcelor({"-q", "--keep-damaged", "-j", jobs,
						"in.damaged", "out"},
					directory.Path());
				EXPECT_EQ(kept.exitCode, 1);
				EXPECT_NE(kept.standardError.find("\"out/Parcelor-damaged.txt\" lists them\n"),
					std::string::npos)
					<< kept.standardError;
				Snapshot files = OutputSnapshot(directory / "out");
				ExpectUnchanged(initial, files);
				std::string list = ReadFile(directory / "out/Parcelor-damaged.txt");
				files.erase("Parcelor-damaged.txt");
				std::set<std::string> made;
				for (const auto& entry : files) {
					if (initial.count(entry.first) == 0)
						made.insert(entry.first);
				}
				EXPECT_EQ(ListedNames(list), made);
				madeBeforeDamage += made.size();
			}
		}
		EXPECT_GT(madeBeforeDamage, 0u) << tool;
	}
}


// A check that does not match at the end of a small stream (gzip's CRC,
// the combined CRC of bzip2, the index of xz, the checksum of a zstd frame)
// is met in the same step as the text before it: that text is handed out
// first, so the messages it ends are saved (and, kept with --keep-damaged,
// listed), and the run stops at the message it falls in, exit 1.
TEST(InputFormatTest, AChecksumThatDoesNotMatchKeepsTheMessagesDecodedWithIt)
{
	SKIP_WITHOUT_COMPRESSORS();
	TemporaryDirectory directory;
	std::string mailbox = LfMailbox();
	WriteFile(directory / "plain.mbox", mailbox);
	Conversion plain = Convert(directory, "plain.mbox");
	ASSERT_EQ(plain.exitCode, 0);
	// The files of the messages before the last one, as a plain run makes them.
	WriteFile(directory / "before.mbox", mailbox.substr(0, mailbox.find("Article 12 of")));
	Snapshot before = Convert(directory, "before.mbox").files;
	ASSERT_EQ(before.size(), plain.files.size() - 1);
	struct {
		const char* tool;
		const char* suffix;
		size_t fromEnd;  // the byte damaged, counted from the end
	} cases[] = {
		{"gzip", "gz", 8},  // the first byte of the CRC-32 before the length
		{"bzip2", "bz2", 2},  // inside the combined CRC after the end mark
		{"xz", "xz", 12},  // the CRC-32 of the stream footer
		{"zstd", "zst", 1},  // the frame's checksum, the last 4 bytes
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(example.tool);
		std::string damaged = Compress(directory, {example.tool, example.suffix}, mailbox);
		ASSERT_LT(damaged.size(), 4096u);
		size_t at = damaged.size() - example.fromEnd;
		damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
		std::string name = std::string("in.") + example.suffix;
		WriteFile(directory / name, damaged);
		fs::remove_all(directory / "out");
		RunResult result = RunParcelor({"--keep-damaged", name, "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardError, "Error Message:\nError while reading from \""
			+ name + "\", error code $8000704A/-2147454902 (Bad message) has occured.\n"
			+ std::to_string(before.size()) + " files made from the damaged data are kept; "
			"\"out/Parcelor-damaged.txt\" lists them\n");
		Snapshot files = OutputSnapshot(directory / "out");
		std::string list = ReadFile(directory / "out/Parcelor-damaged.txt");
		EXPECT_EQ(files.erase("Parcelor-damaged.txt"), 1u);
		EXPECT_TRUE(files == before) << files.size() << " files";
		EXPECT_EQ(ListedNames(list), Names(before));
	}
}


// The CRC-32 of bytes (as gzip and xz compute it), for headers made here.
uint32_t
Crc32(const std::string& bytes)
{
	uint32_t crc = 0xffffffff;
	for (char byte : bytes) {
		crc ^= static_cast<unsigned char>(byte);
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
	}
	return ~crc;
}


// A zstd frame of mailbox with a window of 2^(10 + exponent) bytes, as
// zstd --long=N writes for N = 10 + exponent: its header (a descriptor
// without content size or checksum, the window descriptor), then the
// mailbox as one raw last block.
std::string
ZstdFrame(const std::string& mailbox, int exponent)
{
	std::string frame("\x28\xb5\x2f\xfd\x00", 5);
	frame += static_cast<char>(exponent << 3);
	size_t blockHeader = 1 | (mailbox.size() << 3);
	for (int i = 0; i < 3; i++)
		frame += static_cast<char>((blockHeader >> (8 * i)) & 0xff);
	return frame + mailbox;
}


// An xz stream of xz -T1 whose first block header says that it needs an
// LZMA2 dictionary given by its properties byte (37: 1.5 GiB): a larger
// dictionary than the data was made with, which any decoder reads.
std::string
XzWithDictionary(const TemporaryDirectory& directory, const std::string& mailbox,
	unsigned char properties)
{
	WriteFile(directory / "to-compress", mailbox);
	RunResult made = RunProgram({"xz", "-T1", "-c", "to-compress"}, directory.Path());
	std::string stream = made.standardOutput;
	// The block header after the 12 bytes of the stream header: its size,
	// its flags (one filter, no sizes), LZMA2's ID, its size of properties
	// and its properties, padding, the CRC-32 of what comes before it.
	if (made.exitCode != 0 || stream.size() < 24 || stream.compare(12, 4, "\x02\x00\x21\x01", 4) != 0)
		throw std::runtime_error("xz -T1 wrote another block header");
	stream[16] = static_cast<char>(properties);
	uint32_t crc = Crc32(stream.substr(12, 8));
	for (int i = 0; i < 4; i++)
		stream[static_cast<size_t>(20 + i)] = static_cast<char>((crc >> (8 * i)) & 0xff);
	return stream;
}


// A zstd frame whose window is larger than 128 MiB (zstd --long=31), or an
// xz stream whose dictionary is (1.5 GiB), is refused before anything is
// made, output directory included, with what it needs; the tool itself
// reads it when allowed so much memory. A later stream that asks for more
// is refused by the decoder's limit: a read error for the memory.
TEST(InputFormatTest, AStreamThatNeedsTooMuchMemoryIsRefusedForIt)
{
	SKIP_WITHOUT_COMPRESSORS();
	TemporaryDirectory directory;
	const std::string& mailbox = kOneMessage;
	struct {
		const char* name;
		std::string bytes;
		std::vector<std::string> unpack;
		const char* need;
	} cases[] = {
		{"in.zst", ZstdFrame(mailbox, 21), {"zstd", "-dcq", "--long=31", "in.zst"},
			"was made with zstd --long=31: reading it needs 2 GB, and Parcelor reads zstd "
			"windows of up to 128 MB; decompress it first, e.g. "},
		{"in.xz", XzWithDictionary(directory, mailbox, 37), {"xz", "-dc", "in.xz"},
			"was made with an xz dictionary of 1.5 GB: reading it needs as much, and "
			"Parcelor reads xz dictionaries of up to 128 MB; decompress it first, e.g. "},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(example.name);
		WriteFile(directory / example.name, example.bytes);
		RunResult unpacked = RunProgram(example.unpack, directory.Path());
		ASSERT_EQ(unpacked.exitCode, 0) << unpacked.standardError;
		ASSERT_EQ(unpacked.standardOutput, mailbox);
		std::string tool = example.unpack[0] + " -dc"
			+ (example.unpack.size() == 4 ? " " + example.unpack[2] : std::string());
		for (bool viaPipe : {false, true}) {
			SCOPED_TRACE(viaPipe ? "a pipe" : "a file");
			Conversion conversion = Convert(directory, example.name, viaPipe);
			EXPECT_EQ(conversion.exitCode, 1);
			EXPECT_EQ(conversion.standardError, "Error Message:\n"
				+ (viaPipe ? std::string("standard input ") : "\"" + std::string(example.name)
					+ "\" ")
				+ example.need
				+ (viaPipe ? "... | " + tool + " | Parcelor - out\n"
					: tool + " " + example.name + " | Parcelor - out\n"));
			EXPECT_EQ(conversion.standardOutput, "");
			EXPECT_FALSE(fs::exists(directory / "out"));
		}
	}

	// A second zstd frame of --long=31 after one that is read.
	std::string first = Compress(directory, {"zstd", "zst"}, mailbox);
	WriteFile(directory / "in.zst", first + ZstdFrame(mailbox, 21));
	Conversion plain = Convert(directory, "in.zst");
	EXPECT_EQ(plain.exitCode, 1);
	EXPECT_EQ(plain.standardError, "Error Message:\nError while reading from \"in.zst\", "
		"error code $8000700C/-2147454964 (Cannot allocate memory) has occured.\n");
}


// The window or dictionary that a stream's header asks for, as the refusal
// reads it: zstd's window descriptor (exponent and mantissa), a
// single-segment frame's content size in each of its field sizes, a frame
// after a skippable one; the LZMA2 dictionary of xz's first block, with and
// without the sizes that xz -T writes in it; nothing from too few bytes.
TEST(InputFormatTest, TheWindowAStreamNeedsIsReadFromItsHeader)
{
	const std::string magic("\x28\xb5\x2f\xfd", 4);
	struct {
		const char* what;
		InputFormat format;
		std::string head;
		uint64_t window;
	} cases[] = {
		{"zstd --long=27", InputFormat::kZstd, magic + std::string("\x00\x88", 2),
			uint64_t(1) << 27},
		{"a mantissa", InputFormat::kZstd, magic + std::string("\x00\x8b", 2),
			(uint64_t(1) << 27) + 3 * (uint64_t(1) << 24)},
		{"single segment, 1 byte of size", InputFormat::kZstd,
			magic + std::string("\x20\x7f", 2), 127},
		{"single segment, 2 bytes of size (less 256)", InputFormat::kZstd,
			magic + std::string("\x60\x00\x01", 3), 512},
		{"single segment, 4 bytes, after a dictionary ID", InputFormat::kZstd,
			magic + std::string("\xa1\x07\x00\x00\x00\x20", 7), uint64_t(1) << 29},
		{"after a skippable frame", InputFormat::kZstd,
			std::string("\x50\x2a\x4d\x18\x02\x00\x00\x00xy", 10) + magic
				+ std::string("\x00\xa8", 2),
			uint64_t(1) << 31},
		{"too few bytes", InputFormat::kZstd, magic + std::string("\x00", 1), 0},
		{"xz, 8 MiB", InputFormat::kXz,
			std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46\x02\x00\x21\x01\x16\0\0\0" "CRC!", 24),
			uint64_t(8) << 20},
		{"xz with both sizes", InputFormat::kXz,
			std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46\x03\xc0\x90\x01\x80\x02\x21\x01\x25\0\0\0" "CRC!", 28),
			uint64_t(3) << 29},
		{"xz, a filter before LZMA2", InputFormat::kXz,
			std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46\x02\x01\x04\x00\x21\x01\x10\0" "CRC!", 24),
			uint64_t(1) << 20},
		{"xz cut off in the block header", InputFormat::kXz,
			std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46\x02\x00\x21", 15), 0},
		{"gzip tells none", InputFormat::kGzip, std::string("\x1f\x8b\x08\0\0\0\0\0", 8), 0},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(example.what);
		EXPECT_EQ(StreamWindowSize(example.format, example.head.data(), example.head.size()),
			example.window);
	}
}


// A read that fails while the first bytes are examined for a magic number
// is a read error like any later one, not the end of an empty input: it is
// reported, and the run exits 1 without a count or a "no message" warning.
TEST(InputFormatTest, AReadErrorOnTheFirstBytesIsAReadError)
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", LfMailbox());
	struct {
		const char* what;
		const char* failures;
		bool viaPipe;
	} cases[] = {
		{"the first read of a file", "read:EIO:0:1", false},
		{"the first read of a pipe", "read:EIO:0:1", true},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(example.what);
		FailingCalls calls(example.failures);
		Conversion conversion = Convert(directory, "in.mbox", example.viaPipe, calls.Options());
		EXPECT_EQ(calls.Log(), "read EIO\n");
		EXPECT_EQ(conversion.exitCode, 1);
		EXPECT_EQ(conversion.standardError, "Error Message:\nError while reading from \""
			+ std::string(example.viaPipe ? "-" : "in.mbox")
			+ "\", error code $80007005/-2147454971 (Input/output error) has occured.\n");
		EXPECT_EQ(conversion.standardOutput.find("Did"), std::string::npos)
			<< conversion.standardOutput;
		EXPECT_TRUE(conversion.files.empty()) << conversion.files.size() << " files";
	}
}


// A read of the compressed file that fails (here as from a socket whose
// peer went away) reaches the run through the decompressor as it is: the
// same report as for a plain input, and only messages decoded whole before
// it are saved.
TEST(InputFormatTest, AFailedReadUnderTheDecompressorIsAReadError)
{
	SKIP_WITHOUT_COMPRESSORS();
	TemporaryDirectory directory;
	std::string mailbox = LargeMailbox();
	WriteFile(directory / "plain.mbox", mailbox);
	Conversion plain = Convert(directory, "plain.mbox");
	ASSERT_EQ(plain.exitCode, 0);
	for (const Format& format : kFormats) {
		SCOPED_TRACE(format.tool);
		std::string name = std::string("in.") + format.suffix;
		WriteFile(directory / name, Compress(directory, format, mailbox));
		// The head that tells the format, one block, then the failure.
		FailingCalls calls("read:ECONNRESET:2:1");
		Conversion conversion = Convert(directory, name, false, calls.Options());
		EXPECT_EQ(calls.Log(), "read ECONNRESET\n");
		EXPECT_EQ(conversion.exitCode, 1);
		EXPECT_EQ(conversion.standardError, "Error Message:\nError while reading from \""
			+ name + "\", error code $80007068/-2147454872 (Connection reset by peer) has "
			"occured.\n");
		EXPECT_LT(conversion.files.size(), plain.files.size());
		for (const auto& [file, snapshot] : conversion.files)
			EXPECT_TRUE(plain.files.count(file) == 1 && plain.files.at(file) == snapshot) << file;
	}
}


// A zip archive holds files, not one stream: a build without libarchive
// refuses it before anything is made, with the command that unpacks it.
// Paths are shown safe for a terminal and quoted for a shell. A build with
// libarchive reads a zip as a mail store, and this one, cut off after its
// first header, is damaged from its start: that too is reported before
// anything is made.
TEST(InputFormatTest, ZipArchivesAreRefusedBeforeAnythingIsMade)
{
	TemporaryDirectory directory;
	const std::string zip("PK\x03\x04\x14\x00\x00\x00\x08\x00rest of a member", 26);
	struct {
		std::string input;
		std::vector<std::string> arguments;
		std::string message;
		std::string shown;  // the input as a read error names it
	} cases[] = {
		{"x.zip", {"x.zip", "out"},
			"\"x.zip\" is a zip archive: unpack it first, e.g. unzip -p x.zip | Parcelor - out",
			"x.zip"},
		{"my box.zip", {"my box.zip", "it's here"},
			"\"my box.zip\" is a zip archive: unpack it first, e.g. unzip -p 'my box.zip' | "
			"Parcelor - 'it'\\''s here'", "my box.zip"},
		{"a\x1b]0;x\x07.zip", {"a\x1b]0;x\x07.zip"},
			"\"a\\x1b]0;x\\x07.zip\" is a zip archive: unpack it first, e.g. unzip -p "
			"$'a\\x1b]0;x\\x07.zip' | Parcelor -", "a\\x1b]0;x\\x07.zip"},
		{"my \"box\".zip", {"my \"box\".zip", "out"},
			"\"my \\\"box\\\".zip\" is a zip archive: unpack it first, e.g. unzip -p "
			"'my \"box\".zip' | Parcelor - out", "my \\\"box\\\".zip"},
		{"x.zip", {"-", "out"},
			"standard input is a zip archive: unpack it first, e.g. unzip -p ARCHIVE.zip | "
			"Parcelor - out", "-"},
	};
	bool readsArchives = CanReadFormat(InputFormat::kXz);
	for (auto& refused : cases) {
		SCOPED_TRACE(refused.arguments[0]);
		if (readsArchives) {
			refused.message = "Error while reading from \"" + refused.shown + "\", error code "
				"$8000704A/-2147454902 (Bad message) has occured.";
		}
		WriteFile(directory / refused.input, zip);
		RunOptions options;
		options.standardInputPath = directory / refused.input;
		RunResult result = RunParcelor(refused.arguments, directory.Path(), options);
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardOutput, "");
		EXPECT_EQ(result.standardError, "Error Message:\n" + refused.message + "\n");
		fs::remove(directory / refused.input);
		EXPECT_TRUE(fs::is_empty(directory.Path())) << "the run made something";
	}
}


// The format is told from the first bytes alone; plain text that starts
// like a magic number but is not one stays plain.
TEST(InputFormatTest, FormatsAreToldFromTheirMagicNumbers)
{
	struct {
		std::string head;
		InputFormat format;
	} cases[] = {
		{"From jane@example.com Fri Mar  8 09:41:07 2002\n", InputFormat::kPlain},
		{"", InputFormat::kPlain},
		{"\x1f", InputFormat::kPlain},
		{std::string("\x1f\x8b\x08\x00", 4), InputFormat::kGzip},
		{"\x1f\x8b\x07", InputFormat::kPlain},
		{"BZh91AY&SY", InputFormat::kBzip2},
		{"BZh9\x17\x72\x45\x38\x50\x90", InputFormat::kBzip2},
		{"BZh9 is the name of my note\n", InputFormat::kPlain},
		{"BZh91AY", InputFormat::kPlain},
		{std::string("\xfd" "7zXZ\0\0", 7), InputFormat::kXz},
		{"\xfd" "7zXZ", InputFormat::kPlain},
		{"\x28\xb5\x2f\xfd\x04", InputFormat::kZstd},
		{"\x5f\x2a\x4d\x18", InputFormat::kZstd},
		{"\x60\x2a\x4d\x18", InputFormat::kPlain},
		{"PK\x03\x04", InputFormat::kZip},
		{"PK\x05\x06", InputFormat::kZip},
		{"PK is what it said\n", InputFormat::kPlain},
		{"\x04\x22\x4d\x18\x64", InputFormat::kLz4},
		{"\x02\x21\x4c\x18", InputFormat::kLz4},  // lz4 -l, the legacy format
		{"\x04\x22\x4d", InputFormat::kPlain},
		{"\x1f\x9d\x90", InputFormat::kCompress},
		{"\x1f\x9d\x88", InputFormat::kPlain},
		{"\x1f\x9d", InputFormat::kPlain},
		{"LZIP\x01\x0c", InputFormat::kLzip},
		{"LZIP is a word\n", InputFormat::kPlain},
		{std::string(100, 'a') + std::string(157, '\0') + std::string("ustar\0", 6),
			InputFormat::kTar},
		{std::string(100, 'a') + std::string(157, '\0') + "ustar " + "\0", InputFormat::kTar},
		{std::string(100, 'a') + std::string(157, '\0') + "ustar!", InputFormat::kPlain},
	};
	for (const auto& example : cases) {
		SCOPED_TRACE(testing::PrintToString(example.head));
		size_t length = std::min<size_t>(example.head.size(),
			example.head.size() > 10 && example.head[0] == 'a' ? 263 : 10);
		EXPECT_EQ(DetectInputFormat(example.head.data(), length), example.format);
	}
}


namespace {

// The bytes of a string in reads of at most chunkSize bytes, then the end,
// or the status of the host error errorNumber once the bytes are out.
class StringSource : public ByteSource {
public:
	StringSource(std::string bytes, size_t chunkSize, int errorNumber = 0)
		:
		fBytes(std::move(bytes)),
		fChunkSize(chunkSize),
		fErrorNumber(errorNumber)
	{
	}

	int64_t Read(char* buffer, size_t capacity) override
	{
		size_t count = std::min({capacity, fChunkSize, fBytes.size() - fPosition});
		if (count == 0)
			return StatusFromErrno(fErrorNumber);
		memcpy(buffer, fBytes.data() + fPosition, count);
		fPosition += count;
		return static_cast<int64_t>(count);
	}

private:
	std::string fBytes;
	size_t fChunkSize;
	int fErrorNumber;
	size_t fPosition = 0;
};


std::vector<std::string>
ReadLines(ByteSource& source, status_t& status)
{
	LineReader reader(source);
	std::vector<std::string> lines;
	BString line;
	while (AppendLine(reader, line)) {
		lines.emplace_back(line.String(), static_cast<size_t>(line.Length()));
		line.MakeEmpty();
	}
	status = reader.Status();
	return lines;
}

}  // namespace


// The line end is chosen from the first 64 KB, however the source cuts
// them into reads (a pipe hands out what it has).
TEST(InputFormatTest, TheFirst64KilobytesChooseTheLineEnd)
{
	// The first 64 KB, as the manual states: the window is not taken from
	// the code, so that a wrong one fails here.
	const size_t window = 64 * 1024;
	std::string filler(window, 'x');
	struct {
		const char* what;
		std::string input;
		std::vector<std::string> lines;
	} cases[] = {
		{"LF", "a\nb\n", {"a", "b"}},
		{"CR LF: the CR stays for the caller to trim", "a\r\nb", {"a\r", "b"}},
		{"CR only", "a\rb\r\rc", {"a", "b", "", "c"}},
		{"a lone CR in an LF input stays", "a\rb\nc", {"a\rb", "c"}},
		{"an LF after the window is a byte of a CR line",
			"a\r" + filler + "b\nc\r", {"a", filler + "b\nc"}},
		{"an LF last in the window makes LF the line end",
			"a\r" + std::string(window - 3, 'x') + "\nc\r", {"a\r" + std::string(window - 3, 'x'),
				"c\r"}},
		{"a CR after the window does not", filler + "\ra", {filler + "\ra"}},
		{"a CR last in the window makes CR the line end",
			std::string(window - 1, 'x') + "\ra\nb", {std::string(window - 1, 'x'), "a\nb"}},
		{"no line end at all", "abc", {"abc"}},
		{"empty", "", {}},
	};
	for (const auto& example : cases) {
		for (size_t chunkSize : {size_t(1), size_t(4093), size_t(1) << 20}) {
			if (chunkSize == 1 && example.input.size() > 1000)
				chunkSize = 997;
			SCOPED_TRACE(std::string(example.what) + ", reads of " + std::to_string(chunkSize));
			StringSource source(example.input, chunkSize);
			status_t status = StatusFromErrno(EIO);
			EXPECT_EQ(ReadLines(source, status), example.lines);
			EXPECT_EQ(status, B_OK);
		}
	}
}


// A read error while the line end is being chosen, or later, comes after
// the whole lines before it; the line it cuts is lost.
TEST(InputFormatTest, AReadErrorComesAfterTheLinesBeforeIt)
{
	for (const std::string& input : {std::string("a\rb\rcut"), std::string("a\nb\ncut"),
			 "a\nb\n" + std::string(300 * 1024, 'x') + "\ncut"}) {
		for (size_t chunkSize : {size_t(1), size_t(1) << 20}) {
			SCOPED_TRACE(input.substr(0, 5) + ", reads of " + std::to_string(chunkSize));
			StringSource source(input, chunkSize, EIO);
			status_t status = B_OK;
			std::vector<std::string> lines = ReadLines(source, status);
			EXPECT_EQ(status, StatusFromErrno(EIO));
			ASSERT_GE(lines.size(), 2u);
			EXPECT_EQ(lines[0], "a");
			EXPECT_EQ(lines[1], "b");
			EXPECT_EQ(lines.size(), input.size() > 1000 ? 3u : 2u);
		}
	}
}


// NextLines shows the bytes NextSpan shows, but the lines between those
// that start with its two bytes come in runs: each such line is shown on its
// own (its first span, for a long line), and no run holds one.
TEST(InputFormatTest, RunsOfLinesStopAtLinesThatStartWithTheGivenBytes)
{
	const std::string longLine(LineReader::kWholeLineLength + 10, 'F');
	const std::string cases[] = {
		"From a\nb\nc\nFrom d\nArticle e\nf\n",
		"x\ny\n\n\nFz\nAz\nz",
		"F\nA\nF\n",
		"\n\n\n",
		"a\r\nb\r\nFrom c\r\n",
		"a\rb\rFc\rd\r",
		"xF\nyA\nAFA\nzzFz\nFF\nqA",
		"a\nFb\rFc\rA\nd\r",
		"xFAFAFAF\nyAFAF\nFAz\nzzAAAAAz\nqFA\nAq\nx",
		"a\n" + longLine + "\nb\nF\n" + longLine,
		"text without a line end",
	};
	for (const std::string& input : cases) {
		for (size_t chunkSize : {size_t(1), size_t(3), size_t(4093), size_t(1) << 20}) {
			if (chunkSize < 100 && input.size() > 1000)
				continue;
			SCOPED_TRACE(EscapedText(input.substr(0, 20)) + ", reads of "
				+ std::to_string(chunkSize));
			StringSource source(input, chunkSize);
			LineReader reader(source);
			std::string shown;
			LineSpan span;
			bool atLineStart = true;
			while (reader.NextLines(span, 'F', 'A')) {
				std::string bytes(span.bytes, span.length + (span.endFollows ? 1 : 0));
				EXPECT_EQ(span.begins, atLineStart);
				if (span.severalLines) {
					EXPECT_TRUE(span.ends && span.endFollows);
					for (size_t i = 0; i + 1 < bytes.size(); i++) {
						if (bytes[i] == reader.LineEnd()) {
							EXPECT_TRUE(bytes[i + 1] != 'F' && bytes[i + 1] != 'A') << i;
						}
					}
				}
				if (span.begins && !bytes.empty() && (bytes[0] == 'F' || bytes[0] == 'A')) {
					EXPECT_FALSE(span.severalLines);
				}
				atLineStart = span.ends;
				shown += bytes;
			}
			EXPECT_EQ(reader.Status(), B_OK);
			EXPECT_EQ(shown, input);
		}
	}
}
