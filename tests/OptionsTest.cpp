// Runs the built binary with options on small mailboxes and compares what a
// user or a script sees: the output tree, standard output, standard error
// and the exit code. The options themselves are parsed in CommandLineTest.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// What a run from "in.mbox" to "out" prints first. It has no line end, because notes and dots
// follow on the same line, and the directory appears with a slash even when it was given without
// one.
const std::string kWorking = "Input file: \"in.mbox\", Output directory prefix: \"out/\".  Working";

// The last body line starts with "From " but is no envelope. It has to stay in the message, and it
// is what brings out kJaneAlarm whenever this message is read.
const std::string kJane = "From jane@example.com Fri Mar  8 09:41:07 2002\n"
						  "From: Jane Roe <jane@example.com>\n"
						  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
						  "\n"
						  "Hello.\n"
						  "From here on we walked.\n";
const std::string kJaneName = "Jane Roe - Fri Mar  8 09:41:07 2002";
const std::string kJaneAlarm
	= "False alarm, not a valid day of the week in \"From here on we walked.\".\n";

// The header line without a colon brings out kJohnNote, yet the message is saved with that line in
// place. Together with kJane this gives a mailbox with one note from a body and one from a header
// section.
const std::string kJohn = "From john@example.com Sat Mar  9 10:00:00 2002\n"
						  "From: John Doe <john@example.com>\n"
						  "Date: Sat, 09 Mar 2002 10:00:00 +0000\n"
						  "X-Mailer no colon\n"
						  "\n"
						  "Hi.\n";
const std::string kJohnName = "John Doe - Sat Mar  9 10:00:00 2002";
const std::string kJohnNote
	= "Odd, line with no colon in the header section: \"X-Mailer no colon\".\n";

const std::string kMailbox = kJane + kJohn;
// Saved files have CRLF line ends although the mailbox has LF, so expected contents go through
// WithCrLf.
const Tree kMailboxTree = {{kJaneName, WithCrLf(kJane)}, {kJohnName, WithCrLf(kJohn)}};

// Envelopes that other mailbox writers make, after one the strict test takes.
const std::string kMailman = "From upi at papat.org  Wed Feb  1 19:06:04 2006\n"
							 "From: upi at papat.org (Upi Tamminen)\n"
							 "Date: Wed, 01 Feb 2006 19:06:04 +0000\n"
							 "\n"
							 "Mailman writes envelopes like this one.\n";
const std::string kMailmanName = "Upi Tamminen - Wed Feb  1 19:06:04 2006";
const std::string kNoSeconds = "From owner@example.org Wed Feb  9 23:15 MET 2000\n"
							   "From: Owner <owner@example.org>\n"
							   "Date: Wed, 09 Feb 2000 23:15:00 +0000\n"
							   "\n"
							   "No seconds.\n";
// The envelope says 23:15 without seconds; the saved name has them as 23:15:00.
const std::string kNoSecondsName = "Owner - Wed Feb  9 23:15:00 2000";
// kJohn has to come first: its strict envelope keeps the run from turning lenient by itself, so
// that the two envelopes after it show the difference that --lenient makes.
const std::string kLenientMailbox = kJohn + kMailman + kNoSeconds;
// Read strictly, the two envelopes fail for different reasons, one at the day of the week and one
// at the time. Both lines then become text of the message before them.
const std::string kLenientAlarms
	= "False alarm, not a valid day of the week in \"From upi at papat.org  Wed Feb  1 "
	  "19:06:04 2006\".\n"
	  "False alarm, not a valid time value in \"From owner@example.org Wed Feb  9 23:15 "
	  "MET 2000\".\n";
const std::string kHint = "hint: 2 \"False alarm\" lines looked like the envelope of "
	"another mailbox writer; --lenient starts a message at such lines.\n";

// The form in which a failed run reports on standard error. Usage errors have another form,
// starting with "Parcelor: ", and exit code 2 instead of 1.
std::string
ErrorReport(const std::string& message)
{
	return "Error Message:\n" + message + "\n";
}

// GoogleTest builds a new fixture object for each test, so tests share no directory. Runs within
// one test do share it: what one run saved is there for the next, which the --update tests rely on
// and other tests avoid by removing "out" or using a directory of their own.
class OptionsTest : public testing::Test {
protected:
	RunResult Run(const std::vector<std::string>& arguments, const std::string& mailbox
		= kMailbox)
	{
		// Written anew on each call, so a second Run in the same test can pass another mailbox
		// under the same name while the output directory stays as it was.
		WriteFile(fDirectory / "in.mbox", mailbox);
		return RunParcelor(arguments, fDirectory.Path());
	}

	// Runs a bash command line in which "$0" is the built binary.
	RunResult RunShell(const std::string& script)
	{
		// With bash -c the first argument after the script becomes $0, which passes the path of
		// the binary without any quoting inside the script.
		return RunProgram({"bash", "-c", script, PARCELOR_BINARY}, fDirectory.Path());
	}

	// With "." it reads the whole working directory, in.mbox included, so a comparison with a tree
	// of in.mbox alone shows that a run made nothing.
	Tree Output(const std::string& name = "out") { return ReadTree(fDirectory / name); }

	TemporaryDirectory fDirectory;
};

}  // namespace


