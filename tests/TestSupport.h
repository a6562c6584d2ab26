#pragma once

// Helpers shared by the tests: scoped temporary directories, whole-file
// reads and writes, and running the built Parcelor binary.

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

// A fresh directory that is removed with everything in it when the object
// goes out of scope.
class TemporaryDirectory {
public:
	TemporaryDirectory();
	~TemporaryDirectory();
	TemporaryDirectory(const TemporaryDirectory&) = delete;
	TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

	const std::string& Path() const { return fPath; }
	std::string operator/(const std::string& name) const { return fPath + "/" + name; }

private:
	std::string fPath;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

// Every regular file below directory (recursively), by path relative to it,
// with its content. Symbolic links are listed with the content "-> target".
std::map<std::string, std::string> ReadTree(const std::string& directory);

struct RunResult {
	int exitCode = -1;  // the exit code, or 128 + signal when killed
	std::string standardOutput;
	std::string standardError;
};

struct RunOptions {
	std::string standardInputPath;  // empty: /dev/null
	long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1: unchanged
};

// Runs commandLine (the program first, looked up in PATH when it has no
// slash) in workingDirectory, with TZ=UTC.
RunResult RunProgram(const std::vector<std::string>& commandLine,
	const std::string& workingDirectory, const RunOptions& options = {});

// Runs the built Parcelor with arguments in workingDirectory, with TZ=UTC.
RunResult RunParcelor(const std::vector<std::string>& arguments,
	const std::string& workingDirectory, const RunOptions& options = {});

// The path of the executable name in PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// The first of names that is not in PATH, or "" when all are; the caller
// skips its test when one is missing. When the environment sets
// PARCELOR_REQUIRE_TOOLS (CI does), a missing program also fails the test.
std::string MissingProgram(std::initializer_list<std::string> names);

// Text with every LF turned into CR LF, for writing expected file contents.
std::string WithCrLf(const std::string& text);
