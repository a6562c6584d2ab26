// The command line, parsed in process: each option, combined and attached
// forms, options after the operands, abbreviated long options, "--",
// operands that look like options, POSIXLY_CORRECT, and every kind of usage
// error with its exact text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver/CommandLine.h"

namespace {

// Parses "Parcelor" followed by arguments.
CommandLine
Parse(std::vector<std::string> arguments)
{
	// The argv pointers point into these strings, and callers read inputPath and outputDirectory
	// as plain pointers after Parse has returned. A local vector would be gone by then, so the
	// storage is static. Each call replaces its contents, so describe one result before parsing
	// the next command line.
	static std::vector<std::string> sStorage;
	sStorage = arguments;
	// The program name takes the place of argv[0], so the first argument of a test is argv[1]. For
	// {"-q", "box"} the parser gets three strings and an argc of 3.
	sStorage.insert(sStorage.begin(), "Parcelor");
	std::vector<char*> argv;
	// The pointers are collected only now that the vector has its final size. Inserting a string
	// later could move the others and leave argv pointing at freed memory.
	for (std::string& argument : sStorage)
		argv.push_back(argument.data());
	// As in main, argv ends with a null pointer that argc does not count, which is why the call
	// below passes the size of sStorage and not that of argv.
	argv.push_back(nullptr);
	return ParseCommandLine(static_cast<int>(sStorage.size()), argv.data());
}


// The options a command line gives, as one comparable line.
std::string
Describe(const ConversionOptions& options)
{
	// The std::string around "in=" makes each + join text, and the parentheses are needed because
	// + binds tighter than ?:. A path that was not given shows as "(none)".
	std::string text = std::string("in=") + (options.inputPath ? options.inputPath : "(none)")
		+ " out=" + (options.outputDirectory ? options.outputDirectory : "(none)");
	// The flags are added in this fixed order, whatever their order on the command line, and the
	// expected texts must follow it. "--sy --nu box", for instance, reads "list null sync",
	// although --sync came first.
	if (options.quiet)
		text += " quiet";
	if (options.list)
		text += " list";
	// The tables expect "list null" for -z alone: the option is to turn on listing too, and both
	// fields show here.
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
	if (options.mboxrd)
		text += " mboxrd";
	if (options.keepDamaged)
		text += " keep-damaged";
	// Zero stands for no -j at all. It cannot be mistaken for a value, since the accepted range
	// starts at 1 and "-j 0" is a usage error.
	if (options.jobs != 0)
		text += " jobs=" + std::to_string(options.jobs);
	// The default wait is left out, so a plain command line stays short. The row "--lock-wait=10"
	// expects no lock-wait text and so holds only while kDefaultLockWait is 10, whereas 0 is a
	// real value and is shown.
	if (options.lockWait != kDefaultLockWait)
		text += " lock-wait=" + std::to_string(options.lockWait);
	if (options.noLock)
		text += " no-lock";
	return text;
}

// A command line that must parse to a conversion, with the text that Describe must give for its
// options.
struct ConvertCase {
	std::vector<std::string> arguments;
	const char* options;
};

// Beyond single options, the rows fix how values combine: the last -j wins ("-j 2 -j 3" gives 3),
// leading zeros stay decimal ("-j008" gives 8), and a value may end a cluster ("-qj4" or "-qj 4").
// The rows with options after operands hold only while POSIXLY_CORRECT is unset.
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
	{{"--mboxrd", "box"}, "in=box out=(none) mboxrd"},
	{{"--keep-damaged", "box"}, "in=box out=(none) keep-damaged"},
	{{"--keep-d", "box"}, "in=box out=(none) keep-damaged"},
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
	// Options after the operands, as GNU tools take them.
	{{"box", "-q"}, "in=box out=(none) quiet"},
	{{"box", "out", "--list"}, "in=box out=out list"},
	{{"box", "-j", "3", "out"}, "in=box out=out jobs=3"},
	{{"box", "out", "-qz", "--jobs=2"}, "in=box out=out quiet list null jobs=2"},
	{{"box", "-q", "--", "-l"}, "in=box out=-l quiet"},
	{{"-", "-l", "out"}, "in=- out=out list"},
	// A long option may be cut to any prefix that names one option.
	{{"--qu", "box"}, "in=box out=(none) quiet"},
	{{"--q", "box"}, "in=box out=(none) quiet"},
	{{"--upd", "box"}, "in=box out=(none) update"},
	{{"--li", "box"}, "in=box out=(none) list"},
	{{"--le", "box"}, "in=box out=(none) lenient"},
	{{"--sy", "--nu", "box"}, "in=box out=(none) list null sync"},
	{{"--jo=5", "box"}, "in=box out=(none) jobs=5"},
	{{"--j", "6", "box"}, "in=box out=(none) jobs=6"},
	{{"--list", "box"}, "in=box out=(none) list"},
};


