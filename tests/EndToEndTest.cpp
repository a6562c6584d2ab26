// Runs the built binary on small mailboxes in a temporary directory and
// compares everything a user can see: the output tree, standard output,
// standard error and the exit code.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "kits/Attributes.h"
#include "tests/Fixtures.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// The text has no line end, so the first dot or note follows directly on "Working". Tests build
// their expected output by appending to it, which works for the arguments "in.mbox" and "out" and
// a run without -q.
const std::string kWorking = "Input file: \"in.mbox\", Output directory prefix: \"out/\".  Working";

// File names and contents expected for kMailbox, so the two must change together. Every line end
// is CR LF in the saved file, the separator line stays as the first line, and bytes such as the
// tab after "Bye" or the raw \xe9 are kept. "From here on we walked." stays in the first body
// because it is no separator. The third message has the sender and date of the first and so gets "
// - 1".
const Tree kMailboxTree = {
	{"Jane Roe - Fri Mar  8 09:41:07 2002",
		WithCrLf("From jane@example.com Fri Mar  8 09:41:07 2002\n"
				 "From: Jane Roe <jane@example.com>\n"
				 "To: john@example.com\n"
				 "Subject: Lunch\n"
				 "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
				 "\n"
				 "From here on we walked.\n"
				 "Bye\t\n")},
	{"Doe, John - Sat Mar  9 10:00:00 2002",
		WithCrLf("From john@example.com Sat Mar  9 10:00:00 2002\n"
				 "From: \"Doe, John\" <john@example.com>\n"
				 "Subject: Re: Lunch\n"
				 "Date: Sat, 09 Mar 2002 10:00:00 +0000\n"
				 "X-Mailer no colon\n"
				 "\n"
				 "Trailing space stays \n"
				 "Accent stays \xe9\n"
				 ">From someone Fri Mar  8 09:41:07 2002\n")},
	{"Jane Roe - Fri Mar  8 09:41:07 2002 - 1",
		WithCrLf("From jane@example.com Fri Mar  8 09:41:07 2002\n"
				 "From: Jane Roe <jane@example.com>\n"
				 "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
				 "Subject: Same sender, same date\n"
				 "\n"
				 "Second message with the same name.\n")},
	{"News Reader - Sun Mar 10 12:00:00 2002",
		WithCrLf("Article 12 of comp.sys.misc:\n"
				 "From: news@example.com (News Reader)\n"
				 "Subject: Saved article\n"
				 "Date: Sun, 10 Mar 2002 12:00:00 GMT\n"
				 "\n"
				 "Article text.\n")},
};

// The notes about a message come before its dot. A note ends its line and a dot does not, so the
// next note starts right behind the dot of the message before. The four dots here match the count
// at the end: one alarm, one odd line, one numbered name, one article alarm.
const std::string kMailboxOutput = kWorking
	+ "False alarm, not a valid day of the week in \"From here on we walked.\".\n"
	  "."
	  "Odd, line with no colon in the header section: \"X-Mailer no colon\".\n"
	  "."
	  "Had to increment output name \"out/Jane Roe - Fri Mar  8 09:41:07 2002 - 1\" "
	  "to avoid similarly named files.\n"
	  "."
	  "False alarm, not a valid article number in \"Article text.\".\n"
	  "."
	  "  Did 4 messages.\n";

// The name kOneMessage is saved under in UTC. The first message of kMailbox has it too, so a
// mailbox that joins both fixtures gets numbered names.
const std::string kOneMessageName = "Jane Roe - Fri Mar  8 09:41:07 2002";

// Gives the whole of standard error for a failed run. Tests compare it with EXPECT_EQ, so a stray
// warning before or after the report makes them fail.
std::string
ErrorReport(const std::string& message)
{
	return "Error Message:\n" + message + "\n";
}

// GoogleTest makes a new fixture object for each test, so no test sees the directory of another.
// Within one test the directory is shared by all calls of Run: what an earlier call saved is still
// there and would make a later one number its names. Tests that save the same name in a loop
// therefore make a TemporaryDirectory per case or remove "out" first.
class EndToEndTest : public testing::Test {
protected:
	// Writes in.mbox anew on each call but leaves "out" as it is. The program runs inside
	// fDirectory, so relative names in the arguments, and in the messages the tests expect, are
	// relative to it.
	RunResult Run(const std::string& mailbox, const std::vector<std::string>& arguments
		= {"in.mbox", "out"}, const RunOptions& options = {})
	{
		WriteFile(fDirectory / "in.mbox", mailbox);
		return RunParcelor(arguments, fDirectory.Path(), options);
	}

	Tree Output(const std::string& name = "out") { return ReadTree(fDirectory / name); }

	TemporaryDirectory fDirectory;
};

}  // namespace


TEST_F(EndToEndTest, ConvertsAMailboxIntoOneFilePerMessage)
{
	RunResult result = Run(kMailbox);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardOutput, kMailboxOutput);
	EXPECT_EQ(result.standardError, "");
	EXPECT_EQ(Output(), kMailboxTree);
}


// Ties the sample shipped with the sources to its expected result: a change to the sample's
// senders, dates or separators must be followed here.
TEST_F(EndToEndTest, ConvertsTheShippedSample)
{
	std::string sample = ReadFile(std::string(PARCELOR_SOURCE_DIR) + "/examples/sample.mbox");
	RunResult result = Run(sample);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");
	// Read the dots by message: one for the first, then the alarm raised by the second, two dots
	// for the second and third, the numbered name of the fourth, and five dots for the fourth to
	// eighth, which makes 1 + 2 + 5 = 8.
	EXPECT_EQ(result.standardOutput, kWorking + ".False alarm, not a valid day of the week "
		"in \"From what I hear the new place on the corner is good. The line above\".\n"
		"..Had to increment output name \"out/Jane Roe - Fri Mar  8 09:41:07 2002 - 1\" to "
		"avoid similarly named files.\n.....  Did 8 messages.\n");
	std::vector<std::string> names;
	for (const auto& [name, content] : Output())
		names.push_back(name);
	// The names come from a std::map, so they are in byte order and not in mailbox order; "robot"
	// follows "Ren" because lower-case letters sort after capitals. The literal is split after
	// \xa9 because the "e" would otherwise be read as another hex digit.
	EXPECT_EQ(names, (std::vector<std::string>{
		"Ann Other - Sun Mar 10 16:15:00 2002",
		"Doe, John - Fri Mar  8 10:02:55 2002",
		"Example Announcements - Sat Mar  9 18:30:00 2002",
		"Jane Roe - Fri Mar  8 09:41:07 2002",
		"Jane Roe - Fri Mar  8 09:41:07 2002 - 1",
		"Parcelor Sample - Thu Mar  7 08:00:00 2002",
		"Ren\xc3\xa9" "e Fran\xc3\xa7ois - Tue Mar 12 07:30:00 2002",
		"robot@example.com - Mon Mar 11 12:00:00 2002",
	}));
}


// The string attributes of a saved file, by name, without their NUL.
static std::map<std::string, std::string>
StringAttributes(const std::string& path)
{
	// ReadAttributes counts the ending NUL in a string's length, so one byte is taken off; a
	// string value stored without its NUL would lose its last character here. Numbers such as
	// MAIL:when are passed over by their type.
	std::vector<StoredAttribute> attributes;
	EXPECT_EQ(ReadAttributes(path.c_str(), attributes), B_OK) << path;
	std::map<std::string, std::string> strings;
	for (const StoredAttribute& attribute : attributes) {
		// MAIL:status is left out of the result, so the exact comparisons of the callers neither
		// list it nor check it.
		if (attribute.type == B_STRING_TYPE && attribute.name != "MAIL:status") {
			strings[attribute.name.String()] = std::string(attribute.value.String(),
				static_cast<size_t>(attribute.value.Length()) - 1);
		}
	}
	return strings;
}


