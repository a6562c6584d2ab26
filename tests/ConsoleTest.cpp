// The console's pacing of standard output, in process: what each call lets
// out at once and what it holds for the next flush. Standard output goes
// to a file for the test, which tells what has been written so far.
// Holding depends on time only one way (a paced write lets everything out
// once the interval has passed since the last flush), so a step that must
// hold is checked only when less than the interval can have passed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "run/Console.h"
#include "tests/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// The interval of paced output that is not a terminal.
const Clock::duration kInterval = std::chrono::seconds(1);

enum class Step {
	kWrite,  // Write("x")
	kPrint,  // Print("p")
	kPaced,  // WritePaced(".")
	kFlushText,
	kFlush,
	kWaitInterval,  // sleeps past the interval
};

struct Expectation {
	Step step;
	const char* written;  // all that the file holds after the step
};


// Standard output into a file of directory while the object lives.
class CapturedOutput {
public:
	explicit CapturedOutput(const std::string& path)
		:
		fPath(path)
	{
		fflush(stdout);
		fSaved = dup(STDOUT_FILENO);
		int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
		dup2(file, STDOUT_FILENO);
		close(file);
	}
	~CapturedOutput()
	{
		fflush(stdout);
		dup2(fSaved, STDOUT_FILENO);
		close(fSaved);
	}

	std::string Written() const { return ReadFile(fPath); }

private:
	std::string fPath;
	int fSaved = -1;
};


TEST(ConsoleTest, PacedOutputHoldsProgressNotText)
{
	struct {
		const char* name;
		bool paced;
		std::vector<Expectation> steps;
	} const cases[] = {
		{"unpaced: progress goes out at once, text at the next flush", false,
			{{Step::kPaced, "."}, {Step::kPaced, ".."}, {Step::kWrite, ".."},
				{Step::kPaced, "..x."}, {Step::kPrint, "..x."}, {Step::kFlushText, "..x.p"}}},
		{"paced: the first dot at once, the next ones held", true,
			{{Step::kPaced, "."}, {Step::kPaced, "."}, {Step::kPaced, "."},
				{Step::kFlush, "..."}}},
		{"paced: FlushText lets text out, not dots alone", true,
			{{Step::kPaced, "."}, {Step::kPaced, "."}, {Step::kFlushText, "."},
				{Step::kWrite, "."}, {Step::kFlushText, "..x"}, {Step::kPaced, "..x"},
				{Step::kPrint, "..x"}, {Step::kFlushText, "..x.p"}}},
		{"paced: once the interval has passed, the next dot lets all out", true,
			{{Step::kPaced, "."}, {Step::kWrite, "."}, {Step::kPaced, "."},
				{Step::kWaitInterval, "."}, {Step::kPaced, ".x.."}}},
		{"paced: a flush first makes the first dot wait too", true,
			{{Step::kFlush, ""}, {Step::kPaced, ""}, {Step::kFlush, "."}}},
	};
	TemporaryDirectory directory;
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		CapturedOutput output(directory / "stdout");
		Console::Reset();
		if (testCase.paced)
			Console::PaceOutput(false);
		// The latest time the console may have flushed (before a step that
		// let something out).
		Clock::time_point lastFlush = Clock::now();
		std::string before;
		std::string all;  // every byte written so far
		for (size_t index = 0; index < testCase.steps.size(); index++) {
			const Expectation& expectation = testCase.steps[index];
			SCOPED_TRACE("step " + std::to_string(index + 1));
			Clock::time_point start = Clock::now();
			switch (expectation.step) {
				case Step::kWrite:
					Console::Write("x", 1);
					all += "x";
					break;
				case Step::kPrint:
					Console::Print("p");
					all += "p";
					break;
				case Step::kPaced:
					EXPECT_EQ(Console::WritePaced(".", 1), B_OK);
					all += ".";
					break;
				case Step::kFlushText:
					EXPECT_EQ(Console::FlushText(), B_OK);
					break;
				case Step::kFlush:
					EXPECT_EQ(Console::Flush(), B_OK);
					break;
				case Step::kWaitInterval:
					std::this_thread::sleep_for(kInterval + std::chrono::milliseconds(50));
					break;
			}
			std::string written = output.Written();
			// Only a paced write looks at the time; when the interval may
			// have passed, it may have let out all that was written.
			bool mayBeDue = expectation.step == Step::kPaced
				&& Clock::now() - lastFlush >= kInterval;
			if (!mayBeDue || written != all) {
				EXPECT_EQ(written, expectation.written);
			}
			if (written != before || expectation.step == Step::kFlush)
				lastFlush = start;
			before = written;
		}
		Console::Flush();
		Console::Reset();
	}
}

}  // namespace
