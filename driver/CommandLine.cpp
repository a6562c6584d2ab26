#include "driver/CommandLine.h"

#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

#include "run/OptionErrors.h"

namespace {

// What an option does once glibc's getopt_long has found it.
enum class OptionKind {
	kFlag,  // sets member
	kHelp,
	kVersion,
	kJobs,  // takes the number of writers
	kLockWait,  // takes the seconds to wait for a lock on the mailbox
};

// Every option, by its short name (0 for none) and its long name. To add an
// option: a member in ConversionOptions, one line here, one in --help and
// the manual page.
struct Option {
	char shortName;
	const char* longName;
	OptionKind kind;
	bool ConversionOptions::*member;  // for kFlag
	const char* value = nullptr;  // what a value is, for an option that takes one
};

const Option kOptions[] = {
	{'h', "help", OptionKind::kHelp, nullptr},
	{'V', "version", OptionKind::kVersion, nullptr},
	{'q', "quiet", OptionKind::kFlag, &ConversionOptions::quiet},
	{'l', "list", OptionKind::kFlag, &ConversionOptions::list},
	{'z', "null", OptionKind::kFlag, &ConversionOptions::nullTerminated},
	{0, "lenient", OptionKind::kFlag, &ConversionOptions::lenient},
	{0, "strict", OptionKind::kFlag, &ConversionOptions::strict},
	{'u', "update", OptionKind::kFlag, &ConversionOptions::update},
	{'j', "jobs", OptionKind::kJobs, nullptr, "a number of jobs"},
	{0, "sync", OptionKind::kFlag, &ConversionOptions::sync},
	{0, "keep-status", OptionKind::kFlag, &ConversionOptions::keepStatus},
	{0, "mboxrd", OptionKind::kFlag, &ConversionOptions::mboxrd},
	{0, "keep-damaged", OptionKind::kFlag, &ConversionOptions::keepDamaged},
	{0, "lock-wait", OptionKind::kLockWait, nullptr, "a number of seconds"},
	{0, "no-lock", OptionKind::kFlag, &ConversionOptions::noLock},
};
constexpr int kOptionCount = sizeof(kOptions) / sizeof(kOptions[0]);

// getopt_long returns a short option as its letter and a long one as
// kLongValue + its index in kOptions, so that an error can name the option
// as it was written: "-j" or "--jobs".
constexpr int kLongValue = 256;


bool
TakesValue(const Option& option)
{
	return option.value != nullptr;
}


// A whole number from minimum to maximum, digits only, so that "+8", " 8",
// "8x" and "1e3" are refused.
bool
ParseWholeNumber(const char* text, int minimum, int maximum, int& number)
{
	if (*text == '\0')
		return false;
	long value = 0;
	for (const char* cursor = text; *cursor != '\0'; cursor++) {
		if (*cursor < '0' || *cursor > '9')
			return false;
		value = value * 10 + (*cursor - '0');
		if (value > maximum)
			return false;
	}
	if (value < minimum)
		return false;
	number = static_cast<int>(value);
	return true;
}


CommandLine
UsageError(const std::string& reason)
{
	CommandLine result;
	result.action = CommandLineAction::kUsageError;
	result.error = reason;
	return result;
}


CommandLine
Action(CommandLineAction action)
{
	CommandLine result;
	result.action = action;
	return result;
}


// The option that getopt_long returned or named in optopt, with its
// spelling: "-j" for a short option, "--jobs" for a long one; null for a
// letter that is no option.
const Option*
FindOption(int value, std::string& spelling)
{
	if (value >= kLongValue && value < kLongValue + kOptionCount) {
		const Option& option = kOptions[value - kLongValue];
		spelling = std::string("--") + option.longName;
		return &option;
	}
	spelling = std::string("-") + static_cast<char>(value);
	for (const Option& option : kOptions) {
		if (option.shortName != 0 && option.shortName == value)
			return &option;
	}
	return nullptr;
}


// The long options' names, for the error about one that was not taken.
std::vector<const char*>
LongOptionNames()
{
	std::vector<const char*> names;
	for (const Option& option : kOptions)
		names.push_back(option.longName);
	return names;
}


// The usage error for what getopt_long returned as result ('?' or ':').
// argument is the argument it was reading.
std::string
ParseError(int result, const char* argument)
{
	if (optopt == 0)
		return UnknownLongOption(argument, LongOptionNames());
	std::string spelling;
	const Option* option = FindOption(optopt, spelling);
	if (option == nullptr)
		return "unknown option " + QuotedOption(spelling);
	if (result == ':')
		return "option " + QuotedOption(spelling) + " needs " + option->value;
	return "option " + QuotedOption(spelling) + " takes no value";
}

}  // namespace