TEST_F(OptionsTest, WhatEachOptionPrints)
{
	// The paths of --list and --null need standard output for themselves, so notes move to
	// standard error and the "Working" line and count are left out. With -q the notes go as well,
	// but asked-for paths still come: -ql prints paths only. The NUL after a path is written as
	// std::string(1, '\0'), since a literal "\0" would append nothing.
	struct OutputCase {
		std::vector<std::string> arguments;
		std::string standardOutput;
		std::string standardError;
	} const cases[] = {
		{{"in.mbox", "out"}, kWorking + kJaneAlarm + "." + kJohnNote + ".  Did 2 messages.\n",
			""},
		{{"-q", "in.mbox", "out"}, "", ""},
		{{"--quiet", "in.mbox", "out"}, "", ""},
		{{"-l", "in.mbox", "out"}, "out/" + kJaneName + "\nout/" + kJohnName + "\n",
			kJaneAlarm + kJohnNote},
		{{"--list", "in.mbox", "out/"}, "out/" + kJaneName + "\nout/" + kJohnName + "\n",
			kJaneAlarm + kJohnNote},
		{{"-z", "in.mbox", "out"},
			"out/" + kJaneName + std::string(1, '\0') + "out/" + kJohnName + std::string(1, '\0'),
			kJaneAlarm + kJohnNote},
		{{"-ql", "in.mbox", "out"}, "out/" + kJaneName + "\nout/" + kJohnName + "\n", ""},
		{{"-qz", "in.mbox", "out"},
			"out/" + kJaneName + std::string(1, '\0') + "out/" + kJohnName + std::string(1, '\0'),
			""},
		{{"-j", "3", "--sync", "in.mbox", "out"},
			kWorking + kJaneAlarm + "." + kJohnNote + ".  Did 2 messages.\n", ""},
		{{"-j8", "--jobs=1", "--", "in.mbox", "out"},
			kWorking + kJaneAlarm + "." + kJohnNote + ".  Did 2 messages.\n", ""},
		{{"-l", "in.mbox"}, kJaneName + "\n" + kJohnName + "\n", kJaneAlarm + kJohnNote},
		// Options after the operands, and long options cut to a prefix.
		{{"in.mbox", "out", "-q"}, "", ""},
		{{"in.mbox", "--li", "out", "--qui"}, "out/" + kJaneName + "\nout/" + kJohnName + "\n",
			""},
	};
	for (const OutputCase& testCase : cases) {
		std::string trace;
		for (const std::string& argument : testCase.arguments)
			trace += "[" + argument + "] ";
		SCOPED_TRACE(trace);
		// A directory of its own for each case: files left by the case before would change the
		// names to " - 1" and add notes about it.
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", kMailbox);
		RunResult result = RunParcelor(testCase.arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, testCase.standardError);
		Tree tree = ReadTree(directory.Path());
		tree.erase("in.mbox");
		// The one case that ends in "in.mbox" names no output directory, and its files land beside
		// the mailbox. That is why the whole directory is read and the mailbox taken out of the
		// tree before comparing.
		std::string prefix = testCase.arguments.back() == "in.mbox" ? "" : "out/";
		Tree expected;
		for (const auto& [name, content] : kMailboxTree)
			expected[prefix + name] = content;
		EXPECT_EQ(tree, expected);
	}
}


TEST_F(OptionsTest, ListedPathsNameTheSavedFiles)
{
	fs::create_directory(fDirectory / "out");
	// Takes the plain name, so the first copy of kJane has to become " - 1" and the second " - 2".
	// The listed paths must show these final names.
	WriteFile(fDirectory / ("out/" + kJaneName), "taken");
	RunResult result = Run({"--null", "in.mbox", "out"}, kMailbox + kJane);
	EXPECT_EQ(result.exitCode, 0);
	std::vector<std::string> paths;
	std::string output = result.standardOutput;
	for (size_t start = 0; start < output.size();) {
		size_t end = output.find('\0', start);
		// Must stop the test here: npos + 1 wraps round to 0, and the loop would start again at
		// the first path without end.
		ASSERT_NE(end, std::string::npos) << "the last path has no NUL";
		paths.push_back(output.substr(start, end - start));
		start = end + 1;
	}
	EXPECT_EQ(paths, (std::vector<std::string>{"out/" + kJaneName + " - 1",
		"out/" + kJohnName, "out/" + kJaneName + " - 2"}));
	// Paths come in mailbox order, kJane, kJohn, kJane, so only the middle one holds kJohn.
	for (const std::string& path : paths)
		EXPECT_EQ(ReadFile(fDirectory / path), path == paths[1] ? WithCrLf(kJohn) : WithCrLf(kJane));
	// The notes keep mailbox order too, and for one message the false alarm from its text comes
	// before the note about its changed name.
	EXPECT_EQ(result.standardError, kJaneAlarm + "Had to increment output name \"out/"
		+ kJaneName + " - 1\" to avoid similarly named files.\n" + kJohnNote + kJaneAlarm
		+ "Had to increment output name \"out/" + kJaneName + " - 2\" to avoid similarly "
		"named files.\n");
}


TEST_F(OptionsTest, HelpAndVersion)
{
	for (const char* option : {"-h", "--help"}) {
		SCOPED_TRACE(option);
		RunResult help = Run({option});
		EXPECT_EQ(help.exitCode, 0);
		EXPECT_EQ(help.standardError, "");
		// A run without arguments prints the usage text on standard output but exits with 2, where
		// --help exits with 0. Its output serves as the expected start of the help text.
		RunResult usage = Run({});
		EXPECT_EQ(usage.exitCode, 2);
		// The usage text comes first, then the options.
		EXPECT_EQ(help.standardOutput.substr(0, usage.standardOutput.size()),
			usage.standardOutput);
		for (const char* name : {"--help", "--version", "--quiet", "--list", "--null",
				 "--lenient", "--update", "--jobs N", "--sync", "--lock-wait=SECONDS", "--no-lock"})
			EXPECT_NE(help.standardOutput.find(name), std::string::npos) << name;
	}
	for (const char* option : {"-V", "--version"}) {
		SCOPED_TRACE(option);
		RunResult version = Run({option});
		EXPECT_EQ(version.exitCode, 0);
		EXPECT_EQ(version.standardError, "");
		// Looking backwards from position 0 can only match at the very start, so a result of 0
		// means "starts with".
		EXPECT_EQ(version.standardOutput.rfind(std::string("Parcelor ") + PARCELOR_VERSION
			+ " (", 0), 0u) << version.standardOutput;
		EXPECT_EQ(version.standardOutput.substr(version.standardOutput.size() - 2), ")\n");
		// The first line end is also the last byte, so the version is exactly one line.
		EXPECT_EQ(version.standardOutput.find('\n'), version.standardOutput.size() - 1);
	}
	EXPECT_EQ(Output("."), (Tree{{"in.mbox", kMailbox}}));
}


