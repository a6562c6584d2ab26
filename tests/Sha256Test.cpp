// The SHA-256 digest, computed both ways: with the processor's SHA
// instructions and with the portable code. Each way is checked against the
// examples of FIPS 180-4 and against Python's hashlib over random inputs of
// every length up to a few blocks and some long ones, fed in pieces that end
// inside a block, at its end and across several.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "text/Ascii.h"
#include "text/Sha256.h"

namespace {

std::string
Hex(const Sha256::Digest& digest)
{
	std::string text;
	for (uint8_t byte : digest) {
		text += kHexDigits[byte >> 4];
		text += kHexDigits[byte & 15];
	}
	return text;
}


// The digest of text fed in pieces whose sizes go round pieces, from the
// one at first on.
std::string
DigestOf(const std::string& text, const std::vector<size_t>& pieces, size_t first = 0)
{
	Sha256 digest;
	size_t next = first % pieces.size();
	for (size_t at = 0; at < text.size(); next = (next + 1) % pieces.size()) {
		size_t size = std::min(pieces[next], text.size() - at);
		digest.Add(text.data() + at, size);
		at += size;
	}
	return Hex(digest.Finish());
}


enum class Way { kPortableCode, kProcessorInstructions };


const char*
WayName(Way way)
{
	return way == Way::kPortableCode ? "PortableCode" : "ProcessorInstructions";
}


// The way as GoogleTest and CTest show it beside the test's name.
void
PrintTo(Way way, std::ostream* stream)
{
	*stream << WayName(way);
}


// Each test runs once each way; the way of the processor is skipped on a
// processor without the SHA instructions.
class Sha256Test : public testing::TestWithParam<Way> {
protected:
	void SetUp() override
	{
		if (GetParam() == Way::kProcessorInstructions && !Sha256HasProcessorInstructions())
			GTEST_SKIP() << "this processor has no SHA instructions";
		Sha256UsePortableCode(GetParam() == Way::kPortableCode);
	}

	void TearDown() override { Sha256UsePortableCode(false); }
};


std::string
TestName(const testing::TestParamInfo<Way>& info)
{
	return WayName(info.param);
}

}  // namespace


INSTANTIATE_TEST_SUITE_P(, Sha256Test,
	testing::Values(Way::kPortableCode, Way::kProcessorInstructions), TestName);


TEST_P(Sha256Test, TheExamplesOfTheStandard)
{
	struct DigestCase {
		std::string text;
		const char* digest;
	} const cases[] = {
		{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
		{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
			"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
		{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
		 "lmnopqrsmnopqrstnopqrstu",
			"cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
		{std::string(1000000, 'a'),
			"cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
	};
	for (const DigestCase& testCase : cases) {
		SCOPED_TRACE(testCase.text.substr(0, 20));
		// Pieces that end inside a block, at its end, and across several.
		for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 1000000u}) {
			SCOPED_TRACE(step);
			EXPECT_EQ(DigestOf(testCase.text, {step}), testCase.digest);
		}
	}
}


// Random bytes of every length from 0 to 300 and some long inputs, fed whole,
// a byte at a time and in pieces of mixed sizes, have the digests that
// Python's hashlib computes for them here.
TEST_P(Sha256Test, RandomInputsHaveTheDigestsOfHashlib)
{
	if (std::string missing = MissingProgram({"python3"}); !missing.empty())
		GTEST_SKIP() << "python3 is not installed (Debian package python3)";
	std::vector<size_t> lengths;
	for (size_t length = 0; length <= 300; length++)
		lengths.push_back(length);
	for (size_t length : {1023u, 4096u, 65536u + 17u, 1000003u})
		lengths.push_back(length);
	std::mt19937 generator(20240601);
	std::vector<std::string> inputs;
	std::string all;
	std::string lengthList;
	for (size_t length : lengths) {
		std::string input(length, '\0');
		for (char& byte : input)
			byte = static_cast<char>(generator());
		all += input;
		lengthList += std::to_string(length) + "\n";
		inputs.push_back(std::move(input));
	}
	TemporaryDirectory directory;
	WriteFile(directory / "inputs", all);
	WriteFile(directory / "lengths", lengthList);
	const std::string kScript =
		"import hashlib, sys\n"
		"data = open(sys.argv[1], 'rb').read()\n"
		"at = 0\n"
		"for length in open(sys.argv[2]).read().split():\n"
		"    print(hashlib.sha256(data[at:at + int(length)]).hexdigest())\n"
		"    at += int(length)\n";
	WriteFile(directory / "digests.py", kScript);
	RunResult result
		= RunProgram({"python3", "digests.py", "inputs", "lengths"}, directory.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardError;
	std::istringstream digests(result.standardOutput);
	const std::vector<size_t> kMixedPieces = {1, 63, 2, 64, 65, 130, 7, 200, 4096, 3, 128};
	for (size_t index = 0; index < inputs.size(); index++) {
		const std::string& input = inputs[index];
		SCOPED_TRACE("length " + std::to_string(input.size()));
		std::string expected;
		ASSERT_TRUE(std::getline(digests, expected));
		EXPECT_EQ(DigestOf(input, {std::max<size_t>(input.size(), 1)}), expected);
		// The pieces start at another place of the round for each input.
		EXPECT_EQ(DigestOf(input, kMixedPieces, index), expected);
		if (input.size() <= 300) {
			EXPECT_EQ(DigestOf(input, {1}), expected);
		}
	}
	std::string extra;
	EXPECT_FALSE(std::getline(digests, extra));
}
