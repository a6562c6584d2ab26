// Kills runs over a mailbox of large messages with SIGKILL at random moments.
// Whatever a killed run leaves must be complete: every file in the output
// directory equals the file of that name that an unbroken run makes (bytes,
// every attribute, modification time), and the directory holds nothing else.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Messages of 1 to 3 MB of base64-like lines, each with a name of its own.
std::string
LargeMessages(int count)
{
	std::mt19937 random(20261222);
	static const char kLetters[]
		= "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string mailbox;
	for (int index = 0; index < count; index++) {
		char date[64];
		snprintf(date, sizeof(date), "Sat, %d Mar 2002 10:00:00 +0000", 1 + index);
		mailbox += "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: Sender "
			+ std::to_string(index) + " <s@example.com>\nSubject: Part " + std::to_string(index)
			+ "\nDate: " + date + "\n\n";
		size_t lines = 13000 + random() % 26000;  // 77 bytes each
		std::string line(76, 'A');
		for (size_t number = 0; number < lines; number++) {
			for (char& byte : line)
				byte = kLetters[random() % 64];
			mailbox += line + "\n";
		}
	}
	return mailbox;
}

}  // namespace


TEST(KillTest, AKilledRunLeavesOnlyCompleteFiles)
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", LargeMessages(20));

	auto start = std::chrono::steady_clock::now();
	RunResult complete = RunParcelor({"in.mbox", "complete"}, directory.Path());
	auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
		std::chrono::steady_clock::now() - start).count();
	ASSERT_EQ(complete.exitCode, 0) << complete.standardError;
	std::map<std::string, std::string> reference = OutputSnapshot(directory / "complete");
	ASSERT_EQ(reference.size(), 20u);

	std::mt19937 random(7);
	int partial = 0;
	for (int run = 0; run < 24; run++) {
		std::string out = "killed-" + std::to_string(run);
		RunOptions options;
		options.killAfterMicroseconds = static_cast<long long>(random()
			% static_cast<unsigned long long>(duration + 1));
		// Half the runs with one writer, which goes through the same steps.
		std::vector<std::string> arguments{"in.mbox", out};
		if (run % 2 == 1)
			arguments.insert(arguments.begin(), {"-j", "1"});
		RunResult killed = RunParcelor(arguments, directory.Path(), options);
		SCOPED_TRACE("run " + std::to_string(run) + ", killed after "
			+ std::to_string(options.killAfterMicroseconds) + " us, exit " + std::to_string(
			killed.exitCode));
		if (!fs::is_directory(directory / out))
			continue;
		std::map<std::string, std::string> left = OutputSnapshot(directory / out);
		partial += killed.exitCode != 0 && !left.empty() && left.size() < reference.size();
		for (const auto& [name, content] : left) {
			auto found = reference.find(name);
			if (found == reference.end())
				ADD_FAILURE() << "\"" << name << "\" is no file of the complete run";
			else
				EXPECT_TRUE(found->second == content) << "\"" << name << "\" is incomplete";
		}
		fs::remove_all(directory / out);
	}
	// Some runs must have been stopped halfway for the test to mean anything.
	EXPECT_GT(partial, 0);
}