// Parses each row and compares the description as a whole, so an option that sets one field too
// many fails just like one that sets too few.
TEST(CommandLineTest, OptionsAndOperands)
{
	for (const ConvertCase& testCase : kConvertCases) {
		std::string trace;
		for (const std::string& argument : testCase.arguments)
			trace += "[" + argument + "] ";
		SCOPED_TRACE(trace);
		CommandLine parsed = Parse(testCase.arguments);
		// A row that does not give a conversion has no options worth comparing, so the test stops
		// there and prints the parser's error. The rows after it are not run.
		ASSERT_EQ(parsed.action, CommandLineAction::kConvert) << parsed.error;
		EXPECT_EQ(Describe(parsed.options), testCase.options);
		EXPECT_EQ(parsed.error, "");
	}
}

// A command line that must end in help, version, usage or an error rather than in a conversion.
struct ActionCase {
	std::vector<std::string> arguments;
	CommandLineAction action;
	std::string error;  // the whole text of a usage error
};

// The refused value follows in quotes, so the trailing space belongs to the message. This constant
// must stay above kActionCases, which uses it while being initialized: objects in one source file
// are initialized in the order of their definitions.
const std::string kJobsRange = "needs a whole number from 1 to 256, not ";

// Arguments are judged from left to right and the first decisive one settles the result: "-x -h"
// is an error, while "-h box out extra" shows help despite its three operands. With no operand or
// more than two, the action is kShowUsage with an empty error. An abbreviated option that is
// recognized is reported by its full name, as "--upd=yes" is by '--update'.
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
	{{"--quiets", "box"}, CommandLineAction::kUsageError, "unknown option '--quiets'"},
	{{"--frob=1", "box"}, CommandLineAction::kUsageError, "unknown option '--frob'"},
	// The terminal never gets an escape sequence from the command line.
	{{"--\x1b]0;x\x07", "box"}, CommandLineAction::kUsageError,
		"unknown option '--\\x1b]0;x\\x07'"},
	{{"--l", "box"}, CommandLineAction::kUsageError,
		"option '--l' is ambiguous: '--list', '--lenient', '--lock-wait'"},
	{{"box", "--l=1"}, CommandLineAction::kUsageError,
		"option '--l' is ambiguous: '--list', '--lenient', '--lock-wait'"},
	{{"--upd=yes", "box"}, CommandLineAction::kUsageError, "option '--update' takes no value"},
	{{"box", "--he"}, CommandLineAction::kShowHelp, ""},
	{{"box", "out", "-V"}, CommandLineAction::kShowVersion, ""},
	{{"box", "-x"}, CommandLineAction::kUsageError, "unknown option '-x'"},
	{{"box", "out", "-j"}, CommandLineAction::kUsageError, "option '-j' needs a number of jobs"},
	{{"-x", "-h"}, CommandLineAction::kUsageError, "unknown option '-x'"},
	{{"--lenient=yes", "box"}, CommandLineAction::kUsageError,
		"option '--lenient' takes no value"},
	{{"--help=1"}, CommandLineAction::kUsageError, "option '--help' takes no value"},
	{{"--strict", "--lenient", "box"}, CommandLineAction::kUsageError,
		"options '--strict' and '--lenient' exclude each other"},
	{{"--lenient", "--strict", "box", "out"}, CommandLineAction::kUsageError,
		"options '--strict' and '--lenient' exclude each other"},
	{{"--s", "box"}, CommandLineAction::kUsageError,
		"option '--s' is ambiguous: '--strict', '--sync'"},
	{{"--keep", "box"}, CommandLineAction::kUsageError,
		"option '--keep' is ambiguous: '--keep-status', '--keep-damaged'"},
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