TEST_F(EndToEndTest, ReadsHeadersAsMailReadersDo)
{
	// Five messages, each for one rule: a first message with no separator line behind a blank
	// line, folded and encoded headers, a bare address, no From header at all, and an empty
	// address. None of them may cause a note, so a folded line must not be reported as a line
	// without a colon.
	const std::string mailbox
		= "\n"
		  "From: =?utf-8?q?Ren=C3=A9e_Roe?= <renee@example.com>\n"
		  "Subject: Kept before the first envelope\n"
		  "Date: Thu, 7 Mar 2002 08:00:00 +0000\n"
		  "\n"
		  "A message without an envelope line, as an .eml file holds one.\n"
		  "From jane@example.com Fri Mar  8 09:41:07 2002\n"
		  "From: Jane Roe\n"
		  " <jane@example.com>\n"
		  "To: John Doe <john@example.com>,\n"
		  "\tAnn Other <ann@example.com>\n"
		  "Subject: =?ISO-8859-1?Q?Caf=E9?= on\n"
		  " Friday\n"
		  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
		  "\n"
		  "Folded headers.\n"
		  "From robot@example.com Sat Mar  9 10:00:00 2002\n"
		  "From: <robot@example.com>\n"
		  "Date: Sat, 09 Mar 2002 10:00:00 +0000\n"
		  "\n"
		  "A bare address.\n"
		  "From nobody Sun Mar 10 12:00:00 2002\n"
		  "Subject: No From header\n"
		  "\n"
		  "The name and date come from the envelope line.\n"
		  "From nobody Mon Mar 11 12:00:00 2002\n"
		  "From: <>\n"
		  "\n"
		  "An empty address.\n";
	RunResult result = Run(mailbox);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");
	EXPECT_EQ(result.standardOutput, kWorking + ".....  Did 5 messages.\n");

	// These names are built from decoded headers, while the saved text keeps the encoded words.
	// For the empty address the file name has "_-" in place of "<>", although MAIL:name keeps
	// "<>", and " - " with the date follows.
	const std::string renee = "Ren\xc3\xa9" "e Roe - Thu Mar  7 08:00:00 2002";
	const std::string jane = "Jane Roe - Fri Mar  8 09:41:07 2002";
	const std::string robot = "robot@example.com - Sat Mar  9 10:00:00 2002";
	const std::string nobody = "nobody - Sun Mar 10 12:00:00 2002";
	const std::string empty = "_- - Mon Mar 11 12:00:00 2002";
	// The offsets cut the expected texts out of the mailbox itself. Each search string must match
	// its separator line first: "From jane" does not match the header "From: Jane" because of the
	// colon, and "From nobody" finds the Sunday message while "From nobody Mon" finds the one
	// after it.
	size_t envelope = mailbox.find("From jane");
	size_t robotEnvelope = mailbox.find("From robot");
	size_t nobodyEnvelope = mailbox.find("From nobody");
	size_t emptyEnvelope = mailbox.find("From nobody Mon");
	// The first text starts at offset 1 because the blank line at the front is not saved, and its
	// length is envelope - 1 for the same reason. The other texts run from one separator line up
	// to the next.
	EXPECT_EQ(Output(), (Tree{
		{renee, WithCrLf(mailbox.substr(1, envelope - 1))},
		{jane, WithCrLf(mailbox.substr(envelope, robotEnvelope - envelope))},
		{robot, WithCrLf(mailbox.substr(robotEnvelope, nobodyEnvelope - robotEnvelope))},
		{nobody, WithCrLf(mailbox.substr(nobodyEnvelope, emptyEnvelope - nobodyEnvelope))},
		{empty, WithCrLf(mailbox.substr(emptyEnvelope))},
	}));

	using Strings = std::map<std::string, std::string>;
	// A header that the message lacks gives no attribute, hence no MAIL:to here. The whole map is
	// compared, so an unexpected attribute fails the test as well.
	EXPECT_EQ(StringAttributes(fDirectory / ("out/" + renee)), (Strings{
		{"MAIL:from", "Ren\xc3\xa9" "e Roe <renee@example.com>"},
		{"MAIL:name", "Ren\xc3\xa9" "e Roe"},
		{"MAIL:subject", "Kept before the first envelope"},
		{"MAIL:thread", "Kept before the first envelope"},
	}));
	// Unfolding removes the line end and keeps the blank that follows it: "Jane Roe", line end,
	// space, address becomes one space, and the tab before "Ann Other" stays a tab in MAIL:to.
	EXPECT_EQ(StringAttributes(fDirectory / ("out/" + jane)), (Strings{
		{"MAIL:from", "Jane Roe <jane@example.com>"},
		{"MAIL:name", "Jane Roe"},
		{"MAIL:to", "John Doe <john@example.com>,\tAnn Other <ann@example.com>"},
		{"MAIL:subject", "Caf\xc3\xa9 on Friday"},
		{"MAIL:thread", "Caf\xc3\xa9 on Friday"},
	}));
	// MAIL:from keeps the header as written, angle brackets included, while MAIL:name takes the
	// address without them when there is no display name.
	EXPECT_EQ(StringAttributes(fDirectory / ("out/" + robot)), (Strings{
		{"MAIL:from", "<robot@example.com>"},
		{"MAIL:name", "robot@example.com"},
	}));
	// Without a From header there is no MAIL:from, yet MAIL:name is still set, from the sender on
	// the separator line.
	EXPECT_EQ(StringAttributes(fDirectory / ("out/" + nobody)), (Strings{
		{"MAIL:name", "nobody"},
		{"MAIL:subject", "No From header"},
		{"MAIL:thread", "No From header"},
	}));
	EXPECT_EQ(StringAttributes(fDirectory / ("out/" + empty)), (Strings{
		{"MAIL:from", "<>"},
		{"MAIL:name", "<>"},
	}));
}


