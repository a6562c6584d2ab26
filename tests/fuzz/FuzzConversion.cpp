// Runs the whole conversion of one input, in process, into a fresh output
// directory that is removed afterwards. The saved files are compared with
// the messages a plain reference split of the input gives (the same line
// ends, the same separator tests, another writer's envelope after an empty
// line too, text before the first separator kept from its first line of
// text on, a first message that is a mail server's folder record left
// out): as a multiset, since file names
// carry no order. The run must succeed: the name search goes on until a
// name is free, so no input can make it fail in a fresh directory. Every file
// name must be safe: no control byte, no bidirectional control character,
// no "-" or "." in front. Where the file system keeps the attributes, each
// file's MAIL:header_length and MAIL:content_length add up to its size. A
// second run with --update must find every message saved: it succeeds and
// leaves the files as they are.
//
// An input may describe a longer one, or one cut into compressed streams
// written here (tests/fuzz/FuzzInputs.h): the run then reads those bytes,
// and its files are held against the split of the text they stand for, so
// that long values, bodies of thousands of short or empty lines and
// concatenated streams cut anywhere come up.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/Conversion.h"
#include "store/AttributeDump.h"
#include "input/InputFile.h"
#include "input/InputSource.h"
#include "kits/Attributes.h"
#include "separators/LenientEnvelope.h"
#include "separators/Separators.h"
#include "tests/ReferenceLines.h"
#include "tests/WholeReads.h"
#include "tests/fuzz/FuzzInputs.h"

namespace fs = std::filesystem;

static std::string sScratch;

// The most messages an input may hold to be converted.
static const size_t kMostMessages = 200;


// No envelope or article line is longer than 64 KB (its trailing control
// bytes left out): a longer one is an ordinary line.
static const size_t kLongestSeparator = 64 * 1024;


// lenientAfterEmptyLine: a strict run (chosen from its first line) after
// an empty line, which takes the lenient grammar's envelopes too.
static bool
IsSeparator(const std::string& line, bool lenient, bool lenientAfterEmptyLine)
{
	if (line.empty() || line.size() > kLongestSeparator || line.find('\0') != std::string::npos)
		return false;
	BString notes;
	return IsStartOfUsenetArticle(line.c_str(), notes)
		|| (lenient ? IsStartOfMailMessageLeniently(line.c_str(), notes)
			: IsStartOfMailMessage(line.c_str(), notes)
				|| (lenientAfterEmptyLine && IsLenientEnvelope(line.c_str())));
}


// Whether the run reads with the lenient envelope test: its first line of
// text is an envelope that only the lenient grammar takes.
static bool
ReadsLeniently(const std::string& firstLine)
{
	return firstLine.size() <= kLongestSeparator && firstLine.find('\0') == std::string::npos
		&& IsLenientEnvelope(firstLine.c_str()) && !IsStrictEnvelope(firstLine.c_str());
}


static bool
IsBlankLine(const std::string& line)
{
	return line.find_first_not_of(" \t\r") == std::string::npos;
}


// The messages of input, each as its saved file should hold it.
static std::vector<std::string>
ReferenceSplit(const std::string& input)
{
	std::vector<std::string> messages;
	std::string message;
	bool started = false;
	bool textSeen = false;  // before the first separator: a line of text came
	bool lenient = false;
	bool chosen = false;  // the envelope test is chosen at the first line of text
	bool afterEmptyLine = true;
	for (const std::string& line : Lines(input, LineEndOf(input))) {
		// The tests read a line without its trailing control bytes; the
		// file keeps them.
		std::string trimmed = Trimmed(line);
		if (!chosen && !IsBlankLine(trimmed)) {
			lenient = ReadsLeniently(trimmed);
			chosen = true;
		}
		bool separator = IsSeparator(trimmed, lenient, afterEmptyLine);
		afterEmptyLine = line.empty();
		if (separator) {
			if (started || textSeen)
				messages.push_back(FinishMessage(message));
			started = true;
			message = line;
		} else if (started || textSeen)
			message += "\r\n" + line;
		else if (!IsBlankLine(trimmed)) {
			textSeen = true;
			message = line;
		}
	}
	if (started || textSeen)
		messages.push_back(FinishMessage(message));
	// A first message that is a mail server's folder record is left out.
	if (!messages.empty()) {
		BString first(messages[0].data(), static_cast<int64_t>(messages[0].size()));
		BString values[kStandardHeaderCount];
		ExtractHeaders(first, values);
		if (IsFolderRecord(values))
			messages.erase(messages.begin());
	}
	return messages;
}


static bool
IsSafeName(const std::string& name)
{
	if (name.empty() || name[0] == '-' || name[0] == '.')
		return false;
	for (size_t i = 0; i < name.size(); i++) {
		unsigned char byte = static_cast<unsigned char>(name[i]);
		if (byte < 0x20 || byte == 0x7F)
			return false;
		if (byte == 0xE2 && i + 2 < name.size()) {
			unsigned char second = static_cast<unsigned char>(name[i + 1]);
			unsigned char third = static_cast<unsigned char>(name[i + 2]);
			if ((second == 0x80 && third >= 0xAA && third <= 0xAE)
				|| (second == 0x81 && third >= 0xA6 && third <= 0xA9))
				return false;
		}
	}
	return true;
}


// The value of a 32-bit attribute, or -1 when the file has none of that name.
static int64_t
Int32Attribute(const std::vector<StoredAttribute>& attributes, const char* name)
{
	for (const StoredAttribute& attribute : attributes) {
		if (attribute.name == name && attribute.value.Length() == 4) {
			int32_t value;
			memcpy(&value, attribute.value.String(), sizeof(value));
			return value;
		}
	}
	return -1;
}