TEST_F(OptionsTest, UsageErrorsCreateNothing)
{
	// "--l" fits three long options and is refused, whereas "--li" and "--qui" in the test of
	// printed output are unique and accepted. The error names the option as it was typed, so "-j"
	// and "--jobs" differ in it. "--lock-wait" takes the next argument as its value even when that
	// starts with a dash, hence the complaint about '-1' and not about an unknown option.
	struct UsageCase {
		std::vector<std::string> arguments;
		std::string error;
	} const cases[] = {
		{{"-x", "in.mbox", "out"}, "unknown option '-x'"},
		{{"--frobnicate", "in.mbox", "out"}, "unknown option '--frobnicate'"},
		{{"-j", "0", "in.mbox", "out"},
			"option '-j' needs a whole number from 1 to 256, not '0'"},
		{{"--jobs=257", "in.mbox", "out"},
			"option '--jobs' needs a whole number from 1 to 256, not '257'"},
		{{"in.mbox", "out", "--frob"}, "unknown option '--frob'"},
		{{"--l", "in.mbox", "out"},
			"option '--l' is ambiguous: '--list', '--lenient', '--lock-wait'"},
		{{"in.mbox", "out", "-j"}, "option '-j' needs a number of jobs"},
		{{"--lock-wait=", "in.mbox", "out"},
			"option '--lock-wait' needs a whole number of seconds from 0 to 86400, not ''"},
		{{"--lock-wait=86401", "in.mbox", "out"},
			"option '--lock-wait' needs a whole number of seconds from 0 to 86400, not '86401'"},
		{{"--lock-wait", "-1", "in.mbox", "out"},
			"option '--lock-wait' needs a whole number of seconds from 0 to 86400, not '-1'"},
	};
	for (const UsageCase& testCase : cases) {
		SCOPED_TRACE(testCase.error);
		RunResult result = Run(testCase.arguments);
		EXPECT_EQ(result.exitCode, 2);
		EXPECT_EQ(result.standardOutput, "");
		EXPECT_EQ(result.standardError, "Parcelor: " + testCase.error
			+ "; see \"Parcelor --help\".\n");
		// The mailbox is there and readable, so an empty result is due to the arguments alone:
		// they are judged before the output directory is made.
		EXPECT_EQ(Output("."), (Tree{{"in.mbox", kMailbox}}));
	}
}


TEST_F(OptionsTest, AFileNamedLikeAnOption)
{
	WriteFile(fDirectory / "-x", kJane);
	// Without "--" or a path in front, the name is read as an option and fails, although a file of
	// that name exists.
	RunResult unknown = RunParcelor({"-x", "out"}, fDirectory.Path());
	EXPECT_EQ(unknown.exitCode, 2);
	EXPECT_FALSE(fs::exists(fDirectory / "out"));
	for (const std::vector<std::string>& arguments :
		{std::vector<std::string>{"--", "-x", "out"}, std::vector<std::string>{"./-x", "out"}}) {
		SCOPED_TRACE(arguments[0]);
		RunResult result = RunParcelor(arguments, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, "");
		// In both argument lists the operand before "out" is the mailbox, printed as it was given:
		// "-x" in one and "./-x" in the other.
		EXPECT_EQ(result.standardOutput, "Input file: \"" + arguments[arguments.size() - 2]
			+ "\", Output directory prefix: \"out/\".  Working" + kJaneAlarm
			+ ".  Did 1 messages.\n");
		EXPECT_EQ(Output(), (Tree{{kJaneName, WithCrLf(kJane)}}));
		// Otherwise the second spelling would find the name taken and save the message as " - 1".
		fs::remove_all(fDirectory / "out");
	}
}


TEST_F(OptionsTest, LenientStartsMessagesAtOtherEnvelopes)
{
	RunResult lenient = Run({"--lenient", "in.mbox", "out"}, kLenientMailbox);
	EXPECT_EQ(lenient.exitCode, 0);
	EXPECT_EQ(lenient.standardError, "");
	// Each saved message adds one dot. The three dots follow the note of the first message, and
	// there are no false alarms, since both other envelopes now start messages.
	EXPECT_EQ(lenient.standardOutput, kWorking + kJohnNote + "...  Did 3 messages.\n");
	EXPECT_EQ(Output(), (Tree{{kJohnName, WithCrLf(kJohn)},
		{kMailmanName, WithCrLf(kMailman)}, {kNoSecondsName, WithCrLf(kNoSeconds)}}));
}


