// Runs the built listattr on files that the built Parcelor wrote, in a
// temporary directory, and compares its standard output, standard error and
// exit code in its three forms; the JSON form is also read back with
// Python's json module. Missing, unreadable and attribute-less files, and
// the command line, are checked the same way.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

#include "listattr/CommandLine.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every header that gives an attribute, and a subject with an escape byte.
const std::string kJaneMessage
	= "From jane@example.com Fri Mar  8 09:41:07 2002\n"
	  "From: Jane Roe <jane@example.com>\n"
	  "To: john@example.com\n"
	  "Cc: ann@example.org\n"
	  "Reply-To: jane@home.example.org\n"
	  "Subject: Lunch \x1B[31mnow\n"
	  "MIME-Version: 1.0\n"
	  "Priority: urgent\n"
	  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
	  "\n"
	  "Body.\n";

// A Latin-1 sender. Parcelor stores it as UTF-8; the test then gives the
// file its Latin-1 name and values, as files copied from elsewhere may have,
// so that both the name of the file and two of its values are not UTF-8.
const std::string kReneMessage
	= "From rene@example.com Sat Mar  9 10:00:00 2002\n"
	  "From: Ren\xE9 Roe <rene@example.com>\n"
	  "Date: Sat, 09 Mar 2002 10:00:00 +0000\n"
	  "\n"
	  "Text.\n";

// Paths are relative to the temporary directory, where both programs run. The day of the month is
// padded to two places, hence the two spaces before 8.
const std::string kJane = "out/Jane Roe - Fri Mar  8 09:41:07 2002";
// These are the raw bytes of the name on disk. The lone byte E9 is "é" in Latin-1 but not valid
// UTF-8, so listattr has to show this path differently in each form.
const std::string kRene = "out/Ren\xE9 Roe - Sat Mar  9 10:00:00 2002";
// A file without typed attributes still gets its heading, or a JSON record with empty collections.
const std::string kPlain = "plain.txt";

// How listattr shows one attribute: its line without and with -l, and its
// JSON object.
struct Shown {
	// The number is the stored size in bytes, which for strings includes the terminating NUL:
	// "text/x-email" has 12 characters and shows 13.
	std::string line;
	// Control bytes and bytes that are not UTF-8 appear as \x and two hex digits, so the quoted
	// text stays printable.
	std::string longLine;
	// Expected takes the "value" out of this object again through JsonValue, so "value" has to
	// come last, or directly before "raw_hex".
	std::string json;
};

using ShownAttributes = std::map<std::string, Shown>;

// The map is for lookup by name; its own order plays no part in the expected text. The header
// length can be checked by hand: the header of kJaneMessage, from its "From " line through the
// blank line, is 252 bytes in 10 lines, and 262 counts one byte more for each line, as with
// two-byte line ends. "Body.\n" likewise gives 7 rather than 6.
const ShownAttributes kJaneAttributes = {
	{"BEOS:TYPE", {"MIME str      13  BEOS:TYPE",
		"MIME str      13  BEOS:TYPE            \"text/x-email\"",
		"{\"name\": \"BEOS:TYPE\", \"type\": \"MIMS\", \"value\": \"text/x-email\"}"}},
	{"MAIL:when", {"Time           4  MAIL:when",
		"Time           4  MAIL:when            1015580467 (Fri Mar  8 09:41:07 2002)",
		"{\"name\": \"MAIL:when\", \"type\": \"TIME\", \"value\": 1015580467}"}},
	{"MAIL:mime", {"Text           4  MAIL:mime",
		"Text           4  MAIL:mime            \"1.0\"",
		"{\"name\": \"MAIL:mime\", \"type\": \"CSTR\", \"value\": \"1.0\"}"}},
	{"MAIL:header_length", {"Int-32         4  MAIL:header_length",
		"Int-32         4  MAIL:header_length   262",
		"{\"name\": \"MAIL:header_length\", \"type\": \"LONG\", \"value\": 262}"}},
	{"MAIL:content_length", {"Int-32         4  MAIL:content_length",
		"Int-32         4  MAIL:content_length  7",
		"{\"name\": \"MAIL:content_length\", \"type\": \"LONG\", \"value\": 7}"}},
	{"MAIL:read", {"Int-32         4  MAIL:read",
		"Int-32         4  MAIL:read            2",
		"{\"name\": \"MAIL:read\", \"type\": \"LONG\", \"value\": 2}"}},
	{"MAIL:from", {"Text          28  MAIL:from",
		"Text          28  MAIL:from            \"Jane Roe <jane@example.com>\"",
		"{\"name\": \"MAIL:from\", \"type\": \"CSTR\", "
		"\"value\": \"Jane Roe <jane@example.com>\"}"}},
	{"MAIL:name", {"Text           9  MAIL:name",
		"Text           9  MAIL:name            \"Jane Roe\"",
		"{\"name\": \"MAIL:name\", \"type\": \"CSTR\", \"value\": \"Jane Roe\"}"}},
	{"MAIL:to", {"Text          17  MAIL:to",
		"Text          17  MAIL:to              \"john@example.com\"",
		"{\"name\": \"MAIL:to\", \"type\": \"CSTR\", \"value\": \"john@example.com\"}"}},
	{"MAIL:cc", {"Text          16  MAIL:cc",
		"Text          16  MAIL:cc              \"ann@example.org\"",
		"{\"name\": \"MAIL:cc\", \"type\": \"CSTR\", \"value\": \"ann@example.org\"}"}},
	{"MAIL:reply", {"Text          22  MAIL:reply",
		"Text          22  MAIL:reply           \"jane@home.example.org\"",
		"{\"name\": \"MAIL:reply\", \"type\": \"CSTR\", \"value\": \"jane@home.example.org\"}"}},
	{"MAIL:subject", {"Text          15  MAIL:subject",
		"Text          15  MAIL:subject         \"Lunch \\x1b[31mnow\"",
		"{\"name\": \"MAIL:subject\", \"type\": \"CSTR\", \"value\": \"Lunch \\u001b[31mnow\"}"}},
	{"MAIL:thread", {"Text          15  MAIL:thread",
		"Text          15  MAIL:thread          \"Lunch \\x1b[31mnow\"",
		"{\"name\": \"MAIL:thread\", \"type\": \"CSTR\", \"value\": \"Lunch \\u001b[31mnow\"}"}},
	{"MAIL:priority", {"Text           7  MAIL:priority",
		"Text           7  MAIL:priority        \"urgent\"",
		"{\"name\": \"MAIL:priority\", \"type\": \"CSTR\", \"value\": \"urgent\"}"}},
	{"MAIL:status", {"Text           5  MAIL:status",
		"Text           5  MAIL:status          \"Read\"",
		"{\"name\": \"MAIL:status\", \"type\": \"CSTR\", \"value\": \"Read\"}"}},
};