// Whether the lengths of the file's attributes add up to its size (where
// the file system keeps no attributes, there is nothing to compare).
static bool
HasItsLengths(const fs::path& path, size_t size)
{
	std::vector<StoredAttribute> attributes;
	if (ReadAttributes(path.c_str(), attributes) != B_OK)
		return true;
	int64_t headerLength = Int32Attribute(attributes, "MAIL:header_length");
	int64_t contentLength = Int32Attribute(attributes, "MAIL:content_length");
	return headerLength >= 0 && contentLength >= 0
		&& headerLength + contentLength == static_cast<int64_t>(size);
}


static std::vector<std::string>
SavedFiles(const std::string& directory)
{
	std::vector<std::string> files;
	std::error_code error;
	for (const fs::directory_entry& entry : fs::directory_iterator(directory, error)) {
		if (entry.path().filename() == kAttributeDumpName)
			continue;
		if (!IsSafeName(entry.path().filename().string()))
			abort();
		std::ifstream stream(entry.path(), std::ios::binary);
		files.emplace_back(std::istreambuf_iterator<char>(stream),
			std::istreambuf_iterator<char>());
		if (!HasItsLengths(entry.path(), files.back().size()))
			abort();
	}
	return files;
}


// True when every file is one of the messages, each message used once.
static bool
IsSubset(std::vector<std::string> files, std::vector<std::string> messages)
{
	std::sort(files.begin(), files.end());
	std::sort(messages.begin(), messages.end());
	return std::includes(messages.begin(), messages.end(), files.begin(), files.end());
}


extern "C" int
LLVMFuzzerInitialize(int*, char***)
{
	if (freopen("/dev/null", "w", stdout) == nullptr)
		abort();
	setenv("TZ", "UTC", 1);
	tzset();
	std::string pattern = (fs::temp_directory_path() / "parcelor-fuzz-XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		abort();
	sScratch = pattern;
	atexit([] {
		std::error_code error;
		fs::remove_all(sScratch, error);
	});
	return 0;
}


// Whether the run reads the file at path as plain text. A head with a NUL
// is looked at by libarchive, which takes some without a magic number for a
// format of its own (a .lzma stream's header is a few bytes of plausible
// values): such an input, damaged there, has no plain reference. So has a
// compressed stream whose text libarchive takes so.
static bool
ReadAsPlainText(const std::string& path)
{
	InputFile file;
	if (file.Open(path.c_str()) != B_OK)
		abort();
	InputSource source;
	source.AllowArchives(true);
	InputFormat format;
	bool plain = source.Open(file.Descriptor(), format) == B_OK && !source.IsCompressed()
		&& !source.IsArchive();
	file.Close();
	return plain;
}


static void
WriteScratchFile(const std::string& path, const std::string& bytes)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
	if (!stream)
		abort();
}


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzInput fuzzInput = ReadFuzzInput(data, size, true);
	const std::string& input = fuzzInput.bytes;
	// Compressed input that was not written here has no plain reference
	// (FuzzDecompression covers it), and a zip archive is refused. What the
	// streams written here decode to is looked at again, as any decoded
	// text is: one that starts with a magic number (a zstd frame's, say) is
	// read as that format, and so has no plain reference either (an
	// archive's header, a tar one's too, in an xz stream: a store).
	InputFormat format = DetectInputFormat(input.data(), std::min<size_t>(input.size(), 10));
	InputFormat textFormat = DetectInputFormat(fuzzInput.text.data(),
		std::min<size_t>(fuzzInput.text.size(), 263));
	bool hasReference = fuzzInput.compressed
		? CanReadFormat(format) && textFormat == InputFormat::kPlain
		: format == InputFormat::kPlain;
	if (!hasReference)
		return 0;
	// Each message costs a file made and removed on the scratch file
	// system: a described input of thousands of them takes seconds, and
	// runs of many messages are the scale test's.
	std::vector<std::string> messages = ReferenceSplit(fuzzInput.text);
	if (messages.size() > kMostMessages)
		return 0;
	std::string inputPath = sScratch + "/in.mbox";
	std::string outputPath = sScratch + "/out";
	// The text the streams decode to is looked at as a file's bytes are:
	// it is checked alone first, where the input will be written.
	if (fuzzInput.compressed) {
		WriteScratchFile(inputPath, fuzzInput.text);
		if (!ReadAsPlainText(inputPath))
			return 0;
	}
	WriteScratchFile(inputPath, input);
	if (!fuzzInput.compressed && !ReadAsPlainText(inputPath))
		return 0;

	std::string program = "Parcelor";
	std::vector<char*> arguments = {program.data(), inputPath.data(), outputPath.data()};
	status_t status = RunCommand(3, arguments.data());
	fflush(stdout);

	std::vector<std::string> files = SavedFiles(outputPath);
	if (status != B_OK || files.size() != messages.size() || !IsSubset(files, messages))
		abort();

	// Again with --update: every message is found saved, as it is read or
	// by its writer, so the run succeeds and the directory keeps its files.
	std::string update = "--update";
	std::vector<char*> again = {program.data(), update.data(), inputPath.data(),
		outputPath.data()};
	if (RunCommand(4, again.data()) != B_OK)
		abort();
	fflush(stdout);
	std::vector<std::string> after = SavedFiles(outputPath);
	std::sort(files.begin(), files.end());
	std::sort(after.begin(), after.end());
	if (after != files)
		abort();

	std::error_code error;
	fs::remove_all(outputPath, error);
	return 0;
}