// The envelope style is read from the input's first line of text: an
// envelope that only the lenient grammar takes makes the whole run lenient,
// with one note before the line that the dots continue.
TEST_F(OptionsTest, FirstLineChoosesTheEnvelopeTest)
{
	// "Mon" dates a message Mon, 01 Jan 2024; "Tue" the day after.
	auto message = [](const std::string& envelope, const std::string& day) {
		// Builds one message around any envelope line. Only the envelope style varies between the
		// cases, while the Date header stays in one form, so the saved names are the same for all
		// styles.
		return envelope + "\nFrom: Jane Roe <jane@example.com>\nDate: " + day
			+ (day == "Mon" ? ", 01" : ", 02") + " Jan 2024 12:34:56 +0000\n\nHello.\n";
	};
	// Each style comes as a pair, one envelope for Monday and one for Tuesday. The first decides
	// how the run reads, the second shows whether a later envelope of that style starts a message.
	const std::string gmail = "From 1781234567890123456@xxx Mon Jan 01 12:34:56 +0000 2024";
	const std::string gmail2 = "From 1781234567890123457@xxx Tue Jan 02 12:34:56 +0000 2024";
	const std::string mailman = "From jane at example.com  Mon Jan  1 12:34:56 2024";
	const std::string mailman2 = "From jane at example.com  Tue Jan  2 12:34:56 2024";
	const std::string noSeconds = "From jane@example.com Mon Jan  1 12:34 2024";
	const std::string noSeconds2 = "From jane@example.com Tue Jan  2 12:34 2024";
	const std::string rfc822 = "From jane@example.com Mon, 01 Jan 2024 12:34:56 +0000";
	const std::string rfc822b = "From jane@example.com Tue, 02 Jan 2024 12:34:56 +0000";
	const std::string strict = "From jane@example.com Mon Jan  1 12:34:56 2024";
	const std::string first = "Jane Roe - Mon Jan  1 12:34:56 2024";
	const std::string second = "Jane Roe - Tue Jan  2 12:34:56 2024";
	const std::string note
		= "Reading with --lenient: the first line is the envelope of another mailbox writer.\n";
	// The hint has a singular and a plural form, "1 ... line" and "2 ... lines", so both are
	// spelled out.
	const std::string hint1 = "hint: 1 \"False alarm\" line looked like the envelope of "
		"another mailbox writer; --lenient starts a message at such lines.\n";
	const std::string hint2 = "hint: 2 \"False alarm\" lines looked like the envelope of "
		"another mailbox writer; --lenient starts a message at such lines.\n";
	auto alarm = [](const char* reason, const std::string& line) {
		return "False alarm, not a valid " + std::string(reason) + " in \"" + line + "\".\n";
	};

	// The note about reading leniently goes to standard output before the "Working" line, to
	// standard error when paths are listed, and nowhere with -q. With --strict not even the first
	// Gmail envelope is taken: both lines give an alarm, the hint counts 2, and all text ends up
	// in one file.
	struct FirstLineCase {
		const char* name;
		std::vector<std::string> options;
		std::string mailbox;
		std::string standardOutput;
		std::string standardError;
		int files;  // 2: one file per message; 1: the two merged
	} const cases[] = {
		{"Gmail", {}, message(gmail, "Mon") + message(gmail2, "Tue"),
			note + kWorking + "..  Did 2 messages.\n", "", 2},
		{"Mailman, after blank lines", {}, "\n \n" + message(mailman, "Mon") + "\n"
			+ message(mailman2, "Tue"), note + kWorking + "..  Did 2 messages.\n", "", 2},
		{"without seconds", {}, message(noSeconds, "Mon") + message(noSeconds2, "Tue"),
			note + kWorking + "..  Did 2 messages.\n", "", 2},
		{"RFC 822 order", {}, message(rfc822, "Mon") + message(rfc822b, "Tue"),
			note + kWorking + "..  Did 2 messages.\n", "", 2},
		{"Gmail, quiet", {"-q"}, message(gmail, "Mon") + message(gmail2, "Tue"), "", "", 2},
		{"Gmail, listed", {"-l"}, message(gmail, "Mon") + message(gmail2, "Tue"),
			"out/" + first + "\nout/" + second + "\n", note, 2},
		// A strict first line: read as ever, the hint for the later envelope.
		{"strict", {}, message(strict, "Mon") + message(mailman2, "Tue"),
			kWorking + alarm("day of the week", mailman2) + ".  Did 1 messages.\n", hint1, 1},
		// No envelope first: read as ever.
		{"no envelope", {}, "From: Jane Roe <jane@example.com>\nDate: Mon, 01 Jan 2024 "
			"12:34:56 +0000\n\nNotes.\n" + message(mailman2, "Tue"),
			kWorking + alarm("day of the week", mailman2) + ".  Did 1 messages.\n", hint1, 1},
		{"--strict", {"--strict"}, message(gmail, "Mon") + message(gmail2, "Tue"),
			kWorking + alarm("4 digit year", gmail) + alarm("4 digit year", gmail2)
				+ ".  Did 1 messages.\n", hint2, 1},
	};
	for (const FirstLineCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", testCase.mailbox);
		std::vector<std::string> arguments = testCase.options;
		arguments.insert(arguments.end(), {"in.mbox", "out"});
		RunResult result = RunParcelor(arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, testCase.standardError);
		Tree output = ReadTree(directory / "out");
		EXPECT_EQ(output.size(), static_cast<size_t>(testCase.files));
		EXPECT_EQ(output.count(first), 1u);
		// In a merged run the second envelope is text of the first message, so only a file named
		// after Monday may exist.
		EXPECT_EQ(output.count(second), testCase.files == 2 ? 1u : 0u);
	}

	// --strict and --lenient exclude each other: nothing is read or made.
	RunResult both = Run({"--strict", "--lenient", "in.mbox", "out"},
		message(gmail, "Mon"));
	EXPECT_EQ(both.exitCode, 2);
	EXPECT_EQ(both.standardOutput, "");
	EXPECT_EQ(both.standardError, "Parcelor: options '--strict' and '--lenient' exclude each "
		"other; see \"Parcelor --help\".\n");
	// The mailbox would have given a message, so the missing directory shows that the conflict
	// ended the run before any work.
	EXPECT_FALSE(fs::exists(fDirectory / "out"));
}