CommandLine
ParseCommandLine(int argc, char** argv)
{
	// A leading ':' makes getopt_long return ':' for a missing value, and
	// opterr = 0 keeps its own messages off standard error: the errors are
	// worded here, in the program's own form.
	std::string shortOptions = ":";
	std::vector<option> longOptions;
	for (int index = 0; index < kOptionCount; index++) {
		const Option& entry = kOptions[index];
		if (entry.shortName != 0) {
			shortOptions += entry.shortName;
			if (TakesValue(entry))
				shortOptions += ':';
		}
		longOptions.push_back({entry.longName, TakesValue(entry) ? required_argument
			: no_argument, nullptr, kLongValue + index});
	}
	longOptions.push_back({nullptr, 0, nullptr, 0});

	ConversionOptions options;
	// optind = 0 starts getopt_long afresh, POSIXLY_CORRECT read again.
	optind = 0;
	opterr = 0;
	while (true) {
		int result = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(),
			nullptr);
		if (result == -1)
			break;
		if (result == '?' || result == ':') {
			// An unknown long option is used up whole, so it stands just
			// before optind.
			return UsageError(ParseError(result, argv[optind - 1]));
		}
		std::string spelling;
		const Option* entry = FindOption(result, spelling);
		if (entry == nullptr)
			return UsageError("unknown option " + QuotedOption(spelling));
		switch (entry->kind) {
			case OptionKind::kHelp:
				return Action(CommandLineAction::kShowHelp);
			case OptionKind::kVersion:
				return Action(CommandLineAction::kShowVersion);
			case OptionKind::kFlag:
				options.*entry->member = true;
				break;
			case OptionKind::kJobs:
				if (!ParseWholeNumber(optarg, kMinimumJobs, kMaximumJobs, options.jobs)) {
					return UsageError("option " + QuotedOption(spelling)
						+ " needs a whole number from 1 to 256, not " + QuotedOption(optarg));
				}
				break;
			case OptionKind::kLockWait:
				if (!ParseWholeNumber(optarg, 0, kMaximumLockWait, options.lockWait)) {
					return UsageError("option " + QuotedOption(spelling) + " needs a whole number "
						"of seconds from 0 to " + std::to_string(kMaximumLockWait) + ", not "
						+ QuotedOption(optarg));
				}
				break;
		}
	}

	// With POSIXLY_CORRECT set, options end at the first operand; a later
	// argument that looks like an option is then refused rather than taken
	// for the output directory, unless "--" came first.
	bool dashesEnded = optind > 1 && strcmp(argv[optind - 1], "--") == 0;
	if (getenv("POSIXLY_CORRECT") != nullptr && !dashesEnded) {
		for (int index = optind + 1; index < argc; index++) {
			if (argv[index][0] == '-' && argv[index][1] != '\0') {
				return UsageError("option " + QuotedOption(argv[index]) + " comes after the "
					"input file; with POSIXLY_CORRECT set options go first, and a file "
					"name that starts with \"-\" goes after \"--\"");
			}
		}
	}

	int operandCount = argc - optind;
	if (operandCount < 1 || operandCount > 2)
		return Action(CommandLineAction::kShowUsage);
	if (options.strict && options.lenient)
		return UsageError("options '--strict' and '--lenient' exclude each other");
	if (options.nullTerminated)
		options.list = true;
	options.inputPath = argv[optind];
	options.outputDirectory = operandCount == 2 ? argv[optind + 1] : nullptr;
	CommandLine result;
	result.options = options;
	return result;
}
