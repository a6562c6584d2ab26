// The bash completion of both programs, run in bash as bash-completion runs
// it: it offers exactly the options that --help lists, the attribute names
// after listattr -a, a file for the mailbox and a directory for the output
// directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kCompletionDirectory = std::string(PARCELOR_SOURCE_DIR) + "/completion/";


// The options in the option lines of a --help text: the words that start
// with "-" at the front of a line, such as "-j, --jobs N" or
// "--attribute=NAME".
std::set<std::string>
HelpOptions(const std::string& help)
{
	std::set<std::string> options;
	std::istringstream lines(help);
	for (std::string line; std::getline(lines, line);) {
		std::istringstream words(line);
		std::string word;
		if (line.rfind("  ", 0) != 0)
			continue;
		while (words >> word && word[0] == '-') {
			word = word.substr(0, word.find_first_of(",="));
			options.insert(word);
		}
	}
	return options;
}


// What the completion function of script offers for the command line
// words, the last being the one completed, in directory.
std::set<std::string>
Completions(const std::string& script, const std::string& function,
	const std::vector<std::string>& words, const std::string& directory)
{
	// bash splits the words at ':' too, as COMP_WORDBREAKS says, but the
	// line holds them as typed.
	std::string line;
	for (size_t i = 0; i < words.size(); i++) {
		bool joined = i == 0 || words[i] == ":" || words[i - 1] == ":";
		line += (joined ? "" : " ") + words[i];
	}
	std::string code = "source \"$1\"; COMP_LINE=\"$2\"; COMP_POINT=${#COMP_LINE}; "
		"shift 3; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); " + function
		+ "; printf '%s\\n' \"${COMPREPLY[@]}\"";
	std::vector<std::string> command = {"bash", "-c", code, "bash",
		kCompletionDirectory + script, line, "-"};
	command.insert(command.end(), words.begin(), words.end());
	RunResult result = RunProgram(command, directory);
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(result.standardError, "");
	std::set<std::string> offered;
	std::istringstream lines(result.standardOutput);
	for (std::string offer; std::getline(lines, offer);) {
		if (!offer.empty())
			offered.insert(offer);
	}
	return offered;
}

using Offers = std::set<std::string>;


TEST(CompletionTest, OffersTheOptionsOfHelp)
{
	TemporaryDirectory directory;
	RunResult parcelorHelp = RunParcelor({"--help"}, directory.Path());
	RunResult listattrHelp = RunListattr({"--help"}, directory.Path());
	Offers parcelorOptions = HelpOptions(parcelorHelp.standardOutput);
	Offers listattrOptions = HelpOptions(listattrHelp.standardOutput);
	EXPECT_TRUE(parcelorOptions.count("--jobs") == 1 && parcelorOptions.count("-q") == 1);
	EXPECT_TRUE(listattrOptions.count("--attribute") == 1 && listattrOptions.count("-l") == 1);
	EXPECT_EQ(Completions("Parcelor.bash", "_parcelor", {"Parcelor", "-"}, directory.Path()),
		parcelorOptions);
	EXPECT_EQ(Completions("Parcelor.bash", "_parcelor", {"parcelor", "box", "-"},
		directory.Path()), parcelorOptions);
	EXPECT_EQ(Completions("listattr.bash", "_listattr", {"listattr", "-"}, directory.Path()),
		listattrOptions);
}


TEST(CompletionTest, OffersValuesFilesAndDirectories)
{
	TemporaryDirectory directory;
	WriteFile(directory / "box.mbox", "");
	WriteFile(directory / "bin.txt", "");
	fs::create_directory(directory / "backup");
	struct {
		const char* script;
		const char* function;
		std::vector<std::string> words;
		Offers offers;
	} const cases[] = {
		{"Parcelor.bash", "_parcelor", {"Parcelor", "--up"}, {"--update"}},
		{"Parcelor.bash", "_parcelor", {"Parcelor", "--jobs", ""}, {"1", "2", "4", "8", "16"}},
		{"Parcelor.bash", "_parcelor", {"Parcelor", "-q", "b"}, {"box.mbox", "bin.txt", "backup"}},
		{"Parcelor.bash", "_parcelor", {"Parcelor", "-j", "2", "box.mbox", "b"}, {"backup"}},
		{"Parcelor.bash", "_parcelor", {"Parcelor", "--lock-wait", "5", "b"},
			{"box.mbox", "bin.txt", "backup"}},
		{"Parcelor.bash", "_parcelor", {"Parcelor", "--", "-"}, {}},
		{"listattr.bash", "_listattr", {"listattr", "--js"}, {"--json"}},
		{"listattr.bash", "_listattr", {"listattr", "-l", "b"}, {"box.mbox", "bin.txt", "backup"}},
		{"listattr.bash", "_listattr", {"listattr", "-a", "BE"}, {"BEOS:TYPE"}},
		// bash gave "MAIL", ":" and "fr" as three words, and replaces "fr".
		{"listattr.bash", "_listattr", {"listattr", "--attribute", "MAIL", ":", "fr"}, {"from"}},
		{"listattr.bash", "_listattr", {"listattr", "-a", "MAIL", ":", "c"},
			{"cc", "content_length"}},
	};
	for (const auto& testCase : cases) {
		std::string trace;
		for (const std::string& word : testCase.words)
			trace += "[" + word + "] ";
		SCOPED_TRACE(trace);
		EXPECT_EQ(Completions(testCase.script, testCase.function, testCase.words,
			directory.Path()), testCase.offers);
	}
}

}  // namespace