// The display name of a quoted phrase, names from Sender and from the
// envelope, dates from the envelope (strict, lenient, with a zone), raw
// 8-bit headers, and a saved article without a date, in a zone east of UTC.
TEST_F(EndToEndTest, NamesAndDatesComeFromWhereMailReadersFindThem)
{
	// The parentheses inside the quotes are part of the display name; "(work)" after the address
	// is a comment and stays in MAIL:from only. There is no Date header, so the separator line
	// gives the time.
	const std::string quoted = "From jane@example.com Fri Mar  8 09:41:07 2002\n"
		"From: \"Smith, John (Sales)\" <js@example.com> (work)\n"
		"Subject: No Date\n\nA.\n";
	// The "upi at papat.org" form starts a message only with --lenient, which this run therefore
	// needs. The Date header is there but cannot be read, so the date falls back to the separator
	// line just as if it were missing.
	const std::string sender = "From upi at papat.org  Sat Mar  9 10:00:00 2002\n"
		"Sender: Ann Other <ann@example.org>\nDate: not a date\n\nB.\n";
	const std::string daemon = "From MAILER-DAEMON Sun Mar 10 12:00:00 2002 +0000\n"
		"Subject: Undeliverable\n\nC.\n";
	// Raw 8-bit header bytes are read as Windows-1252: \x93 and \x94 become curly quotes and \x80
	// the euro sign in the attributes. The saved text keeps the raw bytes, in the header and in
	// the body.
	const std::string legacy = "From x@y Mon Mar 11 08:00:00 2002\n"
		"From: Ren\xe9 M\xfcller <r@x>\nSubject: \x93" "Caf\xe9\x94 \x80 5\n"
		"Date: Mon, 11 Mar 2002 08:00:00 +0000\n\nD \xe9.\n";
	// Both zones on the envelope, text after the first mailbox, Windows-1252
	// labelled ISO-8859-1, and a reply's thread.
	const std::string zones = "From a Thu Dec  7 14:58:20 EST 2034 -0500\n"
		"From: \"Roe, Jane\" <j@x> (c) more\n"
		"Subject: Re: =?iso-8859-1?q?=96_pepper_=93hot=94?=\n\nF.\n";
	const std::string article = "Article 12 of comp.sys.misc:\n"
		"From: news@example.com (News Reader)\n\nE.\n";
	RunOptions options;
	// A zone other than UTC shows which dates are taken as local time. The first separator line
	// has 09:41:07 without a zone, which is 08:41:07 UTC, so MAIL:when is 1015576867 and the name
	// shows 09:41:07 again. The daemon's line says 12:00:00 +0000, so its name shows 13:00:00.
	options.timeZone = "CET-1CEST,M3.5.0,M10.5.0/3";
	time_t before = time(nullptr);
	RunResult result = Run(quoted + sender + daemon + legacy + zones + article,
		{"--lenient", "in.mbox", "out"}, options);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");

	// Each row serves twice: name and text make up the expected tree, and strings and when are
	// checked against the attributes of the file. The text is given with LF and converted when the
	// tree is built.
	struct Expected {
		std::string name;
		std::string text;
		std::map<std::string, std::string> strings;
		int32_t when;  // MAIL:when; 0: none, the file keeps the time it was made
	} const files[] = {
		{"Smith, John (Sales) - Fri Mar  8 09:41:07 2002", quoted,
			{{"MAIL:from", "\"Smith, John (Sales)\" <js@example.com> (work)"},
				{"MAIL:name", "Smith, John (Sales)"}, {"MAIL:subject", "No Date"},
				{"MAIL:thread", "No Date"}},
			1015576867},
		{"Ann Other - Sat Mar  9 10:00:00 2002", sender, {{"MAIL:name", "Ann Other"}},
			1015664400},
		{"MAILER-DAEMON - Sun Mar 10 13:00:00 2002", daemon,
			{{"MAIL:name", "MAILER-DAEMON"}, {"MAIL:subject", "Undeliverable"},
				{"MAIL:thread", "Undeliverable"}},
			1015761600},
		{"Ren\xc3\xa9 M\xc3\xbcller - Mon Mar 11 09:00:00 2002", legacy,
			{{"MAIL:from", "Ren\xc3\xa9 M\xc3\xbcller <r@x>"},
				{"MAIL:name", "Ren\xc3\xa9 M\xc3\xbcller"},
				{"MAIL:subject", "\xe2\x80\x9c" "Caf\xc3\xa9\xe2\x80\x9d \xe2\x82\xac 5"},
				{"MAIL:thread", "\xe2\x80\x9c" "Caf\xc3\xa9\xe2\x80\x9d \xe2\x82\xac 5"}},
			1015833600},
		{"Roe, Jane - Thu Dec  7 20:58:20 2034", zones,
			{{"MAIL:from", "\"Roe, Jane\" <j@x> (c) more"}, {"MAIL:name", "Roe, Jane"},
				{"MAIL:subject", "Re: \xe2\x80\x93 pepper \xe2\x80\x9chot\xe2\x80\x9d"},
				{"MAIL:thread", "\xe2\x80\x93 pepper \xe2\x80\x9chot\xe2\x80\x9d"}},
			2049134300},
		{"News Reader - Thu Jan  1 01:00:00 1970", article,
			{{"MAIL:from", "news@example.com (News Reader)"}, {"MAIL:name", "News Reader"}}, 0},
	};
	// The tree is compared before the files are looked at one by one, so a wrong name shows up
	// there as a difference in the tree and not only as a failed read further down.
	Tree expectedTree;
	for (const Expected& file : files)
		expectedTree[file.name] = WithCrLf(file.text);
	EXPECT_EQ(Output(), expectedTree);
	for (const Expected& file : files) {
		SCOPED_TRACE(file.name);
		std::string path = fDirectory / ("out/" + file.name);
		EXPECT_EQ(StringAttributes(path), file.strings);
		std::vector<StoredAttribute> attributes;
		ASSERT_EQ(ReadAttributes(path.c_str(), attributes), B_OK);
		for (const StoredAttribute& attribute : attributes) {
			if (attribute.name == "MAIL:when") {
				// The length must be known to be 4 before memcmp reads four bytes of the value.
				// The bytes are compared in the order the host stores an int32_t.
				ASSERT_EQ(attribute.value.Length(), 4);
				EXPECT_EQ(memcmp(attribute.value.String(), &file.when, 4), 0);
			}
		}
		struct stat info;
		ASSERT_EQ(stat(path.c_str(), &info), 0);
		// A dated message passes its time on to the file, so the modification time equals
		// MAIL:when. The undated article is named after time 0 but keeps the time of its creation,
		// which cannot lie before the moment noted ahead of the run.
		if (file.when != 0) {
			EXPECT_EQ(info.st_mtime, file.when);
		} else {
			EXPECT_GE(info.st_mtime, before);
		}
	}
}


TEST_F(EndToEndTest, BlankInputSavesNothing)
{
	// Trailing control bytes go first, so the tab and CR inside the last
	// lines are what makes them blank.
	for (const std::string& mailbox : {std::string(""), std::string("\n\n"),
			 std::string(" \t\r\n  \n\t"), std::string("\n \t \n \r \n")}) {
		SCOPED_TRACE(mailbox);
		// Run can be called repeatedly in one directory here because none of these inputs leaves a
		// file that could change the next result.
		RunResult result = Run(mailbox);
		EXPECT_EQ(result.exitCode, 0);
		// An input without messages is a warning and not a failure: the exit code stays 0 and the
		// count of 0 is still printed.
		EXPECT_EQ(result.standardError, "warning: no message found in \"in.mbox\"\n");
		EXPECT_EQ(result.standardOutput, kWorking + "  Did 0 messages.\n");
		EXPECT_EQ(Output(), Tree());
		// The warning goes to standard error, which -q leaves alone.
		RunResult quiet = Run(mailbox, {"-q", "in.mbox", "out"});
		EXPECT_EQ(quiet.exitCode, 0);
		EXPECT_EQ(quiet.standardError, "warning: no message found in \"in.mbox\"\n");
		EXPECT_EQ(quiet.standardOutput, "");
	}
}


TEST_F(EndToEndTest, InputWithoutSeparatorsIsOneMessage)
{
	// None of the lines is a separator, so the text is one message with two header lines without a
	// colon. The blank lines put in front by the call below are not saved.
	const std::string text = "no envelope\nat all\n\nFrom here on nothing\n";
	RunResult result = Run("\n  \n" + text);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");
	// The alarm comes first although its line is the last of the input: the notes of the separator
	// search precede those of the header scan, and the dot follows both.
	EXPECT_EQ(result.standardOutput, kWorking + "False alarm, not a valid day of the week in "
		"\"From here on nothing\".\nOdd, line with no colon in the header section: \"no "
		"envelope\".\nOdd, line with no colon in the header section: \"at all\".\n."
		"  Did 1 messages.\n");
	// With neither a sender nor a date the name starts with an empty sender part, so it begins
	// with a space, and the date is that of time 0.
	EXPECT_EQ(Output(), (Tree{{" - Thu Jan  1 00:00:00 1970", WithCrLf(text)}}));
}