// Besides Parcelor's attributes the test gives this file an attribute of a
// type listattr has no word for, and a user attribute of another form,
// which listattr leaves out.
const ShownAttributes kReneAttributes = {
	{"BEOS:TYPE", {"MIME str      13  BEOS:TYPE",
		"MIME str      13  BEOS:TYPE            \"text/x-email\"",
		"{\"name\": \"BEOS:TYPE\", \"type\": \"MIMS\", \"value\": \"text/x-email\"}"}},
	{"MAIL:when", {"Time           4  MAIL:when",
		"Time           4  MAIL:when            1015668000 (Sat Mar  9 10:00:00 2002)",
		"{\"name\": \"MAIL:when\", \"type\": \"TIME\", \"value\": 1015668000}"}},
	{"MAIL:header_length", {"Int-32         4  MAIL:header_length",
		"Int-32         4  MAIL:header_length   124",
		"{\"name\": \"MAIL:header_length\", \"type\": \"LONG\", \"value\": 124}"}},
	{"MAIL:content_length", {"Int-32         4  MAIL:content_length",
		"Int-32         4  MAIL:content_length  7",
		"{\"name\": \"MAIL:content_length\", \"type\": \"LONG\", \"value\": 7}"}},
	{"MAIL:read", {"Int-32         4  MAIL:read",
		"Int-32         4  MAIL:read            2",
		"{\"name\": \"MAIL:read\", \"type\": \"LONG\", \"value\": 2}"}},
	{"MAIL:from", {"Text          28  MAIL:from",
		"Text          28  MAIL:from            \"Ren\\xe9 Roe <rene@example.com>\"",
		"{\"name\": \"MAIL:from\", \"type\": \"CSTR\", "
		"\"value\": \"Ren\xEF\xBF\xBD Roe <rene@example.com>\", "
		"\"raw_hex\": \"52656ee920526f65203c72656e65406578616d706c652e636f6d3e00\"}"}},
	{"MAIL:name", {"Text           9  MAIL:name",
		"Text           9  MAIL:name            \"Ren\\xe9 Roe\"",
		"{\"name\": \"MAIL:name\", \"type\": \"CSTR\", \"value\": \"Ren\xEF\xBF\xBD Roe\", "
		"\"raw_hex\": \"52656ee920526f6500\"}"}},
	{"MAIL:status", {"Text           5  MAIL:status",
		"Text           5  MAIL:status          \"Read\"",
		"{\"name\": \"MAIL:status\", \"type\": \"CSTR\", \"value\": \"Read\"}"}},
	{"TEST:raw", {"'RAWT'         3  TEST:raw",
		"'RAWT'         3  TEST:raw             0x00ff41",
		"{\"name\": \"TEST:raw\", \"type\": \"RAWT\", \"raw_hex\": \"00ff41\"}"}},
};

