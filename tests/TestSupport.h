#pragma once

// Helpers shared by the tests: scoped temporary directories, whole-file
// reads and writes, and running the built Parcelor binary.

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "mail/MessageIdentity.h"
#include "store/OutputDirectory.h"

// A fresh directory that is removed with everything in it when the object
// goes out of scope.
class TemporaryDirectory {
public:
	TemporaryDirectory();
	// One in root (for a file system of its own, such as /dev/shm).
	explicit TemporaryDirectory(const std::string& root);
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
// with its content. Symbolic links are listed with the content "-> target",
// files the test may not read with "<unreadable>".
std::map<std::string, std::string> ReadTree(const std::string& directory);

// Every entry below directory (recursively), by path relative to it, with a
// checksum of what a run must not change: for a file its permissions, size,
// modification time and a hash of its content (when the test may read it);
// for a symbolic link its target; for a directory its permissions; for a
// FIFO, socket or device (never opened) its type and permissions.
std::map<std::string, std::string> TreeChecksums(const std::string& directory);

// Every entry below directory (recursively) with what a run made of it: for
// a file its content, its typed attributes in the order the file system
// lists them, and its modification time when that is the message's date
// (equal to MAIL:when); for a symbolic link its target.
std::map<std::string, std::string> OutputSnapshot(const std::string& directory);

// Expects every entry of before to be in after with the same checksum.
void ExpectUnchanged(const std::map<std::string, std::string>& before,
	const std::map<std::string, std::string>& after);

struct RunResult {
	int exitCode = -1;  // the exit code, or 128 + signal when killed
	std::string standardOutput;
	std::string standardError;
	// The peak resident memory of the run's process. It is an upper bound:
	// it includes what the forked copy of the test process held before the
	// program was started, so tests that measure it keep little in memory.
	long long peakResidentKilobytes = 0;
};

// The user and group a run can drop to: "nobody".
constexpr unsigned kUnprivilegedId = 65534;

struct RunOptions {
	std::string standardInputPath;  // empty: /dev/null
	long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1: unchanged
	// The file at standardInputPath reaches the program through a pipe.
	bool standardInputFromPipe = false;
	// Run without the test's privileges: as kUnprivilegedId when the tests
	// run as root, else as the current user, so that permissions apply.
	// The working directory and the paths used must then be open to others.
	bool unprivileged = false;
	// The TZ the program runs with.
	std::string timeZone = "UTC";
	// RLIMIT_AS in bytes; -1: unchanged.
	long long addressSpaceLimit = -1;
	// Kill the program with SIGKILL this many microseconds after it was
	// started, unless it has ended; -1: never.
	long long killAfterMicroseconds = -1;
	// Variables set for the program, "NAME=VALUE" each.
	std::vector<std::string> environment;
	// Standard output and standard error are both a pseudo-terminal (in raw
	// mode, so that its bytes are the program's), as a user at a terminal
	// runs the program: RunResult::standardOutput holds everything the
	// terminal received, standardError stays empty.
	bool terminal = false;
};

// Makes chosen calls of the runs it is added to fail or wait, through the
// LD_PRELOAD library tests/shim/FailingCalls.cpp. failures and delays are
// lists "CALL:ERRNO:SKIP[:TIMES],..." and "CALL:MILLISECONDS:SKIP[:TIMES],...",
// for example "linkat:EPERM:0": every linkat fails with EPERM.
class FailingCalls {
public:
	explicit FailingCalls(const std::string& failures, const std::string& delays = "");
	FailingCalls(const FailingCalls&) = delete;
	FailingCalls& operator=(const FailingCalls&) = delete;

	// The options of a run with these calls failing.
	RunOptions Options(RunOptions options = {}) const;
	// What the shim did in the runs so far, a line per call it failed
	// ("linkat EPERM") or slowed ("fsetxattr slow"); empty when none.
	std::string Log() const;

private:
	std::string fFailures;
	std::string fDelays;
	TemporaryDirectory fLogDirectory;
};

// Runs commandLine (the program first, looked up in PATH when it has no
// slash) in workingDirectory, with TZ=UTC unless options say otherwise.
RunResult RunProgram(const std::vector<std::string>& commandLine,
	const std::string& workingDirectory, const RunOptions& options = {});

// Runs the built Parcelor with arguments in workingDirectory, with TZ=UTC
// unless options say otherwise.
RunResult RunParcelor(const std::vector<std::string>& arguments,
	const std::string& workingDirectory, const RunOptions& options = {});

// Runs the built listattr with arguments in workingDirectory, with TZ=UTC.
RunResult RunListattr(const std::vector<std::string>& arguments,
	const std::string& workingDirectory, const RunOptions& options = {});

// The path of the executable name in PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// The first of names that is not in PATH, or "" when all are; the caller
// skips its test when one is missing. When the environment sets
// PARCELOR_REQUIRE_TOOLS (CI does), a missing program also fails the test.
std::string MissingProgram(std::initializer_list<std::string> names);

// A ramfs, which refuses user extended attributes, mounted at path (a new
// directory) for the life of the object. Mounting needs root; Mounted()
// says whether it worked, and the caller skips its test when not.
class RamFileSystem {
public:
	explicit RamFileSystem(const std::string& path);
	~RamFileSystem();
	RamFileSystem(const RamFileSystem&) = delete;
	RamFileSystem& operator=(const RamFileSystem&) = delete;

	bool Mounted() const { return fMounted; }

private:
	std::string fPath;
	bool fMounted = false;
};

// Whether the file system of directory keeps user extended attributes.
bool KeepsUserAttributes(const std::string& directory);

// Text with every LF turned into CR LF, for writing expected file contents.
std::string WithCrLf(const std::string& text);

// Sets PARCELOR_TEST_LINK_METHOD, which forces a way of naming files, for
// the life of the object; "" leaves the host's own way.
class ForcedMethod {
public:
	explicit ForcedMethod(const std::string& method)
	{
		if (method.empty())
			unsetenv(kLinkMethodVariable);
		else
			setenv(kLinkMethodVariable, method.c_str(), 1);
	}
	~ForcedMethod() { unsetenv(kLinkMethodVariable); }
	ForcedMethod(const ForcedMethod&) = delete;
	ForcedMethod& operator=(const ForcedMethod&) = delete;
};

// The identity of a whole text, read in one piece.
MessageIdentity IdentityOf(const std::string& text);