TEST_F(OptionsTest, HintPointsToLenient)
{
	// The hint goes to standard error in all cases and comes last, after the whole mailbox has
	// been read. It counts only alarms that the lenient grammar would take as envelopes: kJane's
	// "From here on we walked." gives an alarm but no hint.
	struct HintCase {
		std::vector<std::string> arguments;
		std::string mailbox;
		std::string standardOutput;
		std::string standardError;
	} const cases[] = {
		{{"in.mbox", "out"}, kLenientMailbox,
			kWorking + kLenientAlarms + kJohnNote + ".  Did 1 messages.\n", kHint},
		{{"-l", "in.mbox", "out"}, kLenientMailbox, "out/" + kJohnName + "\n",
			kLenientAlarms + kJohnNote + kHint},
		// -q silences standard output only: the hint is a warning.
		{{"-q", "in.mbox", "out"}, kLenientMailbox, "", kHint},
		{{"--strict", "in.mbox", "out"}, kLenientMailbox,
			kWorking + kLenientAlarms + kJohnNote + ".  Did 1 messages.\n", kHint},
		{{"--lenient", "in.mbox", "out"}, kLenientMailbox,
			kWorking + kJohnNote + "...  Did 3 messages.\n", ""},
		// Other false alarms give no hint.
		{{"in.mbox", "out"}, kMailbox, kWorking + kJaneAlarm + "." + kJohnNote
			+ ".  Did 2 messages.\n", ""},
		{{"in.mbox", "out"}, kJohn + kMailman,
			kWorking + "False alarm, not a valid day of the week in \"From upi at "
			"papat.org  Wed Feb  1 19:06:04 2006\".\n" + kJohnNote + ".  Did 1 messages.\n",
			"hint: 1 \"False alarm\" line looked like the envelope of another mailbox "
			"writer; --lenient starts a message at such lines.\n"},
	};
	for (const HintCase& testCase : cases) {
		// Several cases start with the same argument, so the size of the mailbox is added to tell
		// them apart in a failure message.
		SCOPED_TRACE(testCase.arguments[0] + " " + std::to_string(testCase.mailbox.size()));
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", testCase.mailbox);
		RunResult result = RunParcelor(testCase.arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, testCase.standardError);
	}
}


TEST_F(OptionsTest, NoHintWhenTheRunFails)
{
	// The write of the one message fails.
	WriteFile(fDirectory / "in.mbox", kJohn + kMailman);
	// Makes the program's write calls fail with EIO. The mailbox is one that brings out a hint
	// when the run succeeds, as the test above shows, so its absence here is due to the failure.
	FailingCalls calls("write:EIO:0");
	RunResult result = RunParcelor({"in.mbox", "out"}, fDirectory.Path(), calls.Options());
	EXPECT_EQ(result.exitCode, 1);
	EXPECT_NE(result.standardError.find("Only wrote"), std::string::npos) << result.standardError;
	EXPECT_EQ(result.standardError.find("hint:"), std::string::npos) << result.standardError;
}


TEST_F(OptionsTest, UpdateSkipsWhatAnEarlierRunSaved)
{
	RunResult first = Run({"-u", "in.mbox", "out"});
	EXPECT_EQ(first.exitCode, 0);
	EXPECT_EQ(first.standardOutput, kWorking + kJaneAlarm + "." + kJohnNote
		+ ".  Did 2 messages, 0 already saved.\n");
	// Taken after the first run and used twice below, so that neither the rerun nor the run on the
	// grown mailbox may touch these files.
	Tree sums = TreeChecksums(fDirectory / "out");

	// Nothing is saved twice, and the files are not touched.
	RunResult again = Run({"--update", "in.mbox", "out"});
	EXPECT_EQ(again.exitCode, 0);
	EXPECT_EQ(again.standardError, "");
	// A message that is already saved gets no dot, but its notes are still printed, because its
	// text is read and checked all the same.
	EXPECT_EQ(again.standardOutput, kWorking + kJaneAlarm + kJohnNote
		+ "  Did 0 messages, 2 already saved.\n");
	EXPECT_EQ(Output(), kMailboxTree);
	ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));

	// A grown mailbox saves only its new messages.
	RunResult grown = Run({"-ul", "--lenient", "in.mbox", "out"},
		kMailbox + kMailman + "\n" + kJane);
	EXPECT_EQ(grown.exitCode, 0);
	// Only the new message is listed. The kJane repeated at the end of the mailbox counts as saved
	// already, since an earlier run left a file with the same message.
	EXPECT_EQ(grown.standardOutput, "out/" + kMailmanName + "\n");
	Tree expected = kMailboxTree;
	expected[kMailmanName] = WithCrLf(kMailman);
	EXPECT_EQ(Output(), expected);
	ExpectUnchanged(sums, TreeChecksums(fDirectory / "out"));

	// Without --update every message is saved again.
	RunResult plain = Run({"-q", "in.mbox", "out"});
	EXPECT_EQ(plain.exitCode, 0);
	// The three files so far and two more: the mailbox is back to its two messages, and both are
	// saved again under new names.
	EXPECT_EQ(Output().size(), 5u);
}


