// Input that pauses: a pipe whose writer stops for a while after some
// complete messages. The messages that ended before the pause are named, and
// their dots shown, while it lasts, with writer threads as with one writer;
// a SIGINT in the pause then loses none of them. Output that stalls: while
// the naming of one file waits, the reading of the input stops a few
// hundred KB ahead.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFinished = 40;

std::string
Message(int number)
{
	return "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: Sender " + std::to_string(number)
		+ " <s@example.com>\nSubject: Part " + std::to_string(number) + "\n\nText "
		+ std::to_string(number) + ".\n";
}

void
WriteAll(int descriptor, const std::string& text)
{
	size_t written = 0;
	while (written < text.size()) {
		ssize_t count = write(descriptor, text.data() + written, text.size() - written);
		ASSERT_GT(count, 0);
		written += static_cast<size_t>(count);
	}
}

int
NamedFiles(const std::string& directory)
{
	std::error_code error;
	int count = 0;
	for (const auto& entry : fs::directory_iterator(directory, error)) {
		(void)entry;
		count++;
	}
	return count;
}

// Runs "Parcelor OPTIONS - out" in directory with both ends of its standard
// input and output as pipes.
struct PipedRun {
	pid_t child = -1;
	int input = -1;  // the writing end of its standard input
	int output = -1;  // the reading end of its standard output

	PipedRun(const std::string& directory, const std::string& jobs)
	{
		int in[2];
		int out[2];
		if (pipe(in) != 0 || pipe(out) != 0)
			return;
		child = fork();
		if (child == 0) {
			dup2(in[0], 0);
			dup2(out[1], 1);
			close(in[0]);
			close(in[1]);
			close(out[0]);
			close(out[1]);
			if (chdir(directory.c_str()) == 0) {
				execl(PARCELOR_BINARY, PARCELOR_BINARY, "-j", jobs.c_str(), "-", "out",
					static_cast<char*>(nullptr));
			}
			_exit(127);
		}
		close(in[0]);
		close(out[1]);
		input = in[1];
		output = out[0];
	}

	~PipedRun()
	{
		if (input >= 0)
			close(input);
		if (output >= 0)
			close(output);
		if (child > 0)
			waitpid(child, nullptr, 0);
	}

	// What the run wrote to standard output within the wait given.
	std::string ReadOutput(std::chrono::milliseconds wait)
	{
		std::string text;
		Clock::time_point end = Clock::now() + wait;
		while (Clock::now() < end) {
			struct pollfd entry = {output, POLLIN, 0};
			int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
				end - Clock::now()).count());
			if (poll(&entry, 1, left > 0 ? left : 0) <= 0)
				break;
			char buffer[4096];
			ssize_t count = read(output, buffer, sizeof(buffer));
			if (count <= 0)
				break;
			text.append(buffer, static_cast<size_t>(count));
		}
		return text;
	}
};

}  // namespace


TEST(StallTest, FinishedMessagesAreNamedWhileTheInputPauses)
{
	const std::string working = "Input file: \"-\", Output directory prefix: \"out/\".  Working";
	for (const char* jobs : {"1", "8"}) {
		SCOPED_TRACE(std::string("-j ") + jobs);
		for (bool interrupted : {false, true}) {
			SCOPED_TRACE(interrupted ? "SIGINT in the pause" : "input resumes");
			TemporaryDirectory directory;
			PipedRun run(directory.Path(), jobs);
			ASSERT_GT(run.child, 0);
			// The next envelope line ends the last of them.
			std::string before;
			for (int number = 0; number < kFinished; number++)
				before += Message(number);
			WriteAll(run.input, before + "From s@example.com Sat Mar  9 10:00:00 2002\n");

			// The pause: within it every finished message gets its name and dot.
			Clock::time_point start = Clock::now();
			while (NamedFiles(directory / "out") < kFinished
				&& Clock::now() - start < std::chrono::milliseconds(900))
				std::this_thread::sleep_for(std::chrono::milliseconds(5));
			EXPECT_EQ(NamedFiles(directory / "out"), kFinished);
			EXPECT_EQ(run.ReadOutput(std::chrono::milliseconds(200)),
				working + std::string(kFinished, '.'));
			std::this_thread::sleep_for(std::chrono::milliseconds(1000) - (Clock::now() - start));

			int status = 0;
			if (interrupted) {
				kill(run.child, SIGINT);
				ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
				run.child = -1;
				EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
				EXPECT_EQ(NamedFiles(directory / "out"), kFinished);
				continue;
			}
			WriteAll(run.input, "From: Last\n\nText.\n");
			close(run.input);
			run.input = -1;
			EXPECT_EQ(run.ReadOutput(std::chrono::seconds(10)), ".  Did 41 messages.\n");
			ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
			run.child = -1;
			EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
			EXPECT_EQ(NamedFiles(directory / "out"), kFinished + 1);
		}
	}
}