TEST_F(EndToEndTest, FileNamesShowTheDateInLocalTime)
{
	// A zone with daylight saving time, in winter and summer, and a
	// half-hour zone; POSIX rules, so no time zone database is needed.
	struct ZoneCase {
		// POSIX zone strings count hours west of Greenwich as positive, so "-5:30" lies east and
		// 09:41:07 UTC becomes 15:11:07. EST5EDT gives 04:41:07 in March and, an hour further on
		// in summer, 05:41:07 in June.
		const char* zone;
		const char* date;
		const char* name;
	} const cases[] = {
		{"EST5EDT,M3.2.0,M11.1.0", "Fri, 08 Mar 2002 09:41:07 +0000",
			"Jane Roe - Fri Mar  8 04:41:07 2002"},
		{"EST5EDT,M3.2.0,M11.1.0", "Sat, 08 Jun 2002 09:41:07 +0000",
			"Jane Roe - Sat Jun  8 05:41:07 2002"},
		{"<+0530>-5:30", "Fri, 08 Mar 2002 09:41:07 +0000",
			"Jane Roe - Fri Mar  8 15:11:07 2002"},
		{"NST3:30NDT,M3.2.0,M11.1.0", "Sat, 08 Jun 2002 09:41:07 +0000",
			"Jane Roe - Sat Jun  8 07:11:07 2002"},
	};
	for (const ZoneCase& testCase : cases) {
		SCOPED_TRACE(std::string(testCase.zone) + " " + testCase.date);
		TemporaryDirectory directory;
		// The separator line has the March date in all cases, so the June rows also show that the
		// Date header is preferred to it.
		std::string message = "From jane@example.com Fri Mar  8 09:41:07 2002\n"
			"From: Jane Roe <jane@example.com>\nDate: " + std::string(testCase.date)
			+ "\n\nHello.\n";
		WriteFile(directory / "in.mbox", message);
		RunOptions options;
		options.timeZone = testCase.zone;
		RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path(), options);
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(ReadTree(directory / "out"), (Tree{{testCase.name, WithCrLf(message)}}));
	}
}


TEST_F(EndToEndTest, OutputDirectoryArgumentForms)
{
	// Slashes at the end are reduced to one, a leading "./" is kept as typed, and an empty
	// argument stays an empty prefix, which means the current directory rather than "/".
	struct DirectoryCase {
		const char* argument;
		const char* prefix;
		const char* directory;  // where the file lands, relative to the run
	} const cases[] = {
		{"out///", "out/", "out"},
		{"./out/", "./out/", "out"},
		{"", "", "."},
		{"out", "out/", "out"},
	};
	for (const DirectoryCase& testCase : cases) {
		SCOPED_TRACE(testCase.argument);
		// Three of the four forms lead to the same "out", so in a shared directory the later cases
		// would get numbered names and fail.
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", kOneMessage);
		RunResult result = RunParcelor({"in.mbox", testCase.argument}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, std::string("Input file: \"in.mbox\", Output "
			"directory prefix: \"") + testCase.prefix + "\".  Working.  Did 1 messages.\n");
		EXPECT_TRUE(fs::is_regular_file(
			directory / (std::string(testCase.directory) + "/" + kOneMessageName)));
	}
}


TEST_F(EndToEndTest, WithoutDirectoryArgumentWritesIntoTheCurrentDirectory)
{
	RunResult result = Run(kOneMessage, {"in.mbox"});
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardOutput, "Input file: \"in.mbox\", Output directory prefix: "
		"\"\".  Working.  Did 1 messages.\n");
	// The file is read by its name because the message lands beside in.mbox, so a comparison of
	// the whole directory would have to list the input too.
	EXPECT_EQ(ReadFile(fDirectory / kOneMessageName), WithCrLf(kOneMessage));
}


TEST_F(EndToEndTest, WrongArgumentCountPrintsUsage)
{
	// No arguments and three arguments are the counts on either side of what is accepted. Both
	// print the usage on standard output, leave standard error empty and give exit code 2, which
	// sets them apart from the code 1 of a failed run.
	for (const std::vector<std::string>& arguments :
		{std::vector<std::string>{}, std::vector<std::string>{"a", "b", "c"}}) {
		RunResult result = RunParcelor(arguments, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 2);
		EXPECT_EQ(result.standardError, "");
		std::string usage = std::string(PARCELOR_BINARY)
			+ " is a utility for converting Pine e-mail\n"
			  "files to BeOS e-mail files with attributes.  It could well\n"
			  "work with other Unix style mailbox files.  Each message in\n"
			  "the input mailbox is converted into a separate file.  You\n"
			  "can optionally specify a directory to put all the output\n"
			  "files in.  Usage:\n\n"
			  "Parcelor [OPTIONS] InputFile [OutputDirectory]\n\n"
			  "Source revision: ";
		// The text after "Source revision: " differs between builds, so only the part before it is
		// compared. The size check then asks for at least one character besides the final line
		// end.
		EXPECT_EQ(result.standardOutput.substr(0, usage.size()), usage);
		EXPECT_GT(result.standardOutput.size(), usage.size() + 1);
		EXPECT_EQ(result.standardOutput.back(), '\n');
	}
	// RunParcelor is called directly here, so no in.mbox is written and the directory must still
	// be empty.
	EXPECT_EQ(ReadTree(fDirectory.Path()), Tree());
}


TEST_F(EndToEndTest, LongLinesAndNulBytesAreKeptWhole)
{
	// The long line ends in text that would be a separator at the start of a line. A reader that
	// handed on long lines in pieces could take the tail for a new message.
	std::string longLine(300000, 'x');
	longLine += " From someone Fri Mar  8 09:41:07 2002";
	// The length 39 is given because the literal holds a NUL: 33 bytes of a valid separator, the
	// NUL and " tail". A reader that stopped at the NUL would see a complete separator and start a
	// second message; the output expected here has one message and no note.
	std::string nulSeparator("From nul Fri Mar  8 09:41:07 2002\0 tail", 39);
	std::string mailbox = kOneMessage + longLine + "\n" + std::string("a\0b\0\n", 5)
		+ nulSeparator + "\n";
	RunResult result = Run(mailbox);
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardOutput, kWorking + ".  Did 1 messages.\n");
	// NUL bytes stay, inside a line and at its end.
	EXPECT_EQ(Output(), (Tree{{kOneMessageName, WithCrLf(kOneMessage + longLine + "\n"
		+ std::string("a\0b\0\n", 5) + nulSeparator + "\n")}}));
}


TEST_F(EndToEndTest, LongSenderNamesAreCutToFitOneFileName)
{
	std::string accented;
	for (int i = 0; i < 150; i++)
		accented += "\xc3\xa9";  // 300 bytes of "é"
	// Plain letters, in the form the quick reading of names takes up to 256
	// bytes: longer values are the lexer's.
	for (const std::string& name : {accented, std::string(300, 'a')}) {
		SCOPED_TRACE(name.substr(0, 2));
		// Both rounds use the same directory, and files left by the first would make the tree hold
		// four names instead of two.
		std::filesystem::remove_all(fDirectory / "out");
		std::string message = "From x Fri Mar  8 09:41:07 2002\nFrom: " + name
			+ " <x@example.com>\nDate: Fri, 08 Mar 2002 09:41:07 +0000\n\nBody\n";
		// The message is given twice so that the second copy needs " - 1", which has to fit into
		// the 255 bytes as well.
		RunResult result = Run(message + message);
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, "");
		// The names the program made: each at most 255 bytes, the first one
		// filling them, each cut between two characters.
		Tree tree = Output();
		ASSERT_EQ(tree.size(), 2u);
		std::string suffix = " - Fri Mar  8 09:41:07 2002";
		std::vector<std::string> names;
		for (const auto& [fileName, content] : tree) {
			EXPECT_LE(fileName.size(), 255u) << fileName;
			names.push_back(fileName);
		}
		// The date part takes 27 bytes, so 228 remain for the sender, and " - 1" takes 4 more,
		// which leaves 224. Both numbers are even, so no two-byte character is split. The numbered
		// name sorts first because its space at offset 224 is smaller than the letter found there
		// in the other name.
		EXPECT_EQ(names, (std::vector<std::string>{name.substr(0, 224) + suffix + " - 1",
			name.substr(0, 228) + suffix}));
		EXPECT_EQ(names[1].size(), 255u);
	}
}