TEST_F(OptionsTest, UpdatePassesOverOtherFilesAtTheCandidates)
{
	fs::create_directory(fDirectory / "out");
	WriteFile(fDirectory / "elsewhere", WithCrLf(kJane));
	// Other bytes, a symbolic link to the very bytes, a FIFO, a directory:
	// none of them is the message saved already.
	WriteFile(fDirectory / ("out/" + kJaneName), WithCrLf(kJane) + "more");
	// The target is relative to the directory of the link, "out", so it leads to the file
	// "elsewhere" beside it. Read through the link, the bytes would match the message.
	fs::create_symlink("../elsewhere", fDirectory / ("out/" + kJaneName + " - 1"));
	// Opening a FIFO for reading normally blocks until a writer comes, and there is none here, so
	// a run that opened this candidate like a plain file would hang.
	ASSERT_EQ(mkfifo((fDirectory / ("out/" + kJaneName + " - 2")).c_str(), 0644), 0);
	fs::create_directory(fDirectory / ("out/" + kJaneName + " - 3"));
	// Covers the whole directory, so the target of the link is watched along with the four files
	// at the candidate names.
	Tree sums = TreeChecksums(fDirectory.Path());

	RunResult result = Run({"-u", "in.mbox", "out"}, kJane);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");
	// The name itself and the numbers 1 to 3 are taken, which leaves 4 as the first free one.
	EXPECT_EQ(result.standardOutput, kWorking + kJaneAlarm + "Had to increment output name "
		"\"out/" + kJaneName + " - 4\" to avoid similarly named files.\n"
		".  Did 1 messages, 0 already saved.\n");
	EXPECT_EQ(ReadFile(fDirectory / ("out/" + kJaneName + " - 4")), WithCrLf(kJane));
	ExpectUnchanged(sums, TreeChecksums(fDirectory.Path()));

	// The next run finds the message at " - 4".
	RunResult again = Run({"-u", "in.mbox", "out"}, kJane);
	EXPECT_EQ(again.standardOutput, kWorking + kJaneAlarm
		+ "  Did 0 messages, 1 already saved.\n");
}


TEST_F(OptionsTest, UpdateSavesIdenticalMessagesOfOneRunEach)
{
	// A file made by this same run does not count as saved already: the second copy gets a file of
	// its own, and the mailbox's two messages give two files.
	RunResult first = Run({"-u", "in.mbox", "out"}, kJane + kJane);
	EXPECT_EQ(first.exitCode, 0);
	EXPECT_EQ(first.standardOutput, kWorking + kJaneAlarm + "." + kJaneAlarm
		+ "Had to increment output name \"out/" + kJaneName + " - 1\" to avoid similarly "
		"named files.\n.  Did 2 messages, 0 already saved.\n");
	EXPECT_EQ(Output(), (Tree{{kJaneName, WithCrLf(kJane)},
		{kJaneName + " - 1", WithCrLf(kJane)}}));

	RunResult again = Run({"-u", "in.mbox", "out"}, kJane + kJane);
	// Now both copies were there before the run began, so both are skipped and the number of files
	// stays at two.
	EXPECT_EQ(again.standardOutput, kWorking + kJaneAlarm + kJaneAlarm
		+ "  Did 0 messages, 2 already saved.\n");
	EXPECT_EQ(Output().size(), 2u);
}


TEST_F(OptionsTest, AFailedWriteOnStandardOutputStopsTheRun)
{
	// The two numbers are one 32-bit value, first in hexadecimal, then as a signed decimal. The
	// low byte 0x1C is 28, the Linux errno ENOSPC, which /dev/full returns for writes.
	const std::string kFull = ErrorReport("Unable to write to standard output, error code "
		"$8000701C/-2147454948 (No space left on device) has occured.");
	// With --list one file stays, because a path is printed only after its file is complete.
	// Without it the notes of a message are written before the message gets its name, so nothing
	// is left. With exec the program replaces the shell, and the exit code is its own.
	struct FullCase {
		const char* script;
		std::string mailbox;
		size_t filesLeft;
		std::string notes;  // on standard error, before the report
	} const cases[] = {
		// The first path fails to go out once its file is complete.
		{"exec \"$0\" --list in.mbox out >/dev/full", kMailbox, 1, kJaneAlarm},
		// The first message's notes fail to go out before it is named, be
		// they notes of its body or of its header section.
		{"exec \"$0\" in.mbox out >/dev/full", kMailbox, 0, ""},
		{"exec \"$0\" in.mbox out >/dev/full", kJohn + kJane, 0, ""},
		{"exec \"$0\" -j 8 in.mbox out >/dev/full", kMailbox, 0, ""},
		{"PARCELOR_TEST_LINK_METHOD=exclusive exec \"$0\" in.mbox out >/dev/full", kMailbox,
			0, ""},
		{"exec \"$0\" -h >/dev/full", kMailbox, 0, ""},
		{"exec \"$0\" --version >/dev/full", kMailbox, 0, ""},
	};
	for (const FullCase& testCase : cases) {
		SCOPED_TRACE(testCase.script);
		WriteFile(fDirectory / "in.mbox", testCase.mailbox);
		RunResult result = RunShell(testCase.script);
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardError, testCase.notes + kFull);
		// The runs for -h and --version make no output directory, and reading a missing one is
		// avoided here.
		Tree tree = fs::exists(fDirectory / "out") ? Output() : Tree();
		EXPECT_EQ(tree.size(), testCase.filesLeft);
		fs::remove_all(fDirectory / "out");
	}
}


