#pragma once

// The command line "Parcelor [OPTIONS] InputFile [OutputDirectory]", read
// by glibc's getopt_long the way GNU tools read theirs: options may stand
// before or after the operands (unless POSIXLY_CORRECT is set), "--" ends
// them, short options may be combined ("-ql"), a long option may be cut to
// any unambiguous prefix ("--upd"), and a value may be attached ("-j8",
// "--jobs=8") or be the next argument ("-j 8", "--jobs 8"). Parsing touches
// nothing but the order of argv, which getopt_long permutes so that the
// operands come last: it turns the arguments into options or an error text,
// and the driver acts on them.

#include <string>

constexpr int kMinimumJobs = 1;
constexpr int kMaximumJobs = 256;
// How long the run waits for a lock on the mailbox, by default and at most.
constexpr int kDefaultLockWait = 10;
constexpr int kMaximumLockWait = 86400;

// What the run is asked to do with the messages.
struct ConversionOptions {
	const char* inputPath = nullptr;  // "-" means standard input
	const char* outputDirectory = nullptr;  // null when not given
	bool quiet = false;  // -q: standard output holds only the --list paths
	bool list = false;  // -l: standard output holds the path of each saved file
	bool nullTerminated = false;  // -z: each listed path ends with NUL, not LF
	bool lenient = false;  // --lenient: also split at other writers' envelopes
	bool strict = false;  // --strict: the strict envelope test, whatever the first line
	bool update = false;  // -u: skip messages an earlier run has saved already
	bool sync = false;  // --sync: flush each file and the directory to disk
	bool keepStatus = false;  // --keep-status: MAIL:status New/Replied as marked
	bool mboxrd = false;  // --mboxrd: a body line ">From " loses one ">"
	// --keep-damaged: the files made from damaged compressed input stay, listed
	bool keepDamaged = false;
	int jobs = 0;  // -j: number of writers; 0 when not given
	// --lock-wait: seconds to wait for a writer's lock on the mailbox
	int lockWait = kDefaultLockWait;
	bool noLock = false;  // --no-lock: read the mailbox without locking it
};

enum class CommandLineAction {
	kConvert,  // options holds a complete command
	kShowHelp,
	kShowVersion,
	kShowUsage,  // no operand, or more than two: the usage text is shown
	kUsageError,  // error holds the one-line reason
};

struct CommandLine {
	CommandLineAction action = CommandLineAction::kConvert;
	ConversionOptions options;
	// For kUsageError: names the option, without line end. A usage error is
	// text, not a status: only the parser knows the option as it was written.
	std::string error;
};

// Reads argv[1] to argv[argc - 1]. The strings of argv must outlive the
// result, whose paths point into them.
CommandLine ParseCommandLine(int argc, char** argv);
