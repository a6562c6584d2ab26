// The shell word that a message suggests for a path the user typed: plain
// when it can be, else quoted, and in $'...' when its bytes must not reach
// the terminal raw. bash reads each word back as the bytes it stands for.

#include <gtest/gtest.h>

#include <string>

#include "tests/TestSupport.h"
#include "text/ShellWord.h"

namespace {

TEST(ShellWordTest, QuotesOnlyWhatNeedsItAndReadsBackAsTheSameBytes)
{
	struct {
		std::string text;
		std::string word;
	} const cases[] = {
		{"out", "out"},
		{"mail/2024-01_a.b,c%d+e:f=g@h", "mail/2024-01_a.b,c%d+e:f=g@h"},
		{"", "''"},
		{"my mail", "'my mail'"},
		{"a*b?[c]", "'a*b?[c]'"},
		{"$HOME", "'$HOME'"},
		{"~/out", "'~/out'"},
		{"-out", "-out"},
		{"it's", "'it'\\''s'"},
		{"say \"hi\"", "'say \"hi\"'"},
		{"back\\slash", "'back\\slash'"},
		{"Ren\xC3\xA9", "'Ren\xC3\xA9'"},
		{"line\nbreak", "$'line\\nbreak'"},
		{"tab\there", "$'tab\\there'"},
		{"esc\x1b[31m", "$'esc\\x1b[31m'"},
		{"del\x7f", "$'del\\x7f'"},
		{"latin1 \xE9", "$'latin1 \\xe9'"},
		{"c1 \xC2\x9B", "$'c1 \\xc2\\x9b'"},
		{"bidi \xE2\x80\xAE", "$'bidi \\xe2\\x80\\xae'"},
		{"it's\n\"q\"\\", "$'it\\'s\\n\\\"q\\\"\\\\'"},
	};
	std::string missing = MissingProgram({"bash"});
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.word);
		std::string word = ShellWord(testCase.text);
		EXPECT_EQ(word, testCase.word);
		if (!missing.empty())
			continue;
		TemporaryDirectory directory;
		RunResult result = RunProgram({"bash", "-c", "printf %s " + word}, directory.Path());
		EXPECT_EQ(result.exitCode, 0) << result.standardError;
		EXPECT_EQ(result.standardOutput, testCase.text);
	}
	if (!missing.empty())
		GTEST_SKIP() << missing << " is not installed: the words were not read back";
}

}  // namespace