// This path is plain ASCII without quotes or backslashes, so it stands in JSON unchanged and needs
// no "file_hex".
const std::string kJaneJsonPath = "\"file\": \"out/Jane Roe - Fri Mar  8 09:41:07 2002\"";
// JSON text must be valid UTF-8, so the byte E9 becomes U+FFFD, written here as EF BF BD. That
// loses the original byte, and "file_hex" therefore repeats the whole path byte by byte, with e9
// after 52656e ("Ren").
const std::string kReneJsonPath = "\"file\": \"out/Ren\xEF\xBF\xBD Roe - Sat Mar  9 10:00:00 "
	"2002\", \"file_hex\": \"6f75742f52656ee920526f65202d20536174204d617220203920"
	"31303a30303a30302032303032\"";


// The names of the typed attributes of a file in the order the file system
// lists them, which is the order listattr keeps.
std::vector<std::string>
ListedNames(const std::string& path)
{
	// Linux limits a list of attribute names to 65536 bytes, so a single call with this buffer is
	// enough.
	std::string names(65536, '\0');
	// The call fills the buffer with names that each end in a NUL and returns the number of bytes
	// used, or -1 on failure.
	ssize_t size = listxattr(path.c_str(), names.data(), names.size());
	// This is EXPECT rather than ASSERT because ASSERT returns without a value, which a function
	// returning a vector cannot do. The next line therefore has to cope with -1.
	EXPECT_GE(size, 0) << path;
	names.resize(size < 0 ? 0 : static_cast<size_t>(size));
	std::vector<std::string> typed;
	// The string is cut to the bytes in use, so splitting at NUL yields exactly the names; the NUL
	// after the last one adds no empty name.
	std::istringstream stream(names);
	for (std::string name; std::getline(stream, name, '\0');) {
		// A stored name looks like "user.haiku.MAIL:to#CSTR": a prefix of 11 characters, the name,
		// then "#" and a type code of 4. Taking 16 from its length of 23 leaves 7, which is
		// "MAIL:to". A name with this prefix must also have the five-character ending, or the
		// subtraction cuts wrongly.
		if (name.rfind("user.haiku.", 0) == 0)
			typed.push_back(name.substr(11, name.size() - 16));
	}
	// Names outside "user.haiku.", such as the "user.comment" that SetUp adds, are left out here
	// just as listattr is expected to leave them out.
	return typed;
}


// Each test gets a new fixture object, and so its own directory, in which SetUp prepares "out" and
// plain.txt. The expected text is put together from the tables above in the order in which the
// file system really lists the attributes, since that order is not fixed.
class ListattrTest : public testing::Test {
protected:
	// The steps build on each other: Parcelor must have written the files before one is renamed,
	// and the attributes are then set under the new name. A skip or a failed ASSERT in here keeps
	// the body of the test from running.
	void SetUp() override
	{
		if (!KeepsUserAttributes(fDirectory.Path()))
			GTEST_SKIP() << "the temporary directory keeps no user extended attributes (set "
				"TMPDIR to a directory on ext4, for example)";
		// Each message begins with a "From " line, so joining the two strings gives a mailbox of
		// two messages.
		WriteFile(fDirectory / "in.mbox", kJaneMessage + kReneMessage);
		RunResult result = RunParcelor({"in.mbox", "out"}, fDirectory.Path());
		ASSERT_EQ(result.exitCode, 0) << result.standardError;
		std::string rene = fDirectory / kRene;
		// Parcelor named the file in UTF-8, with "é" as C3 A9. Renaming keeps the attributes,
		// because they belong to the file and not to its name.
		ASSERT_EQ(rename((fDirectory / "out/Ren\xC3\xA9 Roe - Sat Mar  9 10:00:00 2002").c_str(),
			rene.c_str()), 0);
		// The size of 28 is 27 characters and the NUL that ends the literal. Flags of 0 allow an
		// existing attribute to be replaced, which is needed because Parcelor already stored a
		// UTF-8 value here.
		ASSERT_EQ(setxattr(rene.c_str(), "user.haiku.MAIL:from#CSTR",
			"Ren\xE9 Roe <rene@example.com>", 28, 0), 0);
		ASSERT_EQ(setxattr(rene.c_str(), "user.haiku.MAIL:name#CSTR", "Ren\xE9 Roe", 9, 0), 0);
		// The literal is split because a hex escape takes in all hex digits that follow: "\xFFA"
		// would be read as one escape. The size is given as 3 since the value starts with a NUL.
		ASSERT_EQ(setxattr(rene.c_str(), "user.haiku.TEST:raw#RAWT", "\0\xFF" "A", 3, 0), 0);
		ASSERT_EQ(setxattr(rene.c_str(), "user.comment", "left out", 8, 0), 0);
		WriteFile(fDirectory / kPlain, "no attributes\n");
	}