TEST_F(EndToEndTest, TakenNamesAndSymbolicLinksAreNeverTouched)
{
	fs::create_directory(fDirectory / "out");
	WriteFile(fDirectory / ("out/" + kOneMessageName), "existing");
	// A link to nothing counts as a taken name. A check that followed links would find no file
	// here and then write through the link, creating "nowhere".
	fs::create_symlink("nowhere", fDirectory / ("out/" + kOneMessageName + " - 1"));
	// This link leads to a real file outside "out", so writing through it would overwrite
	// "target", whose content is checked at the end.
	fs::create_symlink("../target", fDirectory / ("out/" + kOneMessageName + " - 2"));
	WriteFile(fDirectory / "target", "target");
	WriteFile(fDirectory / "in.mbox", kOneMessage);
	Tree before = TreeChecksums(fDirectory.Path());

	RunResult result = RunParcelor({"in.mbox", "out"}, fDirectory.Path());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");
	// Three candidates are skipped, but only one note is printed, with the name finally used.
	EXPECT_EQ(result.standardOutput, kWorking + "Had to increment output name \"out/"
		+ kOneMessageName + " - 3\" to avoid similarly named files.\n.  Did 1 messages.\n");
	EXPECT_EQ(Output(), (Tree{
		{kOneMessageName, "existing"},
		{kOneMessageName + " - 1", "-> nowhere"},
		{kOneMessageName + " - 2", "-> ../target"},
		{kOneMessageName + " - 3", WithCrLf(kOneMessage)},
	}));
	EXPECT_EQ(ReadFile(fDirectory / "target"), "target");
	ExpectUnchanged(before, TreeChecksums(fDirectory.Path()));
}


// The root directory is never written here: an empty input makes nothing,
// and without the rights to write there the run stops before it reads.
TEST_F(EndToEndTest, SlashAsOutputDirectoryIsTheRootDirectory)
{
	WriteFile(fDirectory / "empty.mbox", "");
	// The prefix must stay "/" when slashes are stripped from the end: stripping them all would
	// leave an empty prefix, which stands for the current directory.
	for (const char* argument : {"/", "///"}) {
		SCOPED_TRACE(argument);
		RunResult result = RunParcelor({"empty.mbox", argument}, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, "Input file: \"empty.mbox\", Output directory "
			"prefix: \"/\".  Working  Did 0 messages.\n");
		EXPECT_EQ(result.standardError, "warning: no message found in \"empty.mbox\"\n");
	}

	// The run below gives up its rights, so users other than the owner must be able to enter the
	// directory and read the input; otherwise it would fail on that and not on the output
	// directory.
	fs::permissions(fDirectory.Path(), fs::perms::owner_all | fs::perms::group_read
		| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
	WriteFile(fDirectory / "in.mbox", kOneMessage);
	Tree before = ReadTree(fDirectory.Path());
	// An ordinary user who may write to "/" would really have the message saved there, so the test
	// is skipped. Root is let through because the run itself is made without privileges.
	if (geteuid() != 0 && access("/", W_OK) == 0)
		GTEST_SKIP() << "the root directory is writable for this user: run the tests as "
			"root or as a user who cannot write there";
	RunOptions unprivileged;
	unprivileged.unprivileged = true;
	RunResult result = RunParcelor({"in.mbox", "/"}, fDirectory.Path(), unprivileged);
	EXPECT_EQ(result.exitCode, 1);
	EXPECT_EQ(result.standardOutput, "");
	EXPECT_EQ(result.standardError, ErrorReport("Unable to use output directory \"/\", "
		"error code $8000700D/-2147454963 (Permission denied) has occured."));
	EXPECT_EQ(ReadTree(fDirectory.Path()), before);
	EXPECT_FALSE(fs::exists(fs::path("/") / kOneMessageName));
}


// The name search goes on past " - 98" for as long as it takes: past files
// of an earlier run, and through any number of messages of one name.
TEST_F(EndToEndTest, AnyNumberOfSameNamedMessagesIsSaved)
{
	// With 99 names taken, numbers 0 to 98 are in use and the two messages get 99 and 100. With
	// none taken, 150 messages get the plain name and then 1 to 149.
	struct SameNameCase {
		int taken;  // files of an earlier run at the first candidates
		int messages;
	} const cases[] = {
		{99, 2},
		{0, 150},
	};
	for (const SameNameCase& testCase : cases) {
		SCOPED_TRACE(std::to_string(testCase.taken) + " taken, "
			+ std::to_string(testCase.messages) + " messages");
		TemporaryDirectory directory;
		fs::create_directory(directory / "out");
		// Number 0 stands for the plain name without a suffix, so the index of a candidate and its
		// name can be derived from each other in the loops below.
		auto numbered = [](int number) {
			return kOneMessageName + (number == 0 ? "" : " - " + std::to_string(number));
		};
		Tree expected;
		for (int number = 0; number < testCase.taken; number++) {
			WriteFile(directory / ("out/" + numbered(number)), "taken");
			expected[numbered(number)] = "taken";
		}
		Tree before = TreeChecksums(directory.Path());
		std::string mailbox;
		std::string output = kWorking;
		for (int index = 0; index < testCase.messages; index++) {
			// The body holds the message's index, so a number given to the wrong message shows as
			// a wrong content. The blank line added after the message in the mailbox is not part
			// of the saved text.
			std::string message = kOneMessage + "Number " + std::to_string(index) + ".\n";
			mailbox += message + "\n";
			int number = testCase.taken + index;
			expected[numbered(number)] = WithCrLf(message);
			// Only the plain name goes without a note, so the first of the 150 messages prints
			// just its dot, while both messages of the other case print a note.
			if (number > 0) {
				output += "Had to increment output name \"out/" + numbered(number)
					+ "\" to avoid similarly named files.\n";
			}
			output += ".";
		}
		output += "  Did " + std::to_string(testCase.messages) + " messages.\n";
		WriteFile(directory / "in.mbox", mailbox);

		RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, "");
		EXPECT_EQ(result.standardOutput, output);
		EXPECT_EQ(ReadTree(directory / "out"), expected);
		ExpectUnchanged(before, TreeChecksums(directory.Path()));
	}
}


// A note that quotes a line of the input shows it escaped, as listattr -l
// shows values, and cut after 200 bytes, so that no mail can write to the
// terminal or flood it.
TEST_F(EndToEndTest, NotesQuoteTheInputEscapedAndCut)
{
	const std::string dayAlarm = "False alarm, not a valid day of the week in \"";
	const std::string odd = "Odd, line with no colon in the header section: \"";
	// The line is 5 + 295 = 300 bytes long, so the note must show the first 200 of them followed
	// by "...".
	std::string longLine = "From " + std::string(295, 'x');
	// "\xc3\xa9" twice from byte 199 on: the cut falls before the first.
	std::string splitLine = "From " + std::string(194, 'y') + "\xc3\xa9\xc3\xa9" + "tail";
	// Bytes are escaped one at a time, so the two-byte C1 control appears as \xc2\x9b. The NUL
	// case gives its length, 12, because the literal would otherwise end at "X-Odd".
	struct NoteCase {
		const char* name;
		std::string line;  // a body line, or a header line when header is set
		bool header;
		std::string note;
	} const cases[] = {
		{"terminal title", "From \x1b]0;PWNED\x07 evil", false,
			dayAlarm + "From \\x1b]0;PWNED\\x07 evil\".\n"},
		{"NUL", std::string("X-Odd\0header", 12), true, odd + "X-Odd\\x00header\".\n"},
		{"C1 control", "From \xc2\x9b" "31m red", false, dayAlarm + "From \\xc2\\x9b31m red\".\n"},
		{"right-to-left override", "From \xe2\x80\xae" "txt.exe", false,
			dayAlarm + "From \\xe2\\x80\\xaetxt.exe\".\n"},
		{"quote, backslash, DEL", "From \"a\\b\x7f\"", false,
			dayAlarm + "From \\\"a\\\\b\\x7f\\\"\".\n"},
		{"300 bytes", longLine, false, dayAlarm + longLine.substr(0, 200) + "...\".\n"},
		{"cut inside a character", splitLine, false,
			dayAlarm + splitLine.substr(0, 199) + "...\".\n"},
		{"300 bytes in the header", std::string(300, 'h'), true,
			odd + std::string(200, 'h') + "...\".\n"},
	};
	for (const NoteCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		// The tested line goes either into the header section, where a missing colon causes the
		// note, or into the body, where its "From " does. In the first case the body is a plain
		// "Hi." that causes no note.
		std::string mailbox = "From jane@example.com Fri Mar  8 09:41:07 2002\n"
			"From: Jane Roe <jane@example.com>\n"
			+ (testCase.header ? testCase.line + "\n" : std::string())
			+ "Date: Fri, 08 Mar 2002 09:41:07 +0000\n\n"
			+ (testCase.header ? std::string("Hi.") : testCase.line) + "\n";
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", mailbox);
		RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, "");
		EXPECT_EQ(result.standardOutput, kWorking + testCase.note + ".  Did 1 messages.\n");
		// Escaping and cutting affect only the note: the saved file holds the line with all its
		// original bytes.
		EXPECT_EQ(ReadTree(directory / "out"), (Tree{{kOneMessageName, WithCrLf(mailbox)}}));
	}
}


