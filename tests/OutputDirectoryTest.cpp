// The output directory: unnamed files that get their names only when whole,
// each way of naming them (forced through PARCELOR_TEST_LINK_METHOD), the
// name search, the read-only "already saved" check and the attribute dump.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "store/OutputDirectory.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;


// Candidates "NAME", "NAME - 1", "NAME - 2", ...
NameSearch
Numbered(const std::string& name)
{
	NameSearch search;
	search.candidate = [name](int attempt) {
		return BString((attempt == 1 ? name : name + " - " + std::to_string(attempt - 1)).c_str());
	};
	return search;
}

std::string
Attribute(const std::string& path, const char* name, type_code type)
{
	std::vector<StoredAttribute> attributes;
	if (ReadAttributes(path.c_str(), attributes) != B_OK)
		return "<unreadable>";
	for (const StoredAttribute& attribute : attributes) {
		if (attribute.name == name && attribute.type == type)
			return std::string(attribute.value.String(),
				static_cast<size_t>(attribute.value.Length()));
	}
	return "<missing>";
}

// Makes one file the way the directory makes them now, with a subject
// attribute and a modification time, and names it.
status_t
SaveFile(OutputDirectory& directory, const std::string& text, const std::string& subject,
	const NameSearch& search, NameOutcome& outcome)
{
	OutputFile file;
	status_t status = directory.MakesUnnamedFiles() ? directory.CreateUnnamed(file)
		: directory.CreateNamed(file, search, outcome);
	if (status != B_OK || outcome.alreadySaved)
		return status;
	EXPECT_EQ(file.Write(text.data(), text.size()), B_OK);
	EXPECT_EQ(file.WriteAttr("MAIL:subject", B_STRING_TYPE, subject.c_str(),
		subject.size() + 1), B_OK);
	EXPECT_EQ(file.SetModificationTime(1015580467), B_OK);
	return directory.Name(file, search, outcome);
}

class OutputDirectoryTest : public testing::Test {
protected:
	std::string Out() const { return fDirectory / "out"; }
	void SetUp() override { fs::create_directory(Out()); }

	TemporaryDirectory fDirectory;
};

}  // namespace


TEST_F(OutputDirectoryTest, EachNamingMethodGivesCompleteFilesInOrder)
{
	struct MethodCase {
		const char* forced;
		NamingMethod before;  // after Open
		NamingMethod after;  // after the first file is named
	} const cases[] = {
		{"", NamingMethod::kLinkEmptyPath, NamingMethod::kLinkEmptyPath},
		{"empty-path", NamingMethod::kLinkEmptyPath, NamingMethod::kLinkEmptyPath},
		{"proc", NamingMethod::kLinkEmptyPath, NamingMethod::kLinkProcPath},
		{"no-proc", NamingMethod::kLinkEmptyPath, NamingMethod::kExclusiveCreate},
		{"exclusive", NamingMethod::kExclusiveCreate, NamingMethod::kExclusiveCreate},
	};
	for (const MethodCase& testCase : cases) {
		SCOPED_TRACE(std::string("forced: ") + testCase.forced);
		TemporaryDirectory work;
		std::string out = work / "out";
		fs::create_directory(out);
		WriteFile(out + "/Jane", "taken");
		fs::create_symlink("nowhere", out + "/Jane - 1");
		Tree before = TreeChecksums(out);

		ForcedMethod forced(testCase.forced);
		OutputDirectory directory;
		ASSERT_EQ(directory.Open(BString((out + "/").c_str())), B_OK);
		EXPECT_EQ(directory.Method(), testCase.before);
		const char* const texts[] = {"first\r\n", "second\r\n", "third\r\n"};
		for (const char* text : texts) {
			NameOutcome outcome;
			ASSERT_EQ(SaveFile(directory, text, text, Numbered("Jane"), outcome), B_OK);
			EXPECT_EQ(directory.Method(), testCase.after);
			EXPECT_FALSE(outcome.alreadySaved);
		}

		EXPECT_EQ(ReadTree(out), (Tree{{"Jane", "taken"}, {"Jane - 1", "-> nowhere"},
			{"Jane - 2", "first\r\n"}, {"Jane - 3", "second\r\n"}, {"Jane - 4", "third\r\n"}}));
		for (int number = 2; number <= 4; number++) {
			std::string path = out + "/Jane - " + std::to_string(number);
			EXPECT_EQ(Attribute(path, "MAIL:subject", B_STRING_TYPE),
				std::string(texts[number - 2]) + '\0');
			struct stat info;
			ASSERT_EQ(stat(path.c_str(), &info), 0);
			EXPECT_EQ(info.st_mtim.tv_sec, 1015580467);
		}
		ExpectUnchanged(before, TreeChecksums(out));
	}
}