	// What listattr prints for path in the form chosen by -l or --json.
	std::string Expected(const std::string& path, const ShownAttributes& shown,
		const std::string& form)
	{
		// The two constants cover the paths with a prepared JSON form. Any other path is put in as
		// it is, so it must need no JSON escaping.
		std::string jsonPath = path == kJane ? kJaneJsonPath
			: path == kRene ? kReneJsonPath : "\"file\": \"" + path + "\"";
		// The text heading shows the path with \xe9 for the Latin-1 byte, while the JSON form uses
		// U+FFFD and "file_hex".
		std::string text = form == "--json" ? "{" + jsonPath + ", \"attributes\": ["
			: "File: " + (path == kRene ? "out/Ren\\xe9 Roe - Sat Mar  9 10:00:00 2002" : path)
				+ "\n";
		// The JSON record gives the values twice: in full objects under "attributes", and as a
		// plain map from name to value under "values". The loop builds both side by side so that
		// they keep the same order.
		std::string values;
		bool first = true;
		for (const std::string& name : ListedNames(fDirectory / path)) {
			// at() throws for a name that the table lacks, so an unexpected typed attribute fails
			// the test instead of being passed over.
			const Shown& attribute = shown.at(name);
			if (form == "--json") {
				text += (first ? "" : ", ") + attribute.json;
				values += (first ? "\"" : ", \"") + name + "\": " + JsonValue(attribute.json);
			} else {
				text += (form == "-l" ? attribute.longLine : attribute.line) + "\n";
			}
			first = false;
		}
		// Each JSON record is one line, which lets the output for several files be joined by
		// simple concatenation. Without attributes the result ends in "attributes": [], "values":
		// {}}.
		return form == "--json" ? text + "], \"values\": {" + values + "}}\n" : text;
	}

	// The "value" of the JSON object of an attribute, or null.
	static std::string JsonValue(const std::string& json)
	{
		size_t start = json.find("\"value\": ");
		// TEST:raw has no "value", only "raw_hex", and so counts as null in the "values" map.
		if (start == std::string::npos)
			return "null";
		// 9 is the length of the key with its quotes, colon and space.
		start += 9;
		size_t end = json.find(", \"raw_hex\"", start);
		// The value ends before "raw_hex" if there is one, otherwise before the closing brace,
		// which is what size() - 1 drops. From {"name": "MAIL:read", "type": "LONG", "value": 2}
		// this returns 2; strings keep their quotes.
		return json.substr(start, (end == std::string::npos ? json.size() - 1 : end) - start);
	}

	// The order is fixed as Jane, Rene, plain, so a caller must name the files to listattr in that
	// order.
	std::string ExpectedAll(const std::string& form)
	{
		return Expected(kJane, kJaneAttributes, form) + Expected(kRene, kReneAttributes, form)
			+ Expected(kPlain, {}, form);
	}

	TemporaryDirectory fDirectory;
};


TEST_F(ListattrTest, ShowsParcelorsAttributesInEachForm)
{
	// Each form is copied into a std::string, so that empty() and the comparisons in Expected work
	// on the text and not on a pointer. The empty form stands for no option.
	for (std::string form : {"", "-l", "--json"}) {
		SCOPED_TRACE(form);
		std::vector<std::string> arguments = {kJane, kRene, kPlain};
		// An empty string must not be passed on, as it would reach listattr as an argument of its
		// own.
		if (!form.empty())
			arguments.insert(arguments.begin(), form);
		RunResult result = RunListattr(arguments, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, "");
		EXPECT_EQ(result.standardOutput, ExpectedAll(form));
	}
}