TEST_F(OptionsTest, ACountLineThatCannotBeWrittenFailsTheRun)
{
	// Standard output is a file that may grow to all but the last byte of
	// what the run prints; the message files are smaller than that.
	if (!MissingProgram({"prlimit"}).empty())
		GTEST_SKIP() << "prlimit is not installed (Debian package util-linux)";
	const std::string mailbox = "From a Sat Mar  9 10:00:00 2002\nFrom: A\n\nx\n"
								"From b Sat Mar  9 10:00:00 2002\nFrom: B\n\ny\n";
	struct CountCase {
		std::vector<std::string> arguments;
		std::string count;
	} const cases[] = {
		{{"in.mbox", "out"}, "  Did 2 messages.\n"},
		{{"--update", "in.mbox", "out"}, "  Did 2 messages, 0 already saved.\n"},
	};
	for (const CountCase& testCase : cases) {
		SCOPED_TRACE(testCase.count);
		// A run without a limit gives the exact length of the output and the files to expect. For
		// the first case that is 64 bytes up to "Working", 2 dots and 18 bytes of count line, 84
		// in all, so the limit becomes 83 and just the final line end does not fit.
		RunResult reference = Run(testCase.arguments, mailbox);
		ASSERT_EQ(reference.exitCode, 0);
		ASSERT_EQ(reference.standardOutput, kWorking + ".." + testCase.count);
		Tree saved = Output();
		fs::remove_all(fDirectory / "out");

		// The limit holds for every file the run writes, so its standard
		// error goes through a pipe.
		std::string script = "prlimit --fsize=" + std::to_string(
			reference.standardOutput.size() - 1) + " \"$0\"";
		for (const std::string& argument : testCase.arguments)
			script += " " + argument;
		// The shell applies redirections from left to right: standard error goes to the pipe
		// first, then standard output to the file. The other order would send both to the file.
		// PIPESTATUS[0] gives the status of the program, where the pipeline's own status would be
		// that of cat.
		RunResult result = RunShell(script + " 2>&1 >stdout.txt | cat >&2; "
			"exit ${PIPESTATUS[0]}");
		// Passing the size limit also raises SIGXFSZ, which by default kills a process. An exit
		// code of 1 and the report show that the program met the error as a failed write instead.
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(ReadFile(fDirectory / "stdout.txt"), reference.standardOutput.substr(0,
			reference.standardOutput.size() - 1));
		EXPECT_EQ(result.standardError, ErrorReport("Unable to write to standard output, "
			"error code $8000701B/-2147454949 (File too large) has occured."));
		// The failure concerns the count line alone: by then the messages are saved, and they
		// stay.
		EXPECT_EQ(Output(), saved);
		fs::remove_all(fDirectory / "out");
	}
}


TEST_F(OptionsTest, AReaderThatGoesAwayEndsTheRunLikeOtherFilters)
{
	// More paths than a pipe holds, so that the run cannot finish first.
	std::string mailbox;
	// A sender name has 61 to 64 characters, so 3000 of them come to over 180,000 bytes, against
	// the 65,536 that a Linux pipe holds by default.
	for (int number = 0; number < 3000; number++) {
		mailbox += "From s Sat Mar  9 10:00:00 2002\nFrom: Sender number " + std::to_string(number)
			+ " with a name long enough to fill the pipe soon\n\n" + std::string(100, 'x') + "\n";
	}
	WriteFile(fDirectory / "in.mbox", mailbox);
	// A full run into another directory supplies the right contents for the files that the
	// interrupted runs leave behind.
	RunResult reference = RunParcelor({"-q", "in.mbox", "reference"}, fDirectory.Path());
	ASSERT_EQ(reference.exitCode, 0);
	Tree complete = Output("reference");

	RunResult result = RunShell("\"$0\" --list in.mbox out | head -n 1 >/dev/null; "
		"echo \"exit ${PIPESTATUS[0]}\"");
	EXPECT_EQ(result.standardOutput, "exit 141\n");  // 128 + SIGPIPE
	EXPECT_EQ(result.standardError, "");
	Tree tree = Output();
	// Fewer files than in the reference show that the run ended early and did not go on saving
	// after its reader had gone.
	EXPECT_LT(tree.size(), complete.size());
	// Looking up an unknown name in the map gives an empty string, so a stray file that holds
	// anything fails here just like a cut-off one.
	for (const auto& [name, content] : tree)
		EXPECT_TRUE(content == complete[name]) << name << " is not complete";

	// Where SIGPIPE is ignored, the broken pipe is a failure like any other.
	fs::remove_all(fDirectory / "out");
	// A signal ignored by the shell stays ignored in the programs it starts. The write then
	// returns EPIPE, errno 32 or 0x20 in the reported code, instead of ending the process.
	RunResult ignored = RunShell("trap '' PIPE; \"$0\" --list in.mbox out | head -n 1 "
		">/dev/null; echo \"exit ${PIPESTATUS[0]}\"");
	EXPECT_EQ(ignored.standardOutput, "exit 1\n");
	EXPECT_EQ(ignored.standardError, ErrorReport("Unable to write to standard output, "
		"error code $80007020/-2147454944 (Broken pipe) has occured."));
	for (const auto& [name, content] : Output())
		EXPECT_TRUE(content == complete[name]) << name << " is not complete";
}


