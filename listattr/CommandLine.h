#pragma once

// The command line of listattr, read by glibc's getopt_long as GNU tools
// read theirs: options may stand anywhere before "--" (only before the
// first file when POSIXLY_CORRECT is set), short ones may be joined
// ("-lV"), a long option may be cut to an unambiguous prefix ("--js"), and
// every argument after "--", and every one that does not start with "-"
// ("-" alone included), is a file.

#include <string>
#include <vector>

struct ListattrOptions {
	bool withValues = false;  // -l
	bool json = false;  // --json; it holds the values, so -l changes nothing
	bool help = false;  // -h, --help
	bool version = false;  // -V, --version
	bool recursive = false;  // -r: the files of subdirectories too
	std::vector<std::string> attributes;  // -a NAME: print only these values
	std::vector<std::string> files;
};

// The usage line, as --help and the manual page show it.
constexpr const char* kListattrUsage = "listattr [-l] [--json] [-a NAME]... [-r] [--] FILE...";

// Reads arguments (without the program name) into options. Returns "" when
// they are sound, else what is wrong, for a usage error: an unknown or
// ambiguous option, a missing value, -a with --json, or no file when neither
// --help nor --version is given. The answer is text, not a status: only the
// parser knows the option as it was written.
std::string ParseListattrArguments(const std::vector<std::string>& arguments,
	ListattrOptions& options);

// The text --help prints.
std::string ListattrHelp();