// A JSON reader gets back the exact values: the script prints each file and
// each attribute, sorted by name, with Python's ascii() of every string.
TEST_F(ListattrTest, JsonReadsBackWithAJsonParser)
{
	if (std::string missing = MissingProgram({"python3"}); !missing.empty())
		GTEST_SKIP() << "python3 is not installed (Debian package python3)";
	RunResult listing = RunListattr({"--json", kJane, kRene, kPlain}, fDirectory.Path());
	ASSERT_EQ(listing.exitCode, 0);
	WriteFile(fDirectory / "listing.jsonl", listing.standardOutput);
	// Strict decoding makes the script fail on any byte that is not UTF-8. Sorting takes out the
	// file system's order, so the expected output can be written down in full, and get() prints
	// None for a key that is absent. The assert checks that "values" agrees with "attributes"; if
	// it does not, Python exits with an error.
	const std::string kScript =
		"import json, sys\n"
		"for line in open(sys.argv[1], encoding='utf-8', errors='strict'):\n"
		"    record = json.loads(line)\n"
		"    print('file', ascii(record['file']), record.get('file_hex'), sorted(record))\n"
		"    for attribute in sorted(record['attributes'], key=lambda a: a['name']):\n"
		"        print(' ', attribute['name'], attribute['type'],\n"
		"              ascii(attribute.get('value')), attribute.get('raw_hex'))\n"
		"        assert record['values'][attribute['name']] == attribute.get('value')\n"
		"    print('  values', len(record['values']))\n";
	WriteFile(fDirectory / "read.py", kScript);
	RunResult result = RunProgram({"python3", "read.py", "listing.jsonl"}, fDirectory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(result.standardOutput,
		"file 'out/Jane Roe - Fri Mar  8 09:41:07 2002' None ['attributes', 'file', 'values']\n"
		"  BEOS:TYPE MIMS 'text/x-email' None\n"
		"  MAIL:cc CSTR 'ann@example.org' None\n"
		"  MAIL:content_length LONG 7 None\n"
		"  MAIL:from CSTR 'Jane Roe <jane@example.com>' None\n"
		"  MAIL:header_length LONG 262 None\n"
		"  MAIL:mime CSTR '1.0' None\n"
		"  MAIL:name CSTR 'Jane Roe' None\n"
		"  MAIL:priority CSTR 'urgent' None\n"
		"  MAIL:read LONG 2 None\n"
		"  MAIL:reply CSTR 'jane@home.example.org' None\n"
		"  MAIL:status CSTR 'Read' None\n"
		"  MAIL:subject CSTR 'Lunch \\x1b[31mnow' None\n"
		"  MAIL:thread CSTR 'Lunch \\x1b[31mnow' None\n"
		"  MAIL:to CSTR 'john@example.com' None\n"
		"  MAIL:when TIME 1015580467 None\n"
		"  values 15\n"
		"file 'out/Ren\\ufffd Roe - Sat Mar  9 10:00:00 2002' "
		"6f75742f52656ee920526f65202d20536174204d61722020392031303a30303a30302032303032 "
		"['attributes', 'file', 'file_hex', 'values']\n"
		"  BEOS:TYPE MIMS 'text/x-email' None\n"
		"  MAIL:content_length LONG 7 None\n"
		"  MAIL:from CSTR 'Ren\\ufffd Roe <rene@example.com>' "
		"52656ee920526f65203c72656e65406578616d706c652e636f6d3e00\n"
		"  MAIL:header_length LONG 124 None\n"
		"  MAIL:name CSTR 'Ren\\ufffd Roe' 52656ee920526f6500\n"
		"  MAIL:read LONG 2 None\n"
		"  MAIL:status CSTR 'Read' None\n"
		"  MAIL:when TIME 1015668000 None\n"
		"  TEST:raw RAWT None 00ff41\n"
		"  values 9\n"
		"file 'plain.txt' None ['attributes', 'file', 'values']\n"
		"  values 0\n");
}


TEST_F(ListattrTest, FollowsSymbolicLinks)
{
	// A relative link target is resolved from the directory of the link, so it is given without
	// "out/".
	fs::create_symlink("Jane Roe - Fri Mar  8 09:41:07 2002", fDirectory / "out/link");
	RunResult result = RunListattr({"out/link"}, fDirectory.Path());
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "");
	std::string expected = Expected(kJane, kJaneAttributes, "");
	// The attributes are those of the target, but the heading names the link as it was given. The
	// replacement stops before the newline and leaves the attribute lines alone.
	expected.replace(0, expected.find('\n'), "File: out/link");
	EXPECT_EQ(result.standardOutput, expected);
}


