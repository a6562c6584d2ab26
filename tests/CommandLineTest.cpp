// The command line, parsed in process: each option, combined and attached
// forms, "--", operands that look like options, and every kind of usage
// error with its exact text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/CommandLine.h"

namespace {

// Parses "Parcelor" followed by arguments.
CommandLine
Parse(std::vector<std::string> arguments)
{
	static std::vector<std::string> sStorage;
	sStorage = arguments;
	sStorage.insert(sStorage.begin(), "Parcelor");
	std::vector<char*> argv;
	for (std::string& argument : sStorage)
		argv.push_back(argument.data());
	argv.push_back(nullptr);
	return ParseCommandLine(static_cast<int>(sStorage.size()), argv.data());
}


// The options a command line gives, as one comparable line.
std::string
Describe(const ConversionOptions& options)
{
	std::string text = std::string("in=") + (options.inputPath ? options.inputPath : "(none)")
		+ " out=" + (options.outputDirectory ? options.outputDirectory : "(none)");
	if (options.quiet)
		text += " quiet";
	if (options.list)
		text += " list";
	if (options.nullTerminated)
		text += " null";
	if (options.lenient)
		text += " lenient";
	if (options.strict)
		text += " strict";
	if (options.update)
		text += " update";
	if (options.sync)
		text += " sync";
	if (options.keepStatus)
		text += " keep-status";
	if (options.jobs != 0)
		text += " jobs=" + std::to_string(options.jobs);
	if (options.lockWait != kDefaultLockWait)
		text += " lock-wait=" + std::to_string(options.lockWait);
	if (options.noLock)
		text += " no-lock";
	return text;
}

struct ConvertCase {
	std::vector<std::string> arguments;
	const char* options;
};

const ConvertCase kConvertCases[] = {
	{{"box"}, "in=box out=(none)"},
	{{"box", "out"}, "in=box out=out"},
	{{"-", "out"}, "in=- out=out"},
	{{"box", "-"}, "in=box out=-"},
	{{"-q", "box"}, "in=box out=(none) quiet"},
	{{"--quiet", "box"}, "in=box out=(none) quiet"},
	{{"-l", "box"}, "in=box out=(none) list"},
	{{"--list", "box"}, "in=box out=(none) list"},
	{{"-z", "box"}, "in=box out=(none) list null"},
	{{"--null", "box"}, "in=box out=(none) list null"},
	{{"--lenient", "box"}, "in=box out=(none) lenient"},
	{{"--strict", "box"}, "in=box out=(none) strict"},
	{{"-u", "box"}, "in=box out=(none) update"},
	{{"--update", "box"}, "in=box out=(none) update"},
	{{"--sync", "box"}, "in=box out=(none) sync"},
	{{"--keep-status", "box"}, "in=box out=(none) keep-status"},
	{{"-ql", "box", "out"}, "in=box out=out quiet list"},
	{{"-q", "-l", "-u", "box"}, "in=box out=(none) quiet list update"},
	{{"-qlzu", "--lenient", "--sync", "box"},
		"in=box out=(none) quiet list null lenient update sync"},
	{{"-j", "8", "box"}, "in=box out=(none) jobs=8"},
	{{"-j8", "box"}, "in=box out=(none) jobs=8"},
	{{"--jobs", "1", "box"}, "in=box out=(none) jobs=1"},
	{{"--jobs=256", "box"}, "in=box out=(none) jobs=256"},
	{{"-qj4", "box"}, "in=box out=(none) quiet jobs=4"},
	{{"-qj", "4", "box"}, "in=box out=(none) quiet jobs=4"},
	{{"-j", "2", "-j", "3", "box"}, "in=box out=(none) jobs=3"},
	{{"-j008", "box"}, "in=box out=(none) jobs=8"},
	{{"--lock-wait=0", "box"}, "in=box out=(none) lock-wait=0"},
	{{"--lock-wait", "300", "box"}, "in=box out=(none) lock-wait=300"},
	{{"--lock-wait=10", "box"}, "in=box out=(none)"},
	{{"--no-lock", "box"}, "in=box out=(none) no-lock"},
	{{"--", "-x"}, "in=-x out=(none)"},
	{{"--", "-x", "-y"}, "in=-x out=-y"},
	{{"-q", "--", "--help", "out"}, "in=--help out=out quiet"},
	{{"./-x", "out"}, "in=./-x out=out"},
	{{"box", "--", "-out"}, "in=box out=-out"},
};


TEST(CommandLineTest, OptionsAndOperands)
{
	for (const ConvertCase& testCase : kConvertCases) {
		std::string trace;
		for (const std::string& argument : testCase.arguments)
			trace += "[" + argument + "] ";
		SCOPED_TRACE(trace);
		CommandLine parsed = Parse(testCase.arguments);
		ASSERT_EQ(parsed.action, CommandLineAction::kConvert) << parsed.error;
		EXPECT_EQ(Describe(parsed.options), testCase.options);
		EXPECT_EQ(parsed.error, "");
	}
}

struct ActionCase {
	std::vector<std::string> arguments;
	CommandLineAction action;
	std::string error;  // the whole text of a usage error
};

const std::string kAfterOperand = "comes after the input file; options go first, and a "
	"file name that starts with \"-\" goes after \"--\"";
const std::string kJobsRange = "needs a whole number from 1 to 256, not ";

const ActionCase kActionCases[] = {
	{{"-h"}, CommandLineAction::kShowHelp, ""},
	{{"--help"}, CommandLineAction::kShowHelp, ""},
	{{"-qh"}, CommandLineAction::kShowHelp, ""},
	{{"-h", "box", "out", "extra"}, CommandLineAction::kShowHelp, ""},
	{{"-V"}, CommandLineAction::kShowVersion, ""},
	{{"--version"}, CommandLineAction::kShowVersion, ""},
	{{}, CommandLineAction::kShowUsage, ""},
	{{"-q"}, CommandLineAction::kShowUsage, ""},
	{{"--"}, CommandLineAction::kShowUsage, ""},
	{{"a", "b", "c"}, CommandLineAction::kShowUsage, ""},
	{{"-x", "box"}, CommandLineAction::kUsageError, "unknown option '-x'"},
	{{"-qx", "box"}, CommandLineAction::kUsageError, "unknown option '-x'"},
	{{"--frobnicate", "box"}, CommandLineAction::kUsageError,
		"unknown option '--frobnicate'"},
	{{"--qu", "box"}, CommandLineAction::kUsageError, "unknown option '--qu'"},
	{{"-x", "-h"}, CommandLineAction::kUsageError, "unknown option '-x'"},
	{{"--lenient=yes", "box"}, CommandLineAction::kUsageError,
		"option '--lenient' takes no value"},
	{{"--help=1"}, CommandLineAction::kUsageError, "option '--help' takes no value"},
	{{"--strict", "--lenient", "box"}, CommandLineAction::kUsageError,
		"options '--strict' and '--lenient' exclude each other"},
	{{"--lenient", "--strict", "box", "out"}, CommandLineAction::kUsageError,
		"options '--strict' and '--lenient' exclude each other"},
	{{"box", "-q"}, CommandLineAction::kUsageError, "option '-q' " + kAfterOperand},
	{{"box", "out", "--list"}, CommandLineAction::kUsageError,
		"option '--list' " + kAfterOperand},
	{{"box", "-x"}, CommandLineAction::kUsageError, "option '-x' " + kAfterOperand},
	{{"-j"}, CommandLineAction::kUsageError, "option '-j' needs a number of jobs"},
	{{"--jobs"}, CommandLineAction::kUsageError, "option '--jobs' needs a number of jobs"},
	{{"-j", "0", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "'0'"},
	{{"-j257", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "'257'"},
	{{"--jobs=", "box"}, CommandLineAction::kUsageError, "option '--jobs' " + kJobsRange + "''"},
	{{"--jobs=-1", "box"}, CommandLineAction::kUsageError,
		"option '--jobs' " + kJobsRange + "'-1'"},
	{{"--jobs", "eight", "box"}, CommandLineAction::kUsageError,
		"option '--jobs' " + kJobsRange + "'eight'"},
	{{"-j", "+8", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "'+8'"},
	{{"-j", " 8", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "' 8'"},
	{{"-j", "8x", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "'8x'"},
	{{"-j", "1e3", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "'1e3'"},
	{{"-j", "99999999999999999999", "box"}, CommandLineAction::kUsageError,
		"option '-j' " + kJobsRange + "'99999999999999999999'"},
	{{"--lock-wait=-1", "box"}, CommandLineAction::kUsageError,
		"option '--lock-wait' needs a whole number of seconds from 0 to 86400, not '-1'"},
	{{"--lock-wait=86401", "box"}, CommandLineAction::kUsageError,
		"option '--lock-wait' needs a whole number of seconds from 0 to 86400, not '86401'"},
	{{"--lock-wait"}, CommandLineAction::kUsageError,
		"option '--lock-wait' needs a number of seconds"},
	{{"--no-lock=yes", "box"}, CommandLineAction::kUsageError,
		"option '--no-lock' takes no value"},
	// The value is taken whatever it is, so the mailbox is no number.
	{{"-j", "box"}, CommandLineAction::kUsageError, "option '-j' " + kJobsRange + "'box'"},
};


TEST(CommandLineTest, HelpVersionUsageAndErrors)
{
	for (const ActionCase& testCase : kActionCases) {
		std::string trace;
		for (const std::string& argument : testCase.arguments)
			trace += "[" + argument + "] ";
		SCOPED_TRACE(trace);
		CommandLine parsed = Parse(testCase.arguments);
		EXPECT_EQ(parsed.action, testCase.action);
		EXPECT_EQ(parsed.error, testCase.error);
	}
}

}  // namespace
