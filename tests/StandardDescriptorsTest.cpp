// Runs Parcelor with standard input, output or error closed, as a cron job
// or a daemon may start it, and compares what it made with a run that has
// all three: the files, their attributes and dates, the exit status and
// whatever reached the streams that were open. A closed descriptor's number
// would otherwise go to the first file the run opens (the input, the output
// directory, a message's unnamed file), and progress or warnings would be
// written into a saved message.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/Fixtures.h"
#include "tests/TestSupport.h"

namespace {

// Warnings on standard error and notes on standard output for several
// messages, so that several writers have files open at once.
std::string
WarnedMailbox()
{
	std::string mailbox;
	for (int index = 0; index < 6; index++) {
		std::string day = std::to_string(index + 1);
		mailbox += "From f" + day + "@example.com Sun Jan  " + day + " 00:00:00 2040\n"
			"From: Future " + day + " <f" + day + "@example.com>\n"
			"Date: " + day + " Jan 2040 00:00:00 +0000\n"
			"Subject: Late " + day + "\n"
			"X-Note no colon\n"
			"\n"
			"From here on it is later.\n"
			"\n";
	}
	return mailbox + kMailbox;
}


struct ShellRun {
	int exitCode = -1;
	std::map<std::string, std::string> output;
	std::string standardOutput;
	std::string standardError;
};


// Runs "Parcelor OPTIONS INPUT out REDIRECTIONS" through bash in a new
// directory holding the mailbox as in.mbox; standard output and error that
// the redirections leave open go to the files "stdout" and "stderr".
ShellRun
RunWithRedirections(const std::string& mailbox, const std::string& options,
	const std::string& input, const std::string& redirections)
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", mailbox);
	WriteFile(directory / "stdout", "");
	WriteFile(directory / "stderr", "");
	std::string script = "\"$0\" " + options + " " + input + " out " + redirections;
	RunResult result = RunProgram({"bash", "-c", script, PARCELOR_BINARY}, directory.Path());
	ShellRun run;
	run.exitCode = result.exitCode;
	run.output = OutputSnapshot(directory / "out");
	run.standardOutput = ReadFile(directory / "stdout");
	run.standardError = ReadFile(directory / "stderr");
	return run;
}

}  // namespace


TEST(StandardDescriptorsTest, ClosedStandardDescriptorsChangeNoFile)
{
	const std::string mailbox = WarnedMailbox();
	struct ClosedCase {
		const char* input;
		const char* redirections;
		const char* normal;
		bool outputOpen;
		bool errorOpen;
	} const cases[] = {
		{"in.mbox", "<&- >stdout 2>stderr", "</dev/null >stdout 2>stderr", true, true},
		{"in.mbox", ">&- 2>stderr", ">stdout 2>stderr", false, true},
		{"in.mbox", ">stdout 2>&-", ">stdout 2>stderr", true, false},
		{"in.mbox", "<&- >&- 2>&-", ">stdout 2>stderr", false, false},
		{"in.mbox", "<&- >&- 2>stderr", ">stdout 2>stderr", false, true},
		{"-", "<in.mbox >&- 2>&-", "<in.mbox >stdout 2>stderr", false, false},
		{"-", "<in.mbox >stdout 2>&-", "<in.mbox >stdout 2>stderr", true, false},
	};
	for (const char* options : {"-j 1", "-j 4", "-q -j 4"}) {
		for (const ClosedCase& testCase : cases) {
			SCOPED_TRACE(std::string(options) + " " + testCase.input + " out "
				+ testCase.redirections);
			ShellRun normal = RunWithRedirections(mailbox, options, testCase.input,
				testCase.normal);
			ASSERT_EQ(normal.exitCode, 0) << normal.standardError;
			ASSERT_EQ(normal.output.size(), 10u);
			ASSERT_NE(normal.standardError, "");
			ShellRun closed = RunWithRedirections(mailbox, options, testCase.input,
				testCase.redirections);
			EXPECT_EQ(closed.exitCode, normal.exitCode);
			EXPECT_EQ(closed.output, normal.output);
			if (testCase.outputOpen) {
				EXPECT_EQ(closed.standardOutput, normal.standardOutput);
			}
			if (testCase.errorOpen) {
				EXPECT_EQ(closed.standardError, normal.standardError);
			}
		}
	}
}

