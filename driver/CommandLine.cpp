#include "driver/CommandLine.h"

#include <cstring>
#include <string>

namespace {

// The options that take no value, by their short and long names; 0 and
// null where an option has only one of the two.
struct Flag {
	char shortName;
	const char* longName;
	bool ConversionOptions::*member;
};

const Flag kFlags[] = {
	{'q', "quiet", &ConversionOptions::quiet},
	{'l', "list", &ConversionOptions::list},
	{'z', "null", &ConversionOptions::nullTerminated},
	{'u', "update", &ConversionOptions::update},
	{0, "lenient", &ConversionOptions::lenient},
	{0, "strict", &ConversionOptions::strict},
	{0, "sync", &ConversionOptions::sync},
	{0, "keep-status", &ConversionOptions::keepStatus},
	{0, "no-lock", &ConversionOptions::noLock},
};


std::string
Quoted(const std::string& text)
{
	return "'" + text + "'";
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


// The number of writers: a whole number from kMinimumJobs to kMaximumJobs.
bool
ParseJobs(const char* text, int& jobs)
{
	return ParseWholeNumber(text, kMinimumJobs, kMaximumJobs, jobs);
}


// Applies --lock-wait=SECONDS; false with error set when the value is no
// number of seconds.
bool
ApplyLockWait(const char* value, ConversionOptions& options, std::string& error)
{
	if (value == nullptr) {
		error = "option '--lock-wait' needs a number of seconds";
		return false;
	}
	if (!ParseWholeNumber(value, 0, kMaximumLockWait, options.lockWait)) {
		error = "option '--lock-wait' needs a whole number of seconds from 0 to "
			+ std::to_string(kMaximumLockWait) + ", not " + Quoted(value);
		return false;
	}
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


// Applies --jobs, spelled as written, with its value; false when the value
// is no number of writers, which error then explains.
bool
ApplyJobs(const std::string& spelling, const char* value, ConversionOptions& options,
	std::string& error)
{
	if (value == nullptr) {
		error = "option " + Quoted(spelling) + " needs a number of jobs";
		return false;
	}
	if (!ParseJobs(value, options.jobs)) {
		error = "option " + Quoted(spelling) + " needs a whole number from 1 to 256, not "
			+ Quoted(value);
		return false;
	}
	return true;
}


// Handles "--name" or "--name=value" at argv[index]; a separate value is
// taken from argv[index + 1], and index is moved past what was used.
CommandLine
ParseLongOption(int argc, char** argv, int& index, ConversionOptions& options, bool& done)
{
	const char* argument = argv[index] + 2;
	const char* equals = strchr(argument, '=');
	std::string name = equals != nullptr ? std::string(argument, equals - argument)
		: std::string(argument);
	std::string spelling = "--" + name;
	done = false;

	if (name == "lock-wait") {
		const char* value = equals != nullptr ? equals + 1
			: index + 1 < argc ? argv[++index] : nullptr;
		std::string error;
		if (!ApplyLockWait(value, options, error))
			return UsageError(error);
		return CommandLine();
	}
	if (name == "help" || name == "version" || name == "jobs") {
		if (name == "jobs") {
			const char* value = equals != nullptr ? equals + 1
				: index + 1 < argc ? argv[++index] : nullptr;
			std::string error;
			if (!ApplyJobs(spelling, value, options, error))
				return UsageError(error);
			return CommandLine();
		}
		if (equals != nullptr)
			return UsageError("option " + Quoted(spelling) + " takes no value");
		done = true;
		return Action(name == "help" ? CommandLineAction::kShowHelp
			: CommandLineAction::kShowVersion);
	}
	for (const Flag& flag : kFlags) {
		if (name != flag.longName)
			continue;
		if (equals != nullptr)
			return UsageError("option " + Quoted(spelling) + " takes no value");
		options.*flag.member = true;
		return CommandLine();
	}
	return UsageError("unknown option " + Quoted(spelling));
}


// Handles a group of short options such as "-ql" or "-j8" at argv[index].
CommandLine
ParseShortOptions(int argc, char** argv, int& index, ConversionOptions& options, bool& done)
{
	done = false;
	for (const char* cursor = argv[index] + 1; *cursor != '\0'; cursor++) {
		std::string spelling = std::string("-") + *cursor;
		if (*cursor == 'h' || *cursor == 'V') {
			done = true;
			return Action(*cursor == 'h' ? CommandLineAction::kShowHelp
				: CommandLineAction::kShowVersion);
		}
		if (*cursor == 'j') {
			const char* value = cursor[1] != '\0' ? cursor + 1
				: index + 1 < argc ? argv[++index] : nullptr;
			std::string error;
			if (!ApplyJobs(spelling, value, options, error))
				return UsageError(error);
			return CommandLine();
		}
		const Flag* found = nullptr;
		for (const Flag& flag : kFlags) {
			if (flag.shortName == *cursor)
				found = &flag;
		}
		if (found == nullptr)
			return UsageError("unknown option " + Quoted(spelling));
		options.*found->member = true;
	}
	return CommandLine();
}


bool
IsOption(const char* argument)
{
	return argument[0] == '-' && argument[1] != '\0';
}

}  // namespace


CommandLine
ParseCommandLine(int argc, char** argv)
{
	ConversionOptions options;
	const char* operands[2] = {nullptr, nullptr};
	int operandCount = 0;
	bool optionsEnded = false;

	for (int index = 1; index < argc; index++) {
		const char* argument = argv[index];
		if (!optionsEnded && strcmp(argument, "--") == 0) {
			optionsEnded = true;
			continue;
		}
		if (!optionsEnded && IsOption(argument)) {
			if (operandCount > 0) {
				return UsageError("option " + Quoted(argument) + " comes after the input "
					"file; options go first, and a file name that starts with \"-\" goes "
					"after \"--\"");
			}
			bool done = false;
			CommandLine parsed = argument[1] == '-'
				? ParseLongOption(argc, argv, index, options, done)
				: ParseShortOptions(argc, argv, index, options, done);
			if (done || parsed.action == CommandLineAction::kUsageError)
				return parsed;
			continue;
		}
		if (operandCount < 2)
			operands[operandCount] = argument;
		operandCount++;
	}

	if (operandCount < 1 || operandCount > 2)
		return Action(CommandLineAction::kShowUsage);
	if (options.strict && options.lenient)
		return UsageError("options '--strict' and '--lenient' exclude each other");
	if (options.nullTerminated)
		options.list = true;
	options.inputPath = operands[0];
	options.outputDirectory = operands[1];
	CommandLine result;
	result.options = options;
	return result;
}