// A file that cannot be read gives one line on standard error and no
// listing; the others are still listed, and the exit status is 1.
TEST_F(ListattrTest, ReportsUnreadableFilesAndListsTheOthers)
{
	// The run below has fewer rights than the owner may have, so others need read and search
	// permission here and on "out"; without it even the readable files would fail.
	fs::permissions(fDirectory.Path(), fs::perms::owner_all | fs::perms::group_read
		| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
	fs::permissions(fDirectory / "out", fs::perms::owner_all | fs::perms::group_read
		| fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
	WriteFile(fDirectory / "secret", "");
	// The attribute is set before the permissions are removed, because setting a user attribute
	// needs write permission on the file.
	ASSERT_EQ(setxattr((fDirectory / "secret").c_str(), "user.haiku.MAIL:status#CSTR", "Read",
		5, 0), 0);
	fs::permissions(fDirectory / "secret", fs::perms::none);

	for (std::string form : {"", "-l", "--json"}) {
		SCOPED_TRACE(form);
		// The last name contains a newline, which the message must show as \n to stay on one line.
		// The unreadable names stand between and after the good ones, so stopping at the first
		// error would be noticed.
		std::vector<std::string> arguments = {kJane, "missing", kPlain, "secret", "out/x\ny"};
		if (!form.empty())
			arguments.insert(arguments.begin(), form);
		RunOptions options;
		// Root passes over file permissions, so "secret" would be readable if the tests ran as
		// root and listattr kept those rights.
		options.unprivileged = true;
		RunResult result = RunListattr(arguments, fDirectory.Path(), options);
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardOutput,
			Expected(kJane, kJaneAttributes, form) + Expected(kPlain, {}, form));
		EXPECT_EQ(result.standardError,
			"listattr: cannot read the attributes of \"missing\": No such file or directory\n"
			"listattr: cannot read the attributes of \"secret\": Permission denied\n"
			"listattr: cannot read the attributes of \"out/x\\ny\": No such file or "
			"directory\n");
	}
}


// A listing that cannot be written is an error, exit status 1, whether it
// fits the output buffer or goes past it (glibc writes a piece larger than
// its buffer at once, and the last flush then has nothing left to write).
TEST_F(ListattrTest, AListingThatCannotBeWrittenFailsTheRun)
{
	WriteFile(fDirectory / "large", "");
	// With an output buffer of 4096 bytes, one such value fits and two do not, so the cases below
	// reach both situations. The stored 3001 bytes also stay within a 4096-byte block, to which
	// ext4 normally limits attributes.
	const std::string value(3000, 's');
	ASSERT_EQ(setxattr((fDirectory / "large").c_str(), "user.haiku.MAIL:subject#CSTR",
		value.c_str(), value.size() + 1, 0), 0);
	// After "sh -c script" the first argument becomes $0, here the listattr binary, and the rest
	// become "$@"; the quotes keep paths with spaces whole. Writing to /dev/full fails with "No
	// space left on device", while standard error still reaches the test.
	const std::string script = "exec \"$0\" \"$@\" >/dev/full";
	const std::vector<std::string> cases[] = {
		{"-l", kJane},
		{"-l", "large", "large"},
		{"--json", "large", "large"},
		{"-a", "MAIL:subject", "large", "large"},
		{"-l", kJane, "large", kPlain, "large"},
		{"--help"},
	};
	for (const std::vector<std::string>& arguments : cases) {
		SCOPED_TRACE(arguments[0] + " " + arguments.back());
		std::vector<std::string> commandLine = {"sh", "-c", script, LISTATTR_BINARY};
		commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
		RunResult result = RunProgram(commandLine, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 1);
		// For --help just the exit status is checked, since what fails there is not a listing.
		if (arguments[0] != "--help") {
			EXPECT_EQ(result.standardError,
				"listattr: cannot write the listing: No space left on device\n");
		}
	}
}


// -a prints the bare values, one per line, for scripts; a file that lacks
// one is an error for that file, and the other files are still printed.
TEST_F(ListattrTest, PrintsTheValuesAskedFor)
{
	// Messages show the path with the byte escaped, unlike the raw bytes in kRene.
	const std::string kRenePath = "out/Ren\\xe9 Roe - Sat Mar  9 10:00:00 2002";
	struct {
		// Options may follow the file, be shortened (--attr) or be joined (-la). Several -a
		// options are answered in the order asked, not in the order of the file system.
		std::vector<std::string> arguments;
		int exitCode;
		// Strings come out as raw bytes unless -l is given, which escapes them but adds no quotes.
		// In the last case Rene has MAIL:name but lacks MAIL:cc, and neither is printed: a file
		// gives all the values asked for or none.
		std::string standardOutput;
		std::string standardError;
	} const cases[] = {
		{{"-a", "MAIL:name", kJane, kRene}, 0, "Jane Roe\nRen\xE9 Roe\n", ""},
		{{kJane, "--attribute=MAIL:subject"}, 0, "Lunch \x1B[31mnow\n", ""},
		{{"-l", "-a", "MAIL:subject", kJane}, 0, "Lunch \\x1b[31mnow\n", ""},
		{{"-la", "MAIL:name", kRene}, 0, "Ren\\xe9 Roe\n", ""},
		{{"-a", "MAIL:from", "--attr", "MAIL:when", "-a", "MAIL:header_length", kJane}, 0,
			"Jane Roe <jane@example.com>\n1015580467\n262\n", ""},
		{{"-a", "TEST:raw", kRene}, 0, "0x00ff41\n", ""},
		{{"-a", "MAIL:cc", kRene, kJane, kPlain}, 1, "ann@example.org\n",
			"listattr: no attribute \"MAIL:cc\" on \"" + kRenePath + "\"\n"
			"listattr: no attribute \"MAIL:cc\" on \"plain.txt\"\n"},
		{{"-a", "MAIL:name", "-a", "MAIL:cc", kRene, "missing", kJane}, 1,
			"Jane Roe\nann@example.org\n",
			"listattr: no attribute \"MAIL:cc\" on \"" + kRenePath + "\"\n"
			"listattr: cannot read the attributes of \"missing\": No such file or "
			"directory\n"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.standardOutput);
		RunResult result = RunListattr(testCase.arguments, fDirectory.Path());
		EXPECT_EQ(result.exitCode, testCase.exitCode);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, testCase.standardError);
	}
}