TEST_F(EndToEndTest, FailuresAreReportedAndChangeNothing)
{
	// The reports show one code as hex and as a signed 32-bit decimal. It is the host's errno
	// added to $80007000: "No such file or directory" is 2, giving $80007002, and "No space left
	// on device" is 28, giving $8000701C.
	struct FailureCase {
		const char* name;
		std::vector<std::string> arguments;
		std::string report;
		bool printsWorking;  // the failure is met while saving
		// Root may open files whatever their mode says, so the cases that rely on permissions have
		// to give up root's rights for the run.
		bool unprivileged = false;  // permissions apply, also when the tests run as root
		const char* failures = "";  // calls the host refuses (FailingCalls)
	} const cases[] = {
		{"missing input", {"missing.mbox", "out"},
			"Unable to open file \"missing.mbox\" for reading, error code "
			"$80007002/-2147454974 (No such file or directory) has occured.", false},
		{"missing parent of the output directory", {"in.mbox", "no/such/out"},
			"Unable to make output directory \"no/such/out\", error code $80007002/-2147454974 "
			"(No such file or directory) has occured.", false},
		{"output directory is a regular file", {"in.mbox", "plain"},
			"Unable to use output directory \"plain\", error code "
			"$80007014/-2147454956 (Not a directory) has occured.", false},
		{"unreadable input", {"secret.mbox", "out"},
			"Unable to open file \"secret.mbox\" for reading, error code "
			"$8000700D/-2147454963 (Permission denied) has occured.", false, true},
		{"output directory without write permission", {"in.mbox", "locked"},
			"Unable to use output directory \"locked\", error code "
			"$8000700D/-2147454963 (Permission denied) has occured.", false, true},

		// Not a refusal of unnamed files: the first file meets it and reports it.
		{"no space for an unnamed file", {"in.mbox", "out"},
			"Unable to create file named \"out/" + kOneMessageName + "\", error code "
			"$8000701C/-2147454948 (No space left on device) has occured.", true, false,
			"tmpfile:ENOSPC:0"},
		{"a device that fails writes", {"in.mbox", "out"},
			"Only wrote 0 bytes of " + std::to_string(WithCrLf(kOneMessage).size()) + " for out/"
			+ kOneMessageName + ", error code $80007005/-2147454971 (Input/output error) has "
			"occured.", true, false, "write:EIO:0"},
	};
	for (const FailureCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		TemporaryDirectory directory;
		// The cases without privileges may run as another user than the one who made the
		// directory, who must be able to enter it to meet the intended error.
		fs::permissions(directory.Path(), fs::perms::owner_all | fs::perms::group_read
			| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
		WriteFile(directory / "in.mbox", kOneMessage);
		WriteFile(directory / "secret.mbox", kOneMessage);
		fs::permissions(directory / "secret.mbox", fs::perms::none);
		WriteFile(directory / "plain", "plain file");
		fs::create_directory(directory / "folder");
		fs::create_directory(directory / "Inbox.mbox");
		WriteFile(directory / "Inbox.mbox/mbox", kOneMessage);
		fs::create_directory(directory / "locked");
		fs::permissions(directory / "locked", fs::perms::owner_read | fs::perms::owner_exec
			| fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
			| fs::perms::others_exec);
		// Both pictures are taken after the files are in place and before the run, since any
		// failure here must leave them as they were.
		Tree before = ReadTree(directory.Path());
		Tree sums = TreeChecksums(directory.Path());

		FailingCalls calls(testCase.failures);
		RunOptions options = *testCase.failures != '\0' ? calls.Options() : RunOptions();
		options.unprivileged = testCase.unprivileged;
		RunResult result = RunParcelor(testCase.arguments, directory.Path(), options);
		// The log must have entries exactly when a call was to be refused. Without this check a
		// case could pass although the refused call was never made.
		EXPECT_EQ(calls.Log().empty(), *testCase.failures == '\0');
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardError, ErrorReport(testCase.report));
		std::string working = "Input file: \"" + testCase.arguments[0]
			+ "\", Output directory prefix: \"" + testCase.arguments[1] + "/\".  Working";
		EXPECT_EQ(result.standardOutput, testCase.printsWorking ? working : "");
		// A failure met before "Working" is met before the output
		// directory is made.
		if (testCase.arguments[1] == "out") {
			// An input that cannot be opened is reported before "out" is made, so a mistyped name
			// leaves no empty directory behind.
			EXPECT_EQ(fs::exists(directory / "out"), testCase.printsWorking);
		}
		Tree after = ReadTree(directory.Path());
		// A failure while saving leaves "out" in place but empty. The directory is then taken off
		// the tree so that everything else can be compared with the state before the run.
		if (testCase.printsWorking) {
			EXPECT_EQ(ReadTree(directory / "out"), Tree());
			after.erase("out");
		}
		EXPECT_EQ(after, before);
		ExpectUnchanged(sums, TreeChecksums(directory.Path()));
	}
}


TEST_F(EndToEndTest, ShortWriteStopsTheRunAndNamesNothingOfTheMessage)
{
	// This message has the name of the first one and exceeds the 4096-byte limit, while
	// kOneMessage stays below it. So one message is saved and the next fails partway, with a
	// number due for its name.
	std::string big = kOneMessage + std::string(5000, 'y') + "\n";
	std::string after = "From z Sat Mar  9 10:00:00 2002\nFrom: Zed\n\nNever saved.\n";
	// One writer and eight must give the same result: a message behind the failing one may already
	// be in work on another thread, but it must not appear in the output.
	for (const char* jobs : {"1", "8"}) {
		SCOPED_TRACE(std::string("-j ") + jobs);
		TemporaryDirectory directory;
		fs::create_directory(directory / "out");
		WriteFile(directory / "out/Existing", std::string(6000, 'e'));
		WriteFile(directory / "in.mbox", kOneMessage + big + after);
		Tree before = TreeChecksums(directory.Path());

		RunOptions limited;
		limited.fileSizeLimit = 4096;
		RunResult result = RunParcelor({"-j", jobs, "in.mbox", "out"}, directory.Path(),
			limited);
		EXPECT_EQ(result.exitCode, 1);
		// The failing message's name would have been numbered; the report
		// names its first candidate, and no "Had to increment" line is shown.
		EXPECT_EQ(result.standardOutput, kWorking + ".");
		// The total counts the text as stored, with CR LF, while the 4096 bytes written are what
		// the limit allowed.
		EXPECT_EQ(result.standardError, ErrorReport("Only wrote 4096 bytes of "
			+ std::to_string(WithCrLf(big).size()) + " for out/" + kOneMessageName + ", "
			"error code $8000701B/-2147454949 (File too large) has occured."));
		Tree tree = ReadTree(directory / "out");
		// The two entries are "Existing" and the first message, so neither a partial file of the
		// failing message nor the message after it was given a name.
		EXPECT_EQ(tree.size(), 2u);
		EXPECT_EQ(tree[kOneMessageName], WithCrLf(kOneMessage));
		ExpectUnchanged(before, TreeChecksums(directory.Path()));
	}
}