TEST_F(OutputDirectoryTest, AnUnnamedFileLeavesNothingBehind)
{
	OutputDirectory directory;
	ASSERT_EQ(directory.Open(BString((Out() + "/").c_str())), B_OK);
	ASSERT_TRUE(directory.MakesUnnamedFiles());
	{
		OutputFile file;
		ASSERT_EQ(directory.CreateUnnamed(file), B_OK);
		EXPECT_EQ(file.Write("text", 4), B_OK);
		EXPECT_EQ(file.Size(), 4);
		EXPECT_FALSE(file.IsNamed());
		EXPECT_EQ(ReadTree(Out()), Tree());
	}
	EXPECT_EQ(ReadTree(Out()), Tree());
}


TEST_F(OutputDirectoryTest, TakenNamesArePassedOverAndAFailingNameEndsTheSearch)
{
	for (int attempt = 1; attempt <= 99; attempt++)
		WriteFile(Out() + "/" + Numbered("Jane").candidate(attempt).String(), "taken");
	Tree before = TreeChecksums(Out());
	for (const char* forced : {"", "exclusive", "no-proc"}) {
		SCOPED_TRACE(std::string("forced: ") + forced);
		ForcedMethod method(forced);
		OutputDirectory directory;
		ASSERT_EQ(directory.Open(BString((Out() + "/").c_str())), B_OK);

		// The search has no last attempt: past " - 98" come " - 99", ...
		NameOutcome outcome;
		EXPECT_EQ(SaveFile(directory, "text", "s", Numbered("Jane"), outcome), B_OK);
		EXPECT_EQ(outcome.name, "Jane - 99");
		EXPECT_EQ(outcome.attempt, 100);
		EXPECT_EQ(SaveFile(directory, "text", "s", Numbered("Jane"), outcome), B_OK);
		EXPECT_EQ(outcome.name, "Jane - 100");
		EXPECT_EQ(outcome.attempt, 101);
		EXPECT_EQ(ReadFile(Out() + "/Jane - 100"), "text");
		fs::remove(Out() + "/Jane - 99");
		fs::remove(Out() + "/Jane - 100");

		// A name the file system refuses ends the search at once.
		std::string tooLong(300, 'x');
		EXPECT_EQ(SaveFile(directory, "text", "s", Numbered(tooLong), outcome),
			StatusFromErrno(ENAMETOOLONG));
		EXPECT_EQ(outcome.name, tooLong.c_str());
		EXPECT_EQ(outcome.attempt, 1);
		ExpectUnchanged(before, TreeChecksums(Out()));
		EXPECT_EQ(ReadTree(Out()).size(), before.size());
	}
}