// A directory stands for the regular files directly in it, in byte order
// of their names, so "listattr out" lists what "listattr out/*" would
// without the shell's argument list; -r also lists its subdirectories.
TEST_F(ListattrTest, ListsTheFilesOfADirectory)
{
	std::string mailbox;
	// The number in the sender gives each message its own file name, and the same number in the
	// subject shows whose value was printed.
	for (int number = 0; number < 5000; number++) {
		mailbox += "From s Sat Mar  9 10:00:00 2002\nFrom: Sender " + std::to_string(number)
			+ "\nDate: Sat, 09 Mar 2002 10:00:00 +0000\nSubject: " + std::to_string(number)
			+ "\n\nText.\n";
	}
	WriteFile(fDirectory / "big.mbox", mailbox);
	ASSERT_EQ(RunParcelor({"-q", "big.mbox", "big"}, fDirectory.Path()).exitCode, 0);
	// Entries that are no regular file are passed over; a link to one counts.
	fs::create_directory(fDirectory / "big/sub");
	WriteFile(fDirectory / "big/sub/inner", "");
	// A fifo without a writer would block a program that simply opened it for reading.
	ASSERT_EQ(mkfifo((fDirectory / "big/fifo").c_str(), 0644), 0);
	fs::create_symlink("Sender 1 - Sat Mar  9 10:00:00 2002", fDirectory / "big/link");
	fs::create_symlink("sub", fDirectory / "big/sub-link");

	std::vector<std::string> names;
	// is_regular_file() follows links, so "link" is counted, while "sub", "sub-link" and the fifo
	// are not. That makes 5000 messages and one link, the 5001 below.
	for (const fs::directory_entry& entry : fs::directory_iterator(fDirectory / "big")) {
		if (entry.is_regular_file())
			names.push_back(entry.path().filename());
	}
	// Strings compare byte by byte, not by number: "Sender 1 -" comes first, then "Sender 10 -",
	// then "Sender 2 -".
	std::sort(names.begin(), names.end());
	ASSERT_EQ(names.size(), 5001u);
	std::vector<std::string> paths;
	for (const std::string& name : names)
		paths.push_back("big/" + name);
	for (const char* form : {"-l", "--json"}) {
		SCOPED_TRACE(form);
		std::vector<std::string> byName = paths;
		byName.insert(byName.begin(), form);
		RunResult expected = RunListattr(byName, fDirectory.Path());
		ASSERT_EQ(expected.exitCode, 0);
		// A trailing slash must not change the paths shown; both spellings have to give "big/" and
		// the name, as in the list of single files.
		for (const char* directory : {"big", "big/"}) {
			RunResult result = RunListattr({form, directory}, fDirectory.Path());
			EXPECT_EQ(result.exitCode, 0);
			EXPECT_EQ(result.standardError, "");
			// EXPECT_EQ would print both complete listings on a failure, thousands of files long,
			// so only the beginning is shown.
			EXPECT_TRUE(result.standardOutput == expected.standardOutput)
				<< result.standardOutput.substr(0, 400);
		}
	}

	// -r lists a subdirectory at its place in the name order, but follows no
	// link to one.
	RunResult recursive = RunListattr({"-r", "-a", "MAIL:subject", "out", "big"},
		fDirectory.Path());
	// Two files lack a subject, Rene's message and the empty "inner", and either is enough for
	// exit status 1.
	EXPECT_EQ(recursive.exitCode, 1);
	std::vector<std::string> subjects = paths;
	subjects.insert(subjects.begin(), {"-a", "MAIL:subject"});
	RunResult flat = RunListattr(subjects, fDirectory.Path());
	EXPECT_EQ(flat.exitCode, 0);
	EXPECT_EQ(recursive.standardError,
		"listattr: no attribute \"MAIL:subject\" on \"out/Ren\\xe9 Roe - Sat Mar  9 10:00:00 "
		"2002\"\n"
		"listattr: no attribute \"MAIL:subject\" on \"big/sub/inner\"\n");
	// "inner" adds nothing to standard output, so the part for "big" equals the flat run although
	// the subdirectory was visited.
	EXPECT_EQ(recursive.standardOutput, "Lunch \x1B[31mnow\n" + flat.standardOutput);
	RunResult listed = RunListattr({"--recursive", "."}, fDirectory.Path());
	EXPECT_EQ(listed.exitCode, 0);
	const std::string& text = listed.standardOutput;
	// Among the entries of "big" an upper-case S sorts before the lower-case names, so the first
	// message leads.
	EXPECT_EQ(text.rfind("File: ./big/Sender 0 - ", 0), 0u) << text.substr(0, 200);
	size_t inner = text.find("File: ./big/sub/inner\n");
	size_t bigMailbox = text.find("File: ./big.mbox\n");
	// npos is the largest value of its type, so without these checks a missing big.mbox would
	// satisfy the next comparison.
	EXPECT_NE(inner, std::string::npos);
	EXPECT_NE(bigMailbox, std::string::npos);
	// Entries are ordered by bare name, where "big" comes before "big.mbox". Sorting whole paths
	// would turn this round, since '.' is smaller than '/'.
	EXPECT_LT(inner, bigMailbox);
	EXPECT_LT(bigMailbox, text.find("File: ./out/Jane Roe"));
	EXPECT_EQ(text.find("File: ./big/sub-link/"), std::string::npos);
	EXPECT_EQ(text.find("fifo"), std::string::npos);
}