// Unmounts a file system mounted by a test, before its directory goes.
class ScopedMount {
public:
	// Make one only after mount has succeeded, because the destructor unmounts the path without
	// asking. It also runs when a failed ASSERT leaves the test early.
	explicit ScopedMount(std::string path) : fPath(std::move(path)) {}
	// MNT_DETACH takes the mount out of the tree at once even if something still has it open, so
	// that the directory below it can be removed. The result is ignored, as a destructor has
	// nobody to report it to.
	~ScopedMount() { umount2(fPath.c_str(), MNT_DETACH); }
	// A copy would unmount the same path a second time.
	ScopedMount(const ScopedMount&) = delete;
	ScopedMount& operator=(const ScopedMount&) = delete;

private:
	std::string fPath;
};


TEST_F(EndToEndTest, FullFileSystemStopsTheRun)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "mounting a small tmpfs needs root; full file system not tested";
	// Ten messages of 16 KB with names of their own; the file system holds
	// fewer than four of them.
	std::string mailbox;
	std::vector<std::string> messages;
	for (int index = 0; index < 10; index++) {
		// Each message has a sender and a filling letter of its own, so no name needs a number and
		// content saved under the wrong name is noticed. With CR LF a message is a little over
		// 16000 bytes and fills four 4 KB pages.
		std::string message = "From s Sat Mar  9 10:00:00 2002\nFrom: Sender "
			+ std::to_string(index) + "\n\n" + std::string(16000, static_cast<char>('a' + index)) + "\n";
		mailbox += message;
		messages.push_back(WithCrLf(message));
	}
	WriteFile(fDirectory / "in.mbox", mailbox);

	for (const char* jobs : {"1", "8"}) {
		SCOPED_TRACE(std::string("-j ") + jobs);
		std::string small = fDirectory / (std::string("small-") + jobs);
		fs::create_directory(small);
		// The 64 KB are 16 pages of 4 KB. "Existing" takes one of them, so three messages of four
		// pages fit and the fourth runs out of space.
		if (mount("parcelor-test", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
				"size=64k,mode=0755") != 0) {
			GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno)
						 << "); full file system not tested";
		}
		ScopedMount mounted(small);
		fs::create_directory(small + "/out");
		WriteFile(small + "/out/Existing", std::string(3000, 'e'));
		Tree before = TreeChecksums(fDirectory.Path());

		std::string out = "small-" + std::string(jobs) + "/out";
		RunResult result = RunParcelor({"-j", jobs, "in.mbox", out}, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 1);
		std::string working = "Input file: \"in.mbox\", Output directory prefix: \""
			+ out + "/\".  Working";
		ASSERT_EQ(result.standardOutput.substr(0, working.size()), working);
		// The number of saved messages is read from the output rather than fixed: what follows
		// "Working" must be dots and nothing else. As messages are reported in input order, this
		// count is also the index of the one that failed.
		size_t saved = result.standardOutput.size() - working.size();
		EXPECT_EQ(result.standardOutput.substr(working.size()), std::string(saved, '.'));
		// The loop's later lines use messages[saved], so the run must have stopped before the last
		// message was saved.
		ASSERT_LT(saved, messages.size());
		// The messages have no Date header: the envelope's date names them.
		// The report names the first message that failed, in input order.
		const std::string date = " - Sat Mar  9 10:00:00 2002";
		std::string failed = out + "/Sender " + std::to_string(saved) + date;
		std::string report = result.standardError;
		// The number of bytes written depends on how much space was left, so the report is
		// compared in two parts around it.
		EXPECT_EQ(report.substr(0, 26), "Error Message:\nOnly wrote ");
		EXPECT_NE(report.find(" bytes of " + std::to_string(messages[saved].size()) + " for "
			+ failed + ", error code $8000701C/-2147454948 (No space left on device) has "
			"occured.\n"), std::string::npos) << report;

		// The failing message left nothing; the messages before it are whole.
		Tree tree = ReadTree(small + "/out");
		// The extra entry is "Existing". The size has to be checked before the loop, because
		// tree[name] adds an empty entry for a name that is missing.
		EXPECT_EQ(tree.size(), saved + 1);
		for (size_t index = 0; index < saved; index++) {
			std::string name = "Sender " + std::to_string(index) + date;
			EXPECT_TRUE(tree[name] == messages[index]) << name;
		}
		ExpectUnchanged(before, TreeChecksums(fDirectory.Path()));
	}
}


TEST_F(EndToEndTest, PipeInputConvertsLikeTheFile)
{
	// Longer than a pipe's buffer and than one read block.
	std::string mailbox = kMailbox + kOneMessage + std::string(1 << 20, 'z') + "\n"
		+ kOneMessage;
	// The run on the file gives the reference, and both piped runs are compared with its output,
	// tree and attributes.
	RunResult fromFile = Run(mailbox);

	// "-" is standard input; /dev/stdin is a file name like any other.
	for (const char* inputName : {"-", "/dev/stdin"}) {
		SCOPED_TRACE(inputName);
		TemporaryDirectory piped;
		RunOptions options;
		// The input is the in.mbox written by Run above, given by its full path because the piped
		// run works in another directory with an "out" of its own.
		options.standardInputPath = fDirectory / "in.mbox";
		options.standardInputFromPipe = true;
		RunResult fromPipe = RunParcelor({inputName, "out"}, piped.Path(), options);

		EXPECT_EQ(fromPipe.exitCode, 0);
		EXPECT_EQ(fromPipe.exitCode, fromFile.exitCode);
		EXPECT_EQ(fromPipe.standardError, "");
		EXPECT_EQ(fromPipe.standardError, fromFile.standardError);
		std::string fileOutput = fromFile.standardOutput;
		// Only the input's name in the opening text may differ, so that part of the reference is
		// replaced and the rest must match byte for byte.
		fileOutput.replace(0, kWorking.size(), "Input file: \"" + std::string(inputName)
			+ "\", Output directory prefix: \"out/\".  Working");
		EXPECT_EQ(fromPipe.standardOutput, fileOutput);
		Tree tree = ReadTree(piped / "out");
		// Four messages of kMailbox and two copies of kOneMessage, the first of them with the 1 MB
		// line in its body, make six files.
		EXPECT_EQ(tree.size(), 6u);
		EXPECT_EQ(tree, Output());
		for (const auto& [name, content] : tree) {
			std::vector<StoredAttribute> pipeAttributes;
			std::vector<StoredAttribute> fileAttributes;
			ASSERT_EQ(ReadAttributes((piped / ("out/" + name)).c_str(), pipeAttributes), B_OK);
			ASSERT_EQ(ReadAttributes((fDirectory / ("out/" + name)).c_str(), fileAttributes),
				B_OK);
			// The loop indexes both lists together, so their sizes must agree first. It also
			// expects the attributes of both files in the same order.
			ASSERT_EQ(pipeAttributes.size(), fileAttributes.size()) << name;
			for (size_t i = 0; i < pipeAttributes.size(); i++) {
				EXPECT_EQ(pipeAttributes[i].name, fileAttributes[i].name) << name;
				EXPECT_EQ(pipeAttributes[i].value, fileAttributes[i].value) << name;
			}
		}
	}
}