// The directory remembers where the search of each name goes on, so n files
// of one name cost O(n) attempts in all, not n * n / 2; a file that appears
// at a later number is still passed over, and a search that checks for a
// saved copy goes on there too.
TEST_F(OutputDirectoryTest, NameSearchesGoOnWhereTheLastOneOfTheNameEnded)
{
	for (const char* forced : {"", "exclusive", "no-proc"}) {
		SCOPED_TRACE(std::string("forced: ") + forced);
		fs::remove_all(Out());
		fs::create_directory(Out());
		WriteFile(Out() + "/Jane - 120", "earlier");
		ForcedMethod method(forced);
		OutputDirectory directory;
		ASSERT_EQ(directory.Open(BString((Out() + "/").c_str())), B_OK);

		int candidates = 0;
		NameSearch search = Numbered("Jane");
		NameSearch counted;
		counted.candidate = [&](int attempt) {
			candidates++;
			return search.candidate(attempt);
		};
		const int count = 150;
		for (int index = 0; index < count; index++) {
			NameOutcome outcome;
			ASSERT_EQ(SaveFile(directory, "text", "s", counted, outcome), B_OK);
			int number = index < 120 ? index : index + 1;
			EXPECT_EQ(std::string(outcome.name.String()), number == 0 ? std::string("Jane")
				: "Jane - " + std::to_string(number));
			EXPECT_EQ(outcome.attempt, number + 1);
		}
		EXPECT_EQ(ReadFile(Out() + "/Jane - 120"), "earlier");
		EXPECT_EQ(ReadFile(Out() + "/Jane - 150"), "text");
		// Each search makes one candidate to find where it starts, and
		// tries one or two; the second file of the name tries two, the file
		// after "Jane - 120" too.
		EXPECT_LE(candidates, 3 * count);

		// A search that asks alreadySaved starts there too, and is asked
		// only about the taken candidates it meets.
		WriteFile(Out() + "/Jane - 151", "later");
		NameSearch checked = Numbered("Jane");
		std::vector<std::string> checks;
		checked.alreadySaved = [&checks](const char* name) {
			checks.push_back(name);
			return false;
		};
		NameOutcome outcome;
		ASSERT_EQ(SaveFile(directory, "text", "s", checked, outcome), B_OK);
		EXPECT_EQ(outcome.name, "Jane - 152");
		EXPECT_EQ(checks, std::vector<std::string>{"Jane - 151"});
	}
}


TEST_F(OutputDirectoryTest, OpenReportsAPathThatIsNoDirectory)
{
	WriteFile(fDirectory / "plain", "plain");
	struct OpenCase {
		std::string prefix;
		status_t status;
	} const cases[] = {
		{fDirectory / "plain/", StatusFromErrno(ENOTDIR)},
		{fDirectory / "missing/", StatusFromErrno(ENOENT)},
		{Out() + "/", B_OK},
	};
	for (const OpenCase& testCase : cases) {
		SCOPED_TRACE(testCase.prefix);
		OutputDirectory directory;
		EXPECT_EQ(directory.Open(BString(testCase.prefix.c_str())), testCase.status);
	}
	// The current directory, for an empty prefix.
	std::string current = fs::current_path().string();
	ASSERT_EQ(chdir(Out().c_str()), 0);
	{
		OutputDirectory directory;
		ASSERT_EQ(directory.Open(BString("")), B_OK);
		NameOutcome outcome;
		EXPECT_EQ(SaveFile(directory, "here", "s", Numbered("Here"), outcome), B_OK);
		EXPECT_EQ(directory.Sync(), B_OK);
	}
	ASSERT_EQ(chdir(current.c_str()), 0);
	EXPECT_EQ(ReadTree(Out()), (Tree{{"Here", "here"}}));
}