// Both checks below are non-fatal, so one run reports every row that differs.
TEST(CommandLineTest, HelpVersionUsageAndErrors)
{
	for (const ActionCase& testCase : kActionCases) {
		// The brackets keep empty arguments and blanks visible in a failure: {"-j", " 8", "box"}
		// is traced as "[-j] [ 8] [box] ".
		std::string trace;
		for (const std::string& argument : testCase.arguments)
			trace += "[" + argument + "] ";
		SCOPED_TRACE(trace);
		CommandLine parsed = Parse(testCase.arguments);
		EXPECT_EQ(parsed.action, testCase.action);
		// Rows for help, version and usage have an empty text, so this also checks that those
		// actions leave no error behind.
		EXPECT_EQ(parsed.error, testCase.error);
	}
}


// With POSIXLY_CORRECT set, as in GNU tools, options end at the first
// operand; an argument after it that looks like an option is refused rather
// than made the output directory, unless "--" came before it.
TEST(CommandLineTest, PosixlyCorrectEndsOptionsAtTheFirstOperand)
{
	// The common end of the three errors below, each of which puts the refused argument in front,
	// '--' included.
	const std::string kAfterOperand = "comes after the input file; with POSIXLY_CORRECT set "
		"options go first, and a file name that starts with \"-\" goes after \"--\"";
	// One text column serves both outcomes, and the action tells which of them it holds.
	struct PosixCase {
		std::vector<std::string> arguments;
		CommandLineAction action;
		std::string result;  // the options, or the error
	} const cases[] = {
		{{"-q", "box", "out"}, CommandLineAction::kConvert, "in=box out=out quiet"},
		{{"--", "-x", "-y"}, CommandLineAction::kConvert, "in=-x out=-y"},
		{{"-q", "--", "box", "-y"}, CommandLineAction::kConvert, "in=box out=-y quiet"},
		{{"box", "-"}, CommandLineAction::kConvert, "in=box out=-"},
		{{"box", "-q"}, CommandLineAction::kUsageError, "option '-q' " + kAfterOperand},
		{{"box", "out", "--list"}, CommandLineAction::kUsageError,
			"option '--list' " + kAfterOperand},
		{{"box", "--", "out"}, CommandLineAction::kUsageError, "option '--' " + kAfterOperand},
	};
	// The variable belongs to the whole process and stays set for the entire loop. The checks in
	// the loop are EXPECT, not ASSERT, because a fatal failure would leave the test before
	// unsetenv and change how later tests parse.
	setenv("POSIXLY_CORRECT", "1", 1);
	for (const PosixCase& testCase : cases) {
		std::string trace;
		for (const std::string& argument : testCase.arguments)
			trace += "[" + argument + "] ";
		SCOPED_TRACE(trace);
		CommandLine parsed = Parse(testCase.arguments);
		EXPECT_EQ(parsed.action, testCase.action);
		// The choice follows the action that the parser returned, not the expected one, so a row
		// with the wrong action also prints the text that came with it.
		EXPECT_EQ(parsed.action == CommandLineAction::kConvert ? Describe(parsed.options)
			: parsed.error, testCase.result);
	}
	unsetenv("POSIXLY_CORRECT");
	// The same arguments were refused inside the loop. Accepting them here shows that the parser
	// looks at the environment on each call instead of keeping what it found the first time.
	EXPECT_EQ(Describe(Parse({"box", "-q"}).options), "in=box out=(none) quiet");
}

}  // namespace