// Runs a bash command line in directory, in which "$0" is the built binary.
static RunResult
RunShell(const std::string& script, const std::string& directory, const RunOptions& options = {})
{
	// The first argument after the script becomes $0 in bash. Scripts should write it in double
	// quotes, so that a path with spaces stays one word. The exit code is the one the script ends
	// with.
	return RunProgram({"bash", "-c", script, PARCELOR_BINARY}, directory, options);
}


TEST_F(EndToEndTest, DotsNotesAndReportsKeepTheirOrderInOneStream)
{
	// A note and a warning before the first dot, the notes and dots of
	// kMailbox, and the hint at the end; or a report after the first dot.
	const std::string future = "From f@example.com Sat Mar  9 11:00:00 2002\n"
							   "From: Future\n"
							   "Date: Mon, 1 Jan 2040 00:00:00 +0000\n"
							   "\n"
							   "Quoted:\n"
							   "From upi at papat.org  Wed Feb  1 19:06:04 2006\n";
	// Takes kMailboxOutput without its opening text and without its own count, and sets the notes
	// of the extra message before it and the new count behind it. The hint counts 1 because the
	// other alarms are about ordinary sentences.
	const std::string warned = kWorking
		+ "False alarm, not a valid day of the week in \"From upi at papat.org  Wed Feb  1 "
		  "19:06:04 2006\".\n"
		  "warning: the date of \"out/Future - Sun Jan  1 00:00:00 2040\" lies outside the "
		  "32-bit range of \"MAIL:when\"; it is stored there as 0.\n"
		  "." + kMailboxOutput.substr(kWorking.size(), kMailboxOutput.size() - kWorking.size()
			- std::string("  Did 4 messages.\n").size())
		+ "  Did 5 messages.\n"
		  "hint: 1 \"False alarm\" line looked like the envelope of another mailbox writer; "
		  "--lenient starts a message at such lines.\n";
	std::string big = kOneMessage + std::string(5000, 'y') + "\n";
	const std::string failed = kWorking + "." + ErrorReport("Only wrote 4096 bytes of "
		+ std::to_string(WithCrLf(big).size()) + " for out/" + kOneMessageName + ", error code "
		"$8000701B/-2147454949 (File too large) has occured.");
	struct StreamCase {
		const char* name;
		std::string mailbox;
		long long fileSizeLimit;
		int exitCode;
		std::string combined;
	} const cases[] = {
		{"notes, a warning and the hint", future + kMailbox, -1, 0, warned},
		{"a report", kOneMessage + big, 4096, 1, failed},
	};
	// Both streams go to one file, or to one pipe. Neither is a terminal, so text held back in the
	// buffer of standard output would turn up after a later message on standard error. In the
	// second line PIPESTATUS gives the program's exit code, where the pipeline's own would be that
	// of cat.
	const char* const destinations[] = {
		"\"$0\" in.mbox out >combined 2>&1",
		"\"$0\" in.mbox out 2>&1 | cat >combined; exit ${PIPESTATUS[0]}",
	};
	for (const StreamCase& testCase : cases) {
		for (const char* destination : destinations) {
			SCOPED_TRACE(std::string(testCase.name) + ": " + destination);
			TemporaryDirectory directory;
			WriteFile(directory / "in.mbox", testCase.mailbox);
			RunOptions options;
			options.fileSizeLimit = testCase.fileSizeLimit;
			RunResult result = RunShell(destination, directory.Path(), options);
			EXPECT_EQ(result.exitCode, testCase.exitCode);
			EXPECT_EQ(ReadFile(directory / "combined"), testCase.combined);
		}
	}
}


TEST_F(EndToEndTest, DotsTakeNoWriteEach)
{
	if (!fs::exists("/proc/self/io"))
		GTEST_SKIP() << "the kernel keeps no I/O counts (/proc/self/io); writes not counted";
	std::string mailbox;
	// The senders differ, so no name needs a number and no note breaks the row of dots or forces
	// it out early.
	for (int number = 0; number < 1000; number++) {
		mailbox += "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: Sender "
			+ std::to_string(number) + "\n\nText.\n";
	}
	WriteFile(fDirectory / "in.mbox", mailbox);
	// A shell's I/O counts take in those of the children it has waited for:
	// the run with dots against the same run with -q, whose file work is the
	// same. Each $(...) adds its own write, to both differences alike.
	auto start = std::chrono::steady_clock::now();
	// The script reads the shell's count of write calls before, between and after two runs: b - a
	// covers the run with dots, c - b the quiet one. The difference leaves the writes caused by
	// the dots and the other text. $$ is the main shell also inside $(...), and the two output
	// directories differ so that both runs save under the same names.
	RunResult result = RunShell(
		"writes() { while read -r key value; do [ \"$key\" = syscw: ] && echo \"$value\"; "
		"done </proc/$$/io; }\n"
		"a=$(writes); \"$0\" in.mbox dots >dots.txt || exit; b=$(writes)\n"
		"\"$0\" -q in.mbox quiet >quiet.txt || exit; c=$(writes)\n"
		"echo $(( (b - a) - (c - b) ))",
		fDirectory.Path());
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now()
		- start).count();
	// The output is a number only if both runs succeeded, so the test must stop here before
	// std::stoi is given an empty text.
	ASSERT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(ReadFile(fDirectory / "dots.txt"), "Input file: \"in.mbox\", Output directory "
		"prefix: \"dots/\".  Working" + std::string(1000, '.') + "  Did 1000 messages.\n");
	// The first dot goes out at once, the rest at the end or once a second:
	// a few writes where a write per dot would make a thousand. The
	// sanitizers' runtimes make a few writes of their own, more with more
	// threads.
	int writes = std::stoi(result.standardOutput);
	// The time measured covers the whole script, so it is an upper bound for the writes made once
	// a second. The fixed 10 leaves room for the first and last writes and those of the runtimes.
	EXPECT_LE(writes, 10 + static_cast<int>(seconds)) << "in " << seconds << " s";
}


TEST_F(EndToEndTest, DotsOfSavedMessagesShowWhileInputPauses)
{
	// The end of a message is known only when the next separator or the end of the input arrives.
	// With four messages sent and the input still open, three are therefore complete and three
	// dots are due.
	std::string first;
	for (int number = 0; number < 4; number++) {
		first += "From s@example.com Sat Mar  9 10:00:00 2002\nFrom: Sender "
			+ std::to_string(number) + "\n\nText.\n";
	}
	WriteFile(fDirectory / "first.mbox", first);
	// This line is no separator, so it joins the body of the fourth message and the total stays at
	// four.
	WriteFile(fDirectory / "rest.mbox", "More text of the fourth message.\n");
	// The input stays open, with three messages complete and the fourth
	// begun, until their dots reached the pipe (or for 20 s at most). The
	// run has one writer: with writer threads a finished message may still
	// wait for more input to be named.
	RunResult result = RunShell(
		"mkfifo input\n"
		"\"$0\" -j 1 - out <input | cat >dots &\n"
		"exec 3>input\n"
		"cat first.mbox >&3\n"
		"for i in $(seq 200); do grep -q 'Working\\.\\.\\.' dots && break; sleep 0.1; done\n"
		"cp dots seen\n"
		"cat rest.mbox >&3\n"
		"exec 3>&-\n"
		"wait",
		fDirectory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	const std::string working = "Input file: \"-\", Output directory prefix: \"out/\".  Working";
	// The copy made during the pause must already hold three dots and not yet a fourth, so the
	// dots were written without waiting for more input or for the end of the run.
	EXPECT_EQ(ReadFile(fDirectory / "seen"), working + "...");
	EXPECT_EQ(ReadFile(fDirectory / "dots"), working + "....  Did 4 messages.\n");
	EXPECT_EQ(ReadTree(fDirectory / "out").size(), 4u);
}