TEST_F(OptionsTest, AReaderThatGoesAwayDuringTheFirstNotesLeavesNoFile)
{
	// The first message's notes are more than a pipe holds: the reader
	// takes 100 bytes and goes away while they are written.
	std::string mailbox = "From jane@example.com Fri Mar  8 09:41:07 2002\nFrom: Jane\n\n";
	// Each of these lines starts with "From " but is no envelope, so each gives a false alarm that
	// quotes it. The 3000 notes all belong to the first message.
	for (int number = 0; number < 3000; number++)
		mailbox += "From here on, line " + std::to_string(number) + "\n";
	mailbox += kJohn;
	WriteFile(fDirectory / "in.mbox", mailbox);
	struct ReaderCase {
		const char* script;
		std::string output;
		std::string error;
	} const cases[] = {
		{"\"$0\" in.mbox out | head -c 100 >/dev/null; echo \"exit ${PIPESTATUS[0]}\"",
			"exit 141\n", ""},
		{"trap '' PIPE; \"$0\" in.mbox out | head -c 100 >/dev/null; "
			"echo \"exit ${PIPESTATUS[0]}\"", "exit 1\n",
			ErrorReport("Unable to write to standard output, error code "
				"$80007020/-2147454944 (Broken pipe) has occured.")},
	};
	for (const ReaderCase& testCase : cases) {
		SCOPED_TRACE(testCase.script);
		RunResult result = RunShell(testCase.script);
		EXPECT_EQ(result.standardOutput, testCase.output);
		EXPECT_EQ(result.standardError, testCase.error);
		// The run is still writing the notes of the first message when it ends, and the message
		// gets its name only after them. The directory exists, but it is empty.
		EXPECT_EQ(Output(), Tree());
		fs::remove_all(fDirectory / "out");
	}
}


// A rerun with --update finds the message saved, whichever way the files
// are named and wherever the attributes go, and changes nothing: no file is
// made, no file and no attribute dump is touched, nothing is printed on
// standard error.
TEST_F(OptionsTest, UpdateRerunsMakeAndChangeNothing)
{
	RamFileSystem ram(fDirectory / "ram");
	// The cases on ramfs stand last, because the skip below leaves the whole test: where mounting
	// is not allowed, the first three have already run.
	struct RerunCase {
		const char* name;
		bool onRamfs;  // a file system without user extended attributes
		const char* forced;  // PARCELOR_TEST_LINK_METHOD
		bool linksRefused;  // every linkat fails with EPERM
	} const cases[] = {
		{"unnamed files, linked", false, "", false},
		{"made by name", false, "exclusive", false},
		{"links refused", false, "", true},
		{"attribute dump, unnamed files, linked", true, "", false},
		{"attribute dump, made by name", true, "exclusive", false},
		{"attribute dump, links refused", true, "", true},
	};
	int number = 0;
	for (const RerunCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		if (testCase.onRamfs && !ram.Mounted())
			GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";
		FailingCalls calls(testCase.linksRefused ? "linkat:EPERM:0" : "");
		RunOptions options = testCase.linksRefused ? calls.Options() : RunOptions();
		// Added after the options are chosen, so that runs with refused links get the variable
		// too. In the cases that force no method it is set to an empty string.
		options.environment.push_back(std::string("PARCELOR_TEST_LINK_METHOD=")
			+ testCase.forced);
		std::string work = (testCase.onRamfs ? fDirectory / "ram" : fDirectory.Path()) + "/"
			+ std::to_string(number++);
		fs::create_directory(work);
		WriteFile(work + "/in.mbox", kJane);
		RunResult first = RunParcelor({"-u", "in.mbox", "out"}, work, options);
		EXPECT_EQ(first.exitCode, 0);
		Tree sums = TreeChecksums(work + "/out");
		// On ramfs the attributes go into a dump file beside the message, which makes two files
		// instead of one.
		EXPECT_EQ(sums.size(), testCase.onRamfs ? 2u : 1u);

		RunResult again = RunParcelor({"-u", "in.mbox", "out"}, work, options);
		EXPECT_EQ(again.exitCode, 0);
		EXPECT_EQ(again.standardOutput, "Input file: \"in.mbox\", Output directory prefix: "
			"\"out/\".  Working" + kJaneAlarm + "  Did 0 messages, 1 already saved.\n");
		EXPECT_EQ(again.standardError, "");
		// Compared for equality, so a file added by the rerun fails the test as well as a changed
		// one.
		EXPECT_EQ(TreeChecksums(work + "/out"), sums);
		// The log has entries exactly in the cases that refuse links, which shows that linkat was
		// really called and made to fail there, and that the case did not pass by another way.
		EXPECT_EQ(calls.Log().empty(), !testCase.linksRefused);
	}
}


TEST_F(OptionsTest, TheOutputDirectoryIsCheckedBeforeWorking)
{
	// The low bytes of the codes are Linux errno values: 0x14 is 20, ENOTDIR, and 0x02 is ENOENT.
	// A dangling link is reported as it is; the directory it points to is not made.
	struct DirectoryCase {
		const char* name;
		std::vector<std::string> arguments;
		std::string report;
	} const cases[] = {
		{"a regular file", {"-l", "in.mbox", "plain"}, "Unable to use output directory "
			"\"plain\", error code $80007014/-2147454956 (Not a directory) has occured."},
		{"a dangling symbolic link", {"in.mbox", "dangling"}, "Unable to use output "
			"directory \"dangling\", error code $80007002/-2147454974 (No such file or "
			"directory) has occured."},
	};
	WriteFile(fDirectory / "in.mbox", kMailbox);
	WriteFile(fDirectory / "plain", "plain file");
	fs::create_symlink("nowhere", fDirectory / "dangling");
	for (const DirectoryCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		Tree sums = TreeChecksums(fDirectory.Path());
		RunResult result = RunParcelor(testCase.arguments, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 1);
		// Not even the "Working" line may appear, which places the check before the first output.
		// The mailbox is a good one, so the report can only come from the directory.
		EXPECT_EQ(result.standardOutput, "");
		EXPECT_EQ(result.standardError, ErrorReport(testCase.report));
		ExpectUnchanged(sums, TreeChecksums(fDirectory.Path()));
	}
}