// Files made from damaged compressed input are removed only while their
// names still name the files the run made: a file that someone put in the
// place of one while the input paused stays, and so does a file moved to
// another name.
TEST(StallTest, OnlyTheRunsOwnFilesAreRemovedAfterDamagedInput)
{
	if (std::string missing = MissingProgram({"gzip"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package gzip)";
	TemporaryDirectory directory;
	// Bodies that compress badly, so that the stream's first blocks tell
	// its format at once.
	std::string mailbox;
	unsigned int state = 1;
	for (int number = 0; number < kFinished; number++) {
		mailbox += Message(number);
		for (int line = 0; line < 40; line++) {
			for (int i = 0; i < 76; i++) {
				state = state * 1103515245u + 12345u;
				mailbox += static_cast<char>('A' + (state >> 16) % 26);
			}
			mailbox += '\n';
		}
	}
	WriteFile(directory / "box", mailbox);
	std::string compressed = RunProgram({"gzip", "-nc", "box"}, directory.Path()).standardOutput;
	ASSERT_GT(compressed.size(), 16u);
	// The CRC-32 before the length at the end does not match.
	compressed[compressed.size() - 8] = static_cast<char>(compressed[compressed.size() - 8] ^ 1);
	for (const char* jobs : {"1", "8"}) {
		SCOPED_TRACE(std::string("-j ") + jobs);
		fs::remove_all(directory / "out");
		PipedRun run(directory.Path(), jobs);
		ASSERT_GT(run.child, 0);
		// All but the end: every message but the last is decoded and named.
		size_t head = compressed.size() - 8;
		WriteAll(run.input, compressed.substr(0, head));
		Clock::time_point start = Clock::now();
		while (NamedFiles(directory / "out") < kFinished - 1
			&& Clock::now() - start < std::chrono::seconds(5))
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		ASSERT_EQ(NamedFiles(directory / "out"), kFinished - 1);

		std::vector<std::string> names;
		for (const auto& entry : fs::directory_iterator(directory / "out"))
			names.push_back(entry.path().filename());
		std::sort(names.begin(), names.end());
		// One name now names another file; one file goes by another name.
		fs::remove(directory / ("out/" + names[0]));
		WriteFile(directory / ("out/" + names[0]), "the user's\n");
		fs::rename(directory / ("out/" + names[1]), directory / "out/moved");
		std::string moved = ReadFile(directory / "out/moved");

		WriteAll(run.input, compressed.substr(head));
		close(run.input);
		run.input = -1;
		int status = 0;
		ASSERT_EQ(waitpid(run.child, &status, 0), run.child);
		run.child = -1;
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
		std::vector<std::string> left;
		for (const auto& entry : fs::directory_iterator(directory / "out"))
			left.push_back(entry.path().filename());
		std::sort(left.begin(), left.end());
		EXPECT_EQ(left, (std::vector<std::string>{names[0], "moved"}));
		EXPECT_EQ(ReadFile(directory / ("out/" + names[0])), "the user's\n");
		EXPECT_EQ(ReadFile(directory / "out/moved"), moved);
	}
}


// The process id of the running child of this process that runs the
// built Parcelor, or -1.
static pid_t
RunningParcelor()
{
	std::error_code error;
	for (const auto& entry : fs::directory_iterator("/proc", error)) {
		std::string name = entry.path().filename();
		if (name.find_first_not_of("0123456789") != std::string::npos)
			continue;
		std::ifstream stat(entry.path() / "stat");
		std::string pid, command, state;
		long parent = 0;
		if (!(stat >> pid >> command >> state >> parent) || parent != getpid())
			continue;
		if (fs::read_symlink(entry.path() / "exe", error) == fs::path(PARCELOR_BINARY))
			return static_cast<pid_t>(std::stol(name));
	}
	return -1;
}


// How far process has read the file at path: the offset of its descriptor
// of it, or -1.
static long long
ReadOffset(pid_t process, const fs::path& path)
{
	std::error_code error;
	fs::path descriptors = fs::path("/proc") / std::to_string(process) / "fd";
	for (const auto& entry : fs::directory_iterator(descriptors, error)) {
		if (fs::read_symlink(entry.path(), error) != path)
			continue;
		std::ifstream info(fs::path("/proc") / std::to_string(process) / "fdinfo"
			/ entry.path().filename());
		std::string field;
		long long offset = -1;
		while (info >> field) {
			if (field == "pos:" && info >> offset)
				return offset;
		}
	}
	return -1;
}


TEST(StallTest, TheReadingWaitsWhileTheNamingOfAFileWaits)
{
	TemporaryDirectory directory;
	const int kMessages = 4000;
	std::string mailbox;
	for (int number = 0; number < kMessages; number++) {
		mailbox += Message(number);
		mailbox += std::string(60, 'x') + "\n";
		for (int line = 0; line < 80; line++)
			mailbox += "A body line of the kind mail is made of, to give the message bulk.\n";
	}
	WriteFile(directory / "box", mailbox);
	const fs::path box = fs::canonical(directory / "box");
	// The 51st file waits 8 s for its name: time enough, on a busy machine
	// too, for the reading to go as far as it will, and to look.
	FailingCalls slowName("", "linkat:8000:50:1");
	RunResult result;
	std::thread running([&] {
		result = RunParcelor({"-j", "4", "box", "out"}, directory.Path(), slowName.Options());
	});
	Clock::time_point start = Clock::now();
	while (slowName.Log().find("linkat slow") == std::string::npos
		&& Clock::now() - start < std::chrono::seconds(20))
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	pid_t process = RunningParcelor();
	long long offset = process > 0 ? ReadOffset(process, box) : -1;
	// Still within the wait: no file named after the 50 before it.
	int named = NamedFiles(directory / "out");
	running.join();
	ASSERT_GT(process, 0);
	ASSERT_GE(offset, 0);
	EXPECT_EQ(named, 50);
	// The files in flight, the queue and the reader's buffer, of 22 MB.
	EXPECT_LT(offset, 4 * 1024 * 1024);
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(NamedFiles(directory / "out"), kMessages);
}