TEST(ListattrFileSystemTest, ReportsAFileSystemWithoutUserAttributes)
{
	TemporaryDirectory directory;
	// Declared after the directory it lies in, this object is destroyed before it.
	RamFileSystem ram(directory / "ram");
	if (!ram.Mounted())
		GTEST_SKIP() << "mounting a ramfs needs root rights";
	WriteFile(directory / "ram/file", "text\n");
	WriteFile(directory / "file", "text\n");
	for (std::string form : {"", "--json"}) {
		std::vector<std::string> arguments = {"ram/file", "file"};
		if (!form.empty())
			arguments.insert(arguments.begin(), form);
		RunResult result = RunListattr(arguments, directory.Path());
		EXPECT_EQ(result.exitCode, 1);
		// "file" lies outside the ramfs and is still listed, although the file before it failed.
		EXPECT_EQ(result.standardOutput, form == "--json"
			? "{\"file\": \"file\", \"attributes\": [], \"values\": {}}\n" : "File: file\n");
		EXPECT_EQ(result.standardError, "listattr: cannot read the attributes of "
			"\"ram/file\": its file system keeps no user extended attributes\n");
	}
}


TEST(ListattrCommandLineTest, UsageErrorsPointToHelp)
{
	// The directory stays empty and "file" does not exist, yet no message mentions that: the
	// command line is rejected before any file is looked at.
	TemporaryDirectory directory;
	struct {
		std::vector<std::string> arguments;
		// This is just the middle of the message; the check below adds the program name and the
		// pointer to --help.
		std::string message;
	} const cases[] = {
		{{}, "no file given"},
		{{"-l", "--json"}, "no file given"},
		{{"-x", "file"}, "unknown option '-x'"},
		{{"file", "--long"}, "unknown option '--long'"},
		{{"--json=1", "file"}, "option '--json' takes no value"},
		{{"file", "-a"}, "option '-a' needs an attribute name"},
		{{"-a", "MAIL:to", "--json", "file"},
			"options '--attribute' and '--json' do not go together"},
		{{"--json", "--attribute=MAIL:to", "file"},
			"options '--attribute' and '--json' do not go together"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.message);
		RunResult result = RunListattr(testCase.arguments, directory.Path());
		// Status 2 marks a wrong command line, as against 1 for files that could not be listed.
		EXPECT_EQ(result.exitCode, 2);
		EXPECT_EQ(result.standardOutput, "");
		EXPECT_EQ(result.standardError,
			"listattr: " + testCase.message + "; see \"listattr --help\".\n");
	}
}


TEST(ListattrCommandLineTest, HelpAndVersion)
{
	TemporaryDirectory directory;
	for (std::string option : {"-h", "--help"}) {
		// "missing" does not exist, so exit status 0 shows that help is printed without looking at
		// the files.
		RunResult result = RunListattr({option, "missing"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardOutput, ListattrHelp());
		EXPECT_EQ(result.standardError, "");
	}
	// The first line of the help must be built from the same usage text as the constant, so the
	// two cannot drift apart.
	EXPECT_EQ(ListattrHelp().substr(0, ListattrHelp().find('\n')),
		std::string("Usage: ") + kListattrUsage);
	for (std::string option : {"-V", "--version"}) {
		RunResult result = RunListattr({option}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		// The version itself is left open, so that a new one needs no change here.
		EXPECT_EQ(result.standardOutput.rfind("listattr (Parcelor) ", 0), 0u)
			<< result.standardOutput;
		EXPECT_EQ(result.standardError, "");
	}
}

}  // namespace
