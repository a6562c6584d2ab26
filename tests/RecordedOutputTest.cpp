// Runs the built binary on the mailboxes in tests/recorded/inputs and
// compares everything a user can see with what is recorded beside them, in
// tests/recorded/NAME.txt: the exit status, standard output, standard error,
// and for every file made its name, modification time, bytes and extended
// attributes (read here with the C library, not with our own code).
//
// A change of behaviour shows as a diff of a recorded file. When a change is
// meant, record anew and review the diff:
//
//     PARCELOR_RECORD=1 build/tests/RecordedOutputTest

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct RecordedCase {
	const char* name;
	const char* input;  // copied into the working directory under its own name
	std::vector<std::string> earlierRun;  // run first, its output not recorded
	std::vector<std::string> arguments;
};

const RecordedCase kCases[] = {
	{"sample", "examples/sample.mbox", {}, {"sample.mbox", "out"}},
	{"mixed", "tests/recorded/inputs/mixed.mbox", {}, {"mixed.mbox", "out"}},
	{"mixed-keep-status-one-writer", "tests/recorded/inputs/mixed.mbox", {},
		{"--keep-status", "-j", "1", "mixed.mbox", "out"}},
	{"mixed-lenient", "tests/recorded/inputs/mixed.mbox", {}, {"-l", "mixed.mbox", "out"}},
	{"mixed-list", "tests/recorded/inputs/mixed.mbox", {}, {"--list", "mixed.mbox", "out"}},
	{"mixed-quiet", "tests/recorded/inputs/mixed.mbox", {}, {"-q", "mixed.mbox", "out/"}},
	{"mixed-update-rerun", "tests/recorded/inputs/mixed.mbox", {"mixed.mbox", "out"},
		{"-u", "mixed.mbox", "out"}},
	{"mixed-again-beside", "tests/recorded/inputs/mixed.mbox", {"mixed.mbox", "out"},
		{"mixed.mbox", "out"}},
	{"lenient", "tests/recorded/inputs/lenient.mbox", {}, {"lenient.mbox", "out"}},
	{"lenient-keep-status", "tests/recorded/inputs/lenient.mbox", {},
		{"--keep-status", "lenient.mbox", "out"}},
	{"empty", "tests/recorded/inputs/empty.mbox", {}, {"empty.mbox", "out"}},
	{"missing-input", nullptr, {}, {"missing.mbox", "out"}},
};

// Bytes as text that shows every byte: printable ASCII as it is, a line end
// as "\n" and a new line, everything else escaped.
std::string Shown(const std::string& bytes)
{
	static const char kHex[] = "0123456789abcdef";
	std::string shown;
	for (unsigned char byte : bytes) {
		if (byte == '\n')
			shown += "\\n\n";
		else if (byte == '\r')
			shown += "\\r";
		else if (byte == '\t')
			shown += "\\t";
		else if (byte == '\\')
			shown += "\\\\";
		else if (byte >= 0x20 && byte < 0x7f)
			shown += static_cast<char>(byte);
		else {
			shown += "\\x";
			shown += kHex[byte >> 4];
			shown += kHex[byte & 15];
		}
	}
	if (!shown.empty() && shown.back() != '\n')
		shown += "\n";
	return shown;
}

std::string Attributes(const std::string& path)
{
	std::string names(65536, '\0');
	ssize_t length = llistxattr(path.c_str(), names.data(), names.size());
	if (length < 0)
		return "attributes unreadable\n";
	names.resize(static_cast<size_t>(length));
	std::vector<std::string> sorted;
	for (size_t start = 0; start < names.size();) {
		size_t end = names.find('\0', start);
		sorted.push_back(names.substr(start, end - start));
		start = end + 1;
	}
	std::sort(sorted.begin(), sorted.end());
	std::string text;
	for (const std::string& name : sorted) {
		std::string value(70000, '\0');
		ssize_t size = lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
		value.resize(size < 0 ? 0 : static_cast<size_t>(size));
		text += "attribute " + name + " (" + std::to_string(size) + " bytes): ";
		bool number = name.ends_with("#LONG") || name.ends_with("#TIME");
		if (number && (value.size() == 4 || value.size() == 8)) {
			// Little-endian, as the files keep them.
			uint64_t bits = 0;
			for (size_t i = value.size(); i-- > 0;)
				bits = bits << 8 | static_cast<unsigned char>(value[i]);
			long long shown = value.size() == 4
				? static_cast<int32_t>(static_cast<uint32_t>(bits))
				: static_cast<long long>(bits);
			text += std::to_string(shown) + "\n";
		} else
			text += Shown(value);
	}
	return text;
}

std::string Tree(const std::string& directory)
{
	std::vector<fs::path> paths;
	if (fs::exists(directory))
		for (const auto& entry : fs::recursive_directory_iterator(directory))
			paths.push_back(entry.path());
	std::sort(paths.begin(), paths.end());
	std::ostringstream text;
	for (const fs::path& path : paths) {
		std::string relative = path.lexically_relative(directory).string();
		struct stat status;
		lstat(path.c_str(), &status);
		if (S_ISDIR(status.st_mode)) {
			text << "== directory " << Shown(relative);
			continue;
		}
		text << "== file " << Shown(relative) << "modified " << status.st_mtime << "\n";
		std::string content = ReadFile(path.string());
		text << "-- text (" << content.size() << " bytes)\n" << Shown(content);
		text << Attributes(path.string());
	}
	return text.str();
}

std::string Recorded(const RecordedCase& recorded)
{
	TemporaryDirectory directory;
	if (recorded.input != nullptr) {
		std::string source = std::string(PARCELOR_SOURCE_DIR) + "/" + recorded.input;
		WriteFile(directory / fs::path(source).filename().string(), ReadFile(source));
	}
	if (!recorded.earlierRun.empty())
		RunParcelor(recorded.earlierRun, directory.Path());
	RunResult result = RunParcelor(recorded.arguments, directory.Path());
	std::ostringstream text;
	text << "$ Parcelor";
	for (const std::string& argument : recorded.arguments)
		text << " " << argument;
	text << "\nexit " << result.exitCode << "\n-- standard output\n"
		 << Shown(result.standardOutput) << "-- standard error\n"
		 << Shown(result.standardError) << Tree(directory / "out");
	return text.str();
}

TEST(RecordedOutputTest, EveryCaseGivesWhatIsRecorded)
{
	if (!KeepsUserAttributes(TemporaryDirectory().Path()))
		GTEST_SKIP() << "the temporary directory's file system keeps no user attributes";
	bool record = std::getenv("PARCELOR_RECORD") != nullptr;
	for (const RecordedCase& recorded : kCases) {
		SCOPED_TRACE(recorded.name);
		std::string path
			= std::string(PARCELOR_SOURCE_DIR) + "/tests/recorded/" + recorded.name + ".txt";
		std::string text = Recorded(recorded);
		if (record)
			WriteFile(path, text);
		else
			EXPECT_EQ(text, ReadFile(path));
	}
}

}  // namespace
