// Checks the manual pages doc/Parcelor.1 and doc/listattr.1: groff formats
// them without a single warning, and what they say about the command lines
// and the attributes agrees with what the built programs do.

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "listattr/CommandLine.h"
#include "tests/Fixtures.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kManPage = std::string(PARCELOR_SOURCE_DIR) + "/doc/Parcelor.1";
const std::string kListattrManPage = std::string(PARCELOR_SOURCE_DIR) + "/doc/listattr.1";


// The page as plain text, the way man shows it on a terminal, without bold
// or underline.
std::string
RenderedPage(const std::string& page = kManPage)
{
	RunResult result = RunProgram({"groff", "-man", "-Tascii", "-P-cbou", page}, ".");
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	return result.standardOutput;
}


std::vector<std::string>
Lines(const std::string& text)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);)
		lines.push_back(line);
	return lines;
}


std::string
Trimmed(const std::string& text)
{
	size_t start = text.find_first_not_of(' ');
	size_t end = text.find_last_not_of(' ');
	return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}


TEST(ManPageTest, FormatsWithoutWarningsOnEveryDevice)
{
	if (std::string missing = MissingProgram({"groff"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package groff-base)";
	for (const std::string& page : {kManPage, kListattrManPage}) {
		// The default device (PostScript) is what "groff -ww -man -z" checks;
		// utf8 and ascii are what man uses on a terminal.
		const std::vector<std::vector<std::string>> kCommands = {
			{"groff", "-ww", "-man", "-z", page},
			{"groff", "-ww", "-man", "-z", "-Tutf8", page},
			{"groff", "-ww", "-man", "-z", "-Tascii", page},
		};
		for (const std::vector<std::string>& command : kCommands) {
			SCOPED_TRACE(page + " " + command[command.size() - 2]);
			RunResult result = RunProgram(command, ".");
			EXPECT_EQ(result.exitCode, 0);
			EXPECT_EQ(result.standardError, "");
			EXPECT_EQ(result.standardOutput, "");
		}
	}
}


// The line after SYNOPSIS in a rendered page.
std::string
Synopsis(const std::string& page)
{
	std::vector<std::string> lines = Lines(RenderedPage(page));
	for (size_t i = 0; i + 1 < lines.size(); i++) {
		if (lines[i] == "SYNOPSIS")
			return Trimmed(lines[i + 1]);
	}
	return "";
}


TEST(ManPageTest, SynopsisIsTheUsageLine)
{
	if (std::string missing = MissingProgram({"groff"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package groff-base)";
	TemporaryDirectory directory;
	RunResult usage = RunParcelor({}, directory.Path());
	ASSERT_EQ(usage.exitCode, 2);
	std::string usageLine;
	for (const std::string& line : Lines(usage.standardOutput)) {
		if (line.rfind("Parcelor ", 0) == 0)
			usageLine = line;
	}
	ASSERT_NE(usageLine, "") << usage.standardOutput;

	EXPECT_EQ(Synopsis(kManPage), usageLine);
}


TEST(ManPageTest, ListattrSynopsisIsItsUsageLine)
{
	if (std::string missing = MissingProgram({"groff"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package groff-base)";
	TemporaryDirectory directory;
	RunResult help = RunListattr({"--help"}, directory.Path());
	ASSERT_EQ(help.exitCode, 0);
	EXPECT_EQ(help.standardOutput.rfind(std::string("Usage: ") + kListattrUsage + "\n", 0), 0u)
		<< help.standardOutput;
	EXPECT_EQ(Synopsis(kListattrManPage), kListattrUsage);
}


// A message with every header that gives an attribute, so that the file
// carries every attribute the program writes.
const std::string kMailbox
	= "From jane@example.com Fri Mar  8 09:41:07 2002\n"
	  "From: Jane Roe <jane@example.com>\n"
	  "To: john@example.com\n"
	  "Cc: ann@example.org\n"
	  "Reply-To: jane@home.example.org\n"
	  "Subject: Lunch\n"
	  "MIME-Version: 1.0\n"
	  "Priority: urgent\n"
	  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
	  "\n"
	  "Body.\n";


// "NAME (TYPE)" for every attribute of the file, from the extended
// attribute names user.haiku.NAME#TYPE; empty when the file system keeps
// none.
std::set<std::string>
WrittenAttributes(const std::string& path)
{
	std::set<std::string> attributes;
	ssize_t size = listxattr(path.c_str(), nullptr, 0);
	if (size <= 0)
		return attributes;
	std::string names(static_cast<size_t>(size), '\0');
	size = listxattr(path.c_str(), names.data(), names.size());
	if (size <= 0)
		return attributes;
	names.resize(static_cast<size_t>(size));
	const std::regex kExtendedName("user\\.haiku\\.(.+)#(....)");
	std::istringstream stream(names);
	for (std::string name; std::getline(stream, name, '\0');) {
		std::smatch match;
		EXPECT_TRUE(std::regex_match(name, match, kExtendedName)) << name;
		if (!match.empty())
			attributes.insert(match[1].str() + " (" + match[2].str() + ")");
	}
	return attributes;
}


TEST(ManPageTest, ListsExactlyTheAttributesTheProgramWrites)
{
	if (std::string missing = MissingProgram({"groff"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package groff-base)";
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", kMailbox);
	RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardError;
	std::set<std::string> written
		= WrittenAttributes(directory / "out/Jane Roe - Fri Mar  8 09:41:07 2002");
	if (written.empty())
		GTEST_SKIP() << "the temporary directory keeps no user extended attributes (set "
			"TMPDIR to a directory on ext4, for example)";

	std::set<std::string> documented;
	const std::regex kEntry(" +((BEOS|MAIL):[A-Za-z_]+ \\([A-Z]{4}\\))");
	for (const std::string& line : Lines(RenderedPage())) {
		std::smatch match;
		if (std::regex_match(line, match, kEntry))
			documented.insert(match[1].str());
	}
	EXPECT_EQ(documented, written);
}

// The index and state files the page says a mail store's walk passes over
// silently are the ones the program passes over: a tree of one file of
// each name (a pattern's "*" filled in), each holding a mailbox, makes no
// folder and counts nothing.
TEST(ManPageTest, NamesTheIndexFilesAStorePassesOver)
{
	if (std::string missing = MissingProgram({"groff"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package groff-base)";
	// The page's text with its lines joined and its justification undone.
	std::string page;
	for (const std::string& line : Lines(RenderedPage())) {
		for (char byte : Trimmed(line) + " ") {
			if (byte != ' ' || page.empty() || page.back() != ' ')
				page += byte;
		}
	}
	size_t start = page.find("Index and state files (");
	ASSERT_NE(start, std::string::npos);
	start += strlen("Index and state files (");
	size_t end = page.find(')', start);
	ASSERT_NE(end, std::string::npos);
	std::vector<std::string> names;
	std::stringstream list(page.substr(start, end - start));
	for (std::string name; std::getline(list, name, ',');) {
		name = Trimmed(name);
		size_t star = name.find('*');
		while (star != std::string::npos) {
			name.replace(star, 1, star == 0 ? "Inbox" : "-1");
			star = name.find('*');
		}
		names.push_back(name);
	}
	ASSERT_GE(names.size(), 8u) << page.substr(start, end - start);
	TemporaryDirectory directory;
	std::filesystem::create_directory(directory / "store");
	for (const std::string& name : names)
		WriteFile(directory / ("store/" + name), kMailbox);
	RunResult result = RunParcelor({"store", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(result.standardOutput, "Input file: \"store\", Output directory prefix: "
		"\"out/\".  Working\n  Did 0 messages in 0 folders.\n");
	EXPECT_TRUE(std::filesystem::is_empty(directory / "out"));
}


// A quote in the page, as groff sets it on one long line: the text between
// "before" and the next "after".
std::string
QuoteAfter(const std::string& page, const std::string& before, const std::string& after)
{
	size_t start = page.find(before);
	if (start == std::string::npos)
		return "";
	start += before.size();
	size_t end = page.find(after, start);
	return end == std::string::npos ? "" : page.substr(start, end - start);
}


std::string
Replaced(std::string text, const std::string& from, const std::string& to)
{
	size_t at = text.find(from);
	if (at != std::string::npos)
		text.replace(at, from.size(), to);
	return text;
}


TEST(ManPageTest, QuotesTheWordsOfTheOutputDirectoryLockAndOfUnreadableSavedFiles)
{
	if (std::string missing = MissingProgram({"groff"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package groff-base)";
	// Lines long enough for every paragraph: nothing is broken or hyphenated.
	RunResult rendered = RunProgram({"groff", "-man", "-Tascii", "-P-cbou", "-rLL=5000n",
		kManPage}, ".");
	ASSERT_EQ(rendered.exitCode, 0) << rendered.standardError;
	const std::string& page = rendered.standardOutput;
	size_t locking = page.find("\nLOCKING\n");
	ASSERT_NE(locking, std::string::npos);
	std::string lockQuote = QuoteAfter(page.substr(locking), "it stops with \"",
		"\" and exit status 1");
	std::string warningQuote = QuoteAfter(page, "named on standard error, \"", "\", the first");
	ASSERT_NE(lockQuote, "");
	ASSERT_NE(warningQuote, "");

	TemporaryDirectory directory;
	fs::permissions(directory.Path(), fs::perms::owner_all | fs::perms::group_read
		| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
	WriteFile(directory / "in.mbox", kMailbox);
	ASSERT_EQ(RunParcelor({"-q", "in.mbox", "out"}, directory.Path()).exitCode, 0);

	// An --update run meets the directory locked by another.
	int held = open((directory / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(held, 0);
	ASSERT_EQ(flock(held, LOCK_EX), 0);
	RunResult locked = RunParcelor({"-u", "--lock-wait=0", "in.mbox", "out"},
		directory.Path());
	close(held);
	EXPECT_EQ(locked.exitCode, 1);
	EXPECT_EQ(locked.standardError, "Error Message:\n"
		+ Replaced(Replaced(lockQuote, "\"DIR\"", "\"out/\""), " N ", " 0 ")
		+ ", error code $8000700B/-2147454965 (Resource temporarily unavailable) has "
		"occured.\n");

	// And a saved file it cannot read (a file of mode 000, for another user).
	const std::string saved = "out/Jane Roe - Fri Mar  8 09:41:07 2002";
	fs::permissions(directory / "out", fs::perms::all);
	fs::permissions(directory / saved, fs::perms::none);
	RunOptions unprivileged;
	unprivileged.unprivileged = true;
	RunResult unreadable = RunParcelor({"-u", "-q", "in.mbox", "out"}, directory.Path(),
		unprivileged);
	EXPECT_EQ(unreadable.exitCode, 0);
	EXPECT_EQ(unreadable.standardError, Replaced(warningQuote, "FILE", saved) + "\n");
}

}  // namespace