TEST_F(OutputDirectoryTest, AlreadySavedMeansAnEarlierRegularFileWithTheSameBytes)
{
	const std::string text = "From x\r\nbody\r\n";
	WriteFile(Out() + "/same", text);
	WriteFile(Out() + "/other", "From y\r\nbody\r\n");
	WriteFile(Out() + "/longer", text + "more");
	fs::create_symlink("same", Out() + "/link");
	ASSERT_EQ(mkfifo((Out() + "/fifo").c_str(), 0600), 0);
	fs::create_directory(Out() + "/folder");

	OutputDirectory directory;
	ASSERT_EQ(directory.Open(BString((Out() + "/").c_str())), B_OK);
	directory.RememberNamedFiles();
	OutputFile file;
	ASSERT_EQ(directory.CreateUnnamed(file), B_OK);
	ASSERT_EQ(file.Write(text.data(), text.size()), B_OK);

	struct CheckCase {
		const char* name;
		bool same;
	} const cases[] = {
		{"same", true}, {"other", false}, {"longer", false}, {"link", false},
		{"fifo", false}, {"folder", false}, {"missing", false},
	};
	for (const CheckCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(directory.HoldsSameBytes(testCase.name, file), testCase.same);
		EXPECT_EQ(directory.HoldsSameBytes(testCase.name, text.data(),
			static_cast<int64_t>(text.size())), testCase.same);
	}

	// A search that asks stops at the file that holds the same bytes ...
	NameSearch search = Numbered("same");
	search.alreadySaved = [&](const char* name) { return directory.HoldsSameBytes(name, file); };
	NameOutcome outcome;
	ASSERT_EQ(directory.Name(file, search, outcome), B_OK);
	EXPECT_TRUE(outcome.alreadySaved);
	EXPECT_EQ(outcome.name, "same");
	EXPECT_FALSE(file.IsNamed());

	// ... but a file this run named never counts as saved before.
	NameSearch fresh = Numbered("fresh");
	fresh.alreadySaved = search.alreadySaved;
	ASSERT_EQ(directory.Name(file, fresh, outcome), B_OK);
	EXPECT_FALSE(outcome.alreadySaved);
	OutputFile twin;
	ASSERT_EQ(directory.CreateUnnamed(twin), B_OK);
	ASSERT_EQ(twin.Write(text.data(), text.size()), B_OK);
	EXPECT_FALSE(directory.HoldsSameBytes("fresh", twin));
	fresh.alreadySaved = [&](const char* name) { return directory.HoldsSameBytes(name, twin); };
	ASSERT_EQ(directory.Name(twin, fresh, outcome), B_OK);
	EXPECT_FALSE(outcome.alreadySaved);
	EXPECT_EQ(outcome.name, "fresh - 1");
	EXPECT_EQ(ReadFile(Out() + "/fresh - 1"), text);
}


// A ramfs has unnamed files but no user extended attributes.
TEST_F(OutputDirectoryTest, WithoutUserAttributesTheDumpListsFilesInTheOrderTheyAreNamed)
{
	RamFileSystem ram(fDirectory / "ram");
	if (!ram.Mounted())
		GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";
	OutputDirectory directory;
	ASSERT_EQ(directory.Open(BString((fDirectory / "ram/").c_str())), B_OK);
	OutputFile first;
	OutputFile second;
	ASSERT_EQ(directory.CreateUnnamed(first), B_OK);
	ASSERT_EQ(directory.CreateUnnamed(second), B_OK);
	// The second file's attributes are written first, as a writer thread
	// may; the dump still follows the names.
	EXPECT_EQ(second.WriteAttr("MAIL:subject", B_STRING_TYPE, "B", 2), B_OK);
	EXPECT_EQ(first.WriteAttr("MAIL:subject", B_STRING_TYPE, "A", 2), B_OK);
	EXPECT_EQ(first.HeldAttributes().size(), 1u);
	NameOutcome outcome;
	ASSERT_EQ(directory.Name(first, Numbered("A"), outcome), B_OK);
	directory.KeepHeldAttributes(first);
	ASSERT_EQ(directory.Name(second, Numbered("B"), outcome), B_OK);
	directory.KeepHeldAttributes(second);
	EXPECT_EQ(ReadFile(fDirectory / ("ram/" + std::string(kAttributeDumpName))),
		"# file: A\nuser.haiku.MAIL:subject#CSTR=0x4100\n\n"
		"# file: B\nuser.haiku.MAIL:subject#CSTR=0x4200\n");
}
