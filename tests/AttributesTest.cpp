// Checks the mail attributes of saved messages: names, types and values as
// extended attributes, the dump file on file systems without them, and the
// file times.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kits/Attributes.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// An attribute as the test expects it: type letters and value bytes.
struct Expected {
	// The four letters of the type code, such as "CSTR" or "LONG", as TypeLetters() makes them
	// from the stored code.
	std::string type;
	// The raw bytes as stored, so text values include their terminating NUL and numbers are four
	// bytes, lowest first.
	std::string value;
	// Type and value must both match byte for byte: a text without its NUL, or the right bytes
	// under another type, counts as different.
	bool operator==(const Expected& other) const = default;
};

using AttributeMap = std::map<std::string, Expected>;

// GoogleTest uses this operator to print the values of a failed comparison. The text Hi with its
// NUL shows as CSTR:Hi\x0, the number 2 as LONG:\x2\x0\x0\x0.
std::ostream&
operator<<(std::ostream& stream, const Expected& attribute)
{
	stream << attribute.type << ":";
	// The bytes are taken as unsigned, otherwise one from 0x80 up could turn negative where char
	// is signed and print as a long ffffff.. number.
	for (unsigned char byte : attribute.value) {
		if (byte >= 0x20 && byte < 0x7F)
			stream << byte;
		else
			stream << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
	}
	return stream;
}

// Takes the code's bytes from the highest down: 0x43535452 gives "CSTR".
std::string
TypeLetters(type_code type)
{
	return {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
		static_cast<char>(type >> 8), static_cast<char>(type)};
}

// A failed read is recorded as a test failure but does not stop the caller, which then compares
// whatever was read.
AttributeMap
ReadAttributeMap(const std::string& path)
{
	std::vector<StoredAttribute> attributes;
	EXPECT_EQ(ReadAttributes(path.c_str(), attributes), B_OK) << path;
	AttributeMap map;
	for (const StoredAttribute& attribute : attributes) {
		// The length is passed along because a value holds NUL bytes: built from the pointer
		// alone, the string would end at the first one and lose the terminator the tests expect.
		map[attribute.name.String()] = {TypeLetters(attribute.type),
			std::string(attribute.value.String(), static_cast<size_t>(attribute.value.Length()))};
	}
	return map;
}

Expected
String(const std::string& text)
{
	// The NUL is added as a one-character string; adding the literal "\0" would add nothing, since
	// it reads as an empty C string.
	return {"CSTR", text + std::string(1, '\0')};
}

Expected
Int32(const char* type, int32_t value)
{
	// Unsigned bits make the shifts well defined for dates before 1970. The lowest byte comes
	// first: kMarch8 is 0x3C888733 and becomes 33 87 88 3C, INT32_MIN becomes 00 00 00 80.
	uint32_t bits = static_cast<uint32_t>(value);
	return {type, std::string{static_cast<char>(bits), static_cast<char>(bits >> 8),
		static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)}};
}

// The attributes every saved message has.
AttributeMap
BaseAttributes(int32_t when, int32_t headerLength, int32_t contentLength)
{
	// The type's length of 13 is the 12 characters of text/x-email and the NUL. The status "Read"
	// with MAIL:read 2 is what a run without --keep-status gives.
	return {
		{"BEOS:TYPE", {"MIMS", std::string("text/x-email\0", 13)}},
		{"MAIL:when", Int32("TIME", when)},
		{"MAIL:header_length", Int32("LONG", headerLength)},
		{"MAIL:content_length", Int32("LONG", contentLength)},
		{"MAIL:status", String("Read")},
		{"MAIL:read", Int32("LONG", 2)},
	};
}

// Works on its own copy of map, so the base set stays as it was. A name found in both takes the
// value from more.
AttributeMap
With(AttributeMap map, const AttributeMap& more)
{
	for (const auto& [name, value] : more)
		map[name] = value;
	return map;
}

// With its newline this line has 47 characters, 48 once the saved file ends it in CR LF. The
// header lengths expected below build on that number.
const char kEnvelope[] = "From jane@example.com Fri Mar  8 09:41:07 2002\n";
const int32_t kMarch8 = 1015580467;  // Fri, 08 Mar 2002 09:41:07 +0000


// Convert() covers the tests that need one plain run. Tests that run several cases, other options
// or other target directories call RunParcelor() themselves and use only the directory, or one of
// their own.
class AttributesTest : public testing::Test {
protected:
	// Converts mailbox and returns the attributes of each file by name.
	std::map<std::string, AttributeMap> Convert(const std::string& mailbox,
		RunResult* result = nullptr)
	{
		// The name is fixed and so is the output directory, so a second call in the same test
		// would also return the files of the first.
		WriteFile(fDirectory / "in.mbox", mailbox);
		RunResult run = RunParcelor({"in.mbox", "out"}, fDirectory.Path());
		// A fatal ASSERT can't be used here, as it returns without a value and so needs a void
		// function.
		EXPECT_EQ(run.exitCode, 0) << run.standardError;
		// Without result the run must be silent, so a test that expects a warning has to pass one
		// and check the text itself.
		if (result != nullptr)
			*result = run;
		else
			EXPECT_EQ(run.standardError, "");
		std::map<std::string, AttributeMap> files;
		for (const auto& [name, content] : ReadTree(fDirectory / "out"))
			files[name] = ReadAttributeMap(fDirectory / ("out/" + name));
		return files;
	}

	// GoogleTest builds a new fixture object for each test, so tests don't see each other's
	// in.mbox or out.
	TemporaryDirectory fDirectory;
};

}  // namespace


// The whole attribute map is compared, so an attribute too many fails the test just as a missing
// one does. All three priority headers are present, and the value of Priority is the one expected.
TEST_F(AttributesTest, EveryHeaderGivesItsAttribute)
{
	std::string message = std::string(kEnvelope)
		+ "From: \"Roe, Jane\" <jane@example.com>\n"
		  "To: John Doe <john@example.com>\n"
		  "Cc: team@example.com\n"
		  "Reply-To: jane@home.example.org\n"
		  "Subject: Lunch\n"
		  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
		  "MIME-Version: 1.0\n"
		  "X-Priority: 1\n"
		  "X-MSMail-Priority: High\n"
		  "Priority: urgent\n"
		  "\n"
		  "Body.\n";
	auto files = Convert(message);
	ASSERT_EQ(files.size(), 1u);
	// Saved files have CR LF line ends, and the header includes the empty line that closes it: the
	// position of the first CR LF CR LF plus those 4 bytes. The body, "Body." with its line end,
	// makes the 7 passed below.
	int32_t headerLength = static_cast<int32_t>(WithCrLf(message).find("\r\n\r\n") + 4);
	EXPECT_EQ(files["Roe, Jane - Fri Mar  8 09:41:07 2002"],
		With(BaseAttributes(kMarch8, headerLength, 7), {
			{"MAIL:mime", String("1.0")},
			{"MAIL:from", String("\"Roe, Jane\" <jane@example.com>")},
			{"MAIL:name", String("Roe, Jane")},
			{"MAIL:to", String("John Doe <john@example.com>")},
			{"MAIL:reply", String("jane@home.example.org")},
			{"MAIL:subject", String("Lunch")},
			{"MAIL:thread", String("Lunch")},
			{"MAIL:cc", String("team@example.com")},
			{"MAIL:priority", String("urgent")},
		}));
}


TEST_F(AttributesTest, EdgeCases)
{
	// The lengths are counted with CR LF. The article line has 28 characters, so with its line end
	// and the empty line the header is 28 + 2 + 2 = 32. An empty line that ends the mailbox is not
	// counted: the subject that decodes to nothing gives 48 + 21 + 2 = 71 and a content length of
	// 0.
	struct AttributeCase {
		const char* name;
		// Holds exactly one message, since the loop below looks at a single output file.
		std::string mailbox;
		AttributeMap attributes;
	} const cases[] = {
		{"article without header lines",
			"Article 12 of comp.sys.misc:\n\nText.\n",
			BaseAttributes(0, 32, 7)},
		{"envelope without header lines: no From, name and date from the envelope",
			std::string(kEnvelope) + "\nText.\n",
			With(BaseAttributes(kMarch8, 50, 7), {
				{"MAIL:name", String("jane@example.com")}})},
		{"folded and encoded values are unfolded and decoded",
			std::string(kEnvelope) + "From: =?utf-8?q?Ren=C3=A9e?=\n <r@x>\nTo: a@x,\n\tb@x\n"
			"Subject: =?utf-8?q?caf=C3=A9?=\nMIME-Version: =?utf-8?q?1.0?=\n\n",
			With(BaseAttributes(kMarch8, 165, 0), {
				{"MAIL:from", String("Ren\xc3\xa9" "e <r@x>")},
				{"MAIL:name", String("Ren\xc3\xa9" "e")},
				{"MAIL:to", String("a@x,\tb@x")},
				{"MAIL:subject", String("caf\xc3\xa9")},
				{"MAIL:thread", String("caf\xc3\xa9")},
				{"MAIL:mime", String("1.0")}})},
		{"a value that decodes to nothing is not written",
			std::string(kEnvelope) + "Subject: =?utf-8?q?" "?=\n\n",
			With(BaseAttributes(kMarch8, 71, 0), {
				{"MAIL:name", String("jane@example.com")}})},
		{"no empty line: the whole message is header",
			"Article 1 of g:\nSubject: s\nDate: Fri, 08 Mar 2002 09:41:07 +0000\n",
			With(BaseAttributes(kMarch8, 68, 0), {{"MAIL:subject", String("s")},
				{"MAIL:thread", String("s")}})},
		{"a reply's thread is its subject without the prefixes",
			"Article 1 of g:\nSubject: Re: AW: [team] Re: Lunch (fwd)\n\n",
			With(BaseAttributes(0, 58, 0), {
				{"MAIL:subject", String("Re: AW: [team] Re: Lunch (fwd)")},
				{"MAIL:thread", String("[team] Lunch")}})},
		{"a subject of prefixes alone gives no thread",
			"Article 1 of g:\nSubject: Re: Fwd:\n\n",
			With(BaseAttributes(0, 36, 0), {{"MAIL:subject", String("Re: Fwd:")}})},
	};
	for (const AttributeCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		// A directory for each case keeps the files of earlier cases out of the count below.
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", testCase.mailbox);
		RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		auto files = ReadTree(directory / "out");
		// Must stop the test on failure: with no file, begin() in the next statement would point
		// at nothing.
		ASSERT_EQ(files.size(), 1u);
		EXPECT_EQ(ReadAttributeMap(directory / ("out/" + files.begin()->first)),
			testCase.attributes);
	}
}


// The value of each header names the header it came from, so the attribute shows which one was
// taken.
TEST_F(AttributesTest, PriorityTakesTheFirstOfPriorityXMSMailPriorityAndXPriority)
{
	// Every set of the three headers, present or absent.
	struct PriorityCase {
		bool priority;
		bool msMail;
		bool x;
		const char* value;  // null: no attribute
	} const cases[] = {
		{false, false, false, nullptr},
		{false, false, true, "x-priority"},
		{false, true, false, "msmail"},
		{false, true, true, "msmail"},
		{true, false, false, "priority"},
		{true, false, true, "priority"},
		{true, true, false, "priority"},
		{true, true, true, "priority"},
	};
	for (const PriorityCase& testCase : cases) {
		// The first operand is made a std::string because two C strings can't be added. With all
		// flags false the result is empty and the message has no header line but its envelope.
		std::string headers = std::string(testCase.priority ? "Priority: priority\n" : "")
			+ (testCase.msMail ? "X-MSMail-Priority: msmail\n" : "")
			+ (testCase.x ? "X-Priority: x-priority\n" : "");
		SCOPED_TRACE(headers);
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", std::string(kEnvelope) + headers + "\nText.\n");
		RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		auto files = ReadTree(directory / "out");
		ASSERT_EQ(files.size(), 1u);
		AttributeMap attributes = ReadAttributeMap(directory / ("out/" + files.begin()->first));
		// Absence is checked with count(), since operator[] would add the entry it looks for. In
		// the other branch a missing attribute turns into an empty entry and fails the comparison.
		if (testCase.value == nullptr) {
			EXPECT_EQ(attributes.count("MAIL:priority"), 0u);
		} else {
			EXPECT_EQ(attributes["MAIL:priority"], String(testCase.value));
		}
	}
}


// Reads the two lengths back and cuts the saved file with them, so wrong lengths show up as wrong
// text and not just as wrong numbers.
TEST_F(AttributesTest, LengthsCutEachFileIntoHeaderAndBody)
{
	// Three messages: one with a body, an article that ends in two empty lines, and one whose
	// header runs to the end of the mailbox. The empty lines before the next message are not
	// saved, which leaves the second and third with an empty body.
	std::string mailbox = std::string(kEnvelope)
		+ "From: Jane <j@example.com>\nSubject: one\n\nBody one.\n\nSecond paragraph.\n\n"
		  "Article 7 of comp.misc:\nFrom: Ann <a@example.com>\n\n\n"
		  "From bob@example.com Sat Mar  9 10:00:00 2002\nFrom: Bob <b@example.com>\n";
	auto files = Convert(mailbox);
	ASSERT_EQ(files.size(), 3u);
	// Maps each file name to its header and body. The article has no date, so its name shows the
	// start of 1970.
	const std::map<std::string, std::pair<std::string, std::string>> sections = {
		{"Jane - Fri Mar  8 09:41:07 2002",
			{WithCrLf(std::string(kEnvelope) + "From: Jane <j@example.com>\nSubject: one\n\n"),
				WithCrLf("Body one.\n\nSecond paragraph.\n")}},
		{"Ann - Thu Jan  1 00:00:00 1970",
			{WithCrLf("Article 7 of comp.misc:\nFrom: Ann <a@example.com>\n"), ""}},
		{"Bob - Sat Mar  9 10:00:00 2002",
			{WithCrLf("From bob@example.com Sat Mar  9 10:00:00 2002\nFrom: Bob <b@example.com>\n"),
				""}},
	};
	for (const auto& [name, parts] : sections) {
		SCOPED_TRACE(name);
		std::string content = ReadFile(fDirectory / ("out/" + name));
		const AttributeMap& attributes = files[name];
		int32_t headerLength = 0;
		int32_t contentLength = 0;
		// Copies the four stored bytes, lowest first, straight into the number, which gives the
		// right value on a little-endian machine. at() throws and so fails the test if the
		// attribute is missing.
		memcpy(&headerLength, attributes.at("MAIL:header_length").value.data(), 4);
		memcpy(&contentLength, attributes.at("MAIL:content_length").value.data(), 4);
		// The two parts must cover the file without gap or overlap; the comparisons below then
		// check that the cut falls in the right place.
		EXPECT_EQ(static_cast<size_t>(headerLength) + static_cast<size_t>(contentLength),
			content.size());
		EXPECT_EQ(content.substr(0, static_cast<size_t>(headerLength)), parts.first);
		EXPECT_EQ(content.substr(static_cast<size_t>(headerLength)), parts.second);
	}
}


TEST_F(AttributesTest, ModificationTimeIsTheMessageDate)
{
	// An unreadable Date: the envelope's date, else (a saved article) none.
	time_t before = time(nullptr);
	// Four messages, told apart by sender: a readable Date, an unreadable one with an envelope to
	// fall back on, an unreadable one in an article without an envelope date, and a date before
	// 1970.
	std::string mailbox = std::string(kEnvelope) + "From: Dated\n"
		"Date: Fri, 08 Mar 2002 09:41:07 +0000\n\n" + kEnvelope + "From: Enveloped\n"
		"Date: sometime\n\nArticle 3 of misc.test:\nFrom: Undated\nDate: sometime\n\n"
		+ kEnvelope + "From: Early\nDate: 1 Jan 1960 00:00:00 GMT\n\n";
	auto files = Convert(mailbox);
	struct stat dated, enveloped, undated, early;
	// These checks stop the test on failure, because the stat structures have no usable contents
	// unless the call succeeded. The path also checks the date in the file name.
	ASSERT_EQ(stat((fDirectory / "out/Dated - Fri Mar  8 09:41:07 2002").c_str(), &dated), 0);
	ASSERT_EQ(stat((fDirectory / "out/Enveloped - Fri Mar  8 09:41:07 2002").c_str(),
		&enveloped), 0);
	ASSERT_EQ(stat((fDirectory / "out/Undated - Thu Jan  1 00:00:00 1970").c_str(), &undated), 0);
	ASSERT_EQ(stat((fDirectory / "out/Early - Fri Jan  1 00:00:00 1960").c_str(), &early), 0);
	EXPECT_EQ(dated.st_mtime, kMarch8);
	EXPECT_EQ(enveloped.st_mtime, kMarch8);
	EXPECT_EQ(files["Enveloped - Fri Mar  8 09:41:07 2002"].at("MAIL:when"),
		Int32("TIME", kMarch8));
	// Without a date the name shows 1970, yet the file time is not set to 0: it stays at the time
	// of writing, which can't be earlier than the moment taken before the run.
	EXPECT_GE(undated.st_mtime, before);
	// From 1960 to 1970 there are 3653 days, three of them leap days, and 3653 * 86400 = 315619200
	// seconds.
	EXPECT_EQ(early.st_mtime, -315619200);
	EXPECT_EQ(files["Early - Fri Jan  1 00:00:00 1960"].at("MAIL:when"),
		Int32("TIME", -315619200));
}


TEST_F(AttributesTest, DatesBeyondThirtyTwoBitsAreStoredAsUnknown)
{
	struct RangeCase {
		// The weekday in the file name follows the date and not the header's word: "Mon, 1 Jan
		// 2040" is expected as "Sun Jan  1".
		const char* date;
		const char* name;
		// Seconds since 1970, in a type wide enough for values outside 32 bits. The last case,
		// -2147483649, is one second below the smallest value that fits.
		long long time;
	} const cases[] = {
		{"Mon, 1 Jan 2040 00:00:00 +0000", "Future - Sun Jan  1 00:00:00 2040", 2208988800},
		{"Mon, 1 Jan 1900 00:00:00 +0000", "Future - Mon Jan  1 00:00:00 1900", -2208988800},
		{"Fri, 13 Dec 1901 20:45:51 +0000", "Future - Fri Dec 13 20:45:51 1901", -2147483649},
	};
	for (const RangeCase& testCase : cases) {
		SCOPED_TRACE(testCase.date);
		TemporaryDirectory directory;
		WriteFile(directory / "in.mbox", std::string(kEnvelope) + "From: Future\nDate: "
			+ testCase.date + "\n\nText.\n");
		RunResult result = RunParcelor({"in.mbox", "out"}, directory.Path());
		EXPECT_EQ(result.exitCode, 0);
		std::string name = testCase.name;
		// The text is compared in full, so the run must give this one warning and no other. It
		// still succeeds, and only the attribute falls back to 0; the file name keeps the real
		// date.
		EXPECT_EQ(result.standardError, "warning: the date of \"out/" + name + "\" lies outside "
			"the 32-bit range of \"MAIL:when\"; it is stored there as 0.\n");
		EXPECT_EQ(ReadAttributeMap(directory / ("out/" + name)).at("MAIL:when"),
			Int32("TIME", 0));
		// The file keeps the real date where its file system can hold it;
		// many clamp times before 1901.
		struct stat info;
		ASSERT_EQ(stat((directory / ("out/" + name)).c_str(), &info), 0);
		if (testCase.time > 0) {
			EXPECT_EQ(info.st_mtime, testCase.time);
		}
	}
}


// The counterpart of the test above: 20:45:52 is one second later than its last case and gives
// INT32_MIN. Convert() gets no result here, so a range warning would fail the test.
TEST_F(AttributesTest, DatesAtTheEdgesOfThirtyTwoBitsAreKept)
{
	std::string mailbox = std::string(kEnvelope) + "From: First\nDate: Fri, 13 Dec 1901 "
		"20:45:52 +0000\n\n" + kEnvelope + "From: Last\nDate: Tue, 19 Jan 2038 03:14:07 "
		"+0000\n\n";
	auto files = Convert(mailbox);
	EXPECT_EQ(files["First - Fri Dec 13 20:45:52 1901"].at("MAIL:when"),
		Int32("TIME", INT32_MIN));
	EXPECT_EQ(files["Last - Tue Jan 19 03:14:07 2038"].at("MAIL:when"),
		Int32("TIME", INT32_MAX));
}


TEST_F(AttributesTest, GetfattrSeesTheSameAttributes)
{
	// MissingProgram() returns an empty string when the program is there. Otherwise the test is
	// skipped and not failed.
	if (std::string missing = MissingProgram({"getfattr"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package attr)";
	// Convert() reads the attributes through ReadAttributes(); getfattr then reads the same file
	// without that code, so a mistake shared by writing and reading would show.
	auto files = Convert(std::string(kEnvelope) + "From: Jane <j@example.com>\n"
		"Subject: Hello\nDate: Fri, 08 Mar 2002 09:41:07 +0000\n\nText.\n");
	std::string path = fDirectory / "out/Jane - Fri Mar  8 09:41:07 2002";
	// The options dump values, not just names (-d), match all names (-m -) and print values as hex
	// digits, which keeps NUL bytes readable. The quotes are needed for the spaces in the file
	// name.
	std::string command = "getfattr --absolute-names -d -m - -e hex '" + path + "'";
	FILE* pipe = popen(command.c_str(), "r");
	ASSERT_NE(pipe, nullptr);
	char line[4096];
	AttributeMap seen;
	while (fgets(line, sizeof(line), pipe) != nullptr) {
		std::string text(line);
		// A line looks like user.haiku.MAIL:subject#CSTR=0x48656c6c6f00. The type is split off at
		// the last # before the equals sign, so a # within the name would do no harm.
		size_t equals = text.find("=0x");
		size_t hash = text.rfind('#', equals);
		// Skips the line with the file name, the empty line at the end and attributes outside the
		// prefix. This has to come before the positions are used, as either may be npos.
		if (text.rfind("user.haiku.", 0) != 0 || equals == std::string::npos)
			continue;
		std::string value;
		// Starts after the three characters "=0x" and turns two digits at a time into a byte, up
		// to the line end: 48 65 6c 6c 6f 00 gives Hello and its NUL.
		for (size_t i = equals + 3; i + 1 < text.size() && text[i] != '\n'; i += 2)
			value += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
		// The prefix user.haiku. has 11 characters. In the example above the # is at 23, so the
		// name is the 12 characters from 11 on, and the type the four after the #.
		seen[text.substr(11, hash - 11)] = {text.substr(hash + 1, 4), value};
	}
	pclose(pipe);
	EXPECT_EQ(seen, files["Jane - Fri Mar  8 09:41:07 2002"]);
}


TEST_F(AttributesTest, AValueTooLargeForAnyFileSystemIsCutWithAWarning)
{
	// Larger than any file system takes for one extended attribute value.
	std::string recipients(70000, 'r');
	std::string message = std::string(kEnvelope) + "From: Jane <j@example.com>\nTo: "
		+ recipients + "\nSubject: Big\nDate: Fri, 08 Mar 2002 09:41:07 +0000\n\nText.\n";
	RunResult result;
	// The run is expected to warn, so the result is fetched and its text checked below.
	auto files = Convert(message, &result);
	std::string name = "Jane - Fri Mar  8 09:41:07 2002";
	ASSERT_EQ(files[name].count("MAIL:to"), 1u);
	const std::string& to = files[name].at("MAIL:to").value;
	// Guards the subtraction of 4 below, which would wrap around for a shorter value.
	ASSERT_GT(to.size(), 4u);
	EXPECT_LT(to.size(), 65536u);
	// A cut value ends in three dots and the NUL, and these 4 bytes count towards its size. The
	// text before them is the untouched start of the header.
	EXPECT_EQ(to, std::string(to.size() - 4, 'r') + std::string("...\0", 4));
	// The sizes count the terminating NUL, as listattr shows them.
	std::string size = std::to_string(to.size());
	// The warning writes sizes with a thousands comma, 4082 as 4,082. One comma is enough for
	// sizes of up to six digits.
	if (size.size() > 3)
		size.insert(size.size() - 3, ",");
	// The header value keeps its first 64 KB, which with the terminating
	// NUL is still one byte too many.
	EXPECT_EQ(result.standardError, "warning: To header of \"out/" + name + "\" cut from "
		"70,000 to 65,536 bytes for its attribute; the file holds all of it\n"
		"warning: MAIL:to of \"out/" + name + "\" cut from 65,537 to " + size + " bytes to fit "
		"the file system's attribute space\n");
	// Only the oversized value is shortened: the smaller attributes are whole, and the file keeps
	// the full header line.
	EXPECT_EQ(files[name].at("MAIL:subject"), String("Big"));
	EXPECT_EQ(files[name].at("MAIL:status"), String("Read"));
	EXPECT_EQ(ReadFile(fDirectory / ("out/" + name)), WithCrLf(message));
}


TEST_F(AttributesTest, KeepStatusTellsTheReadStateTheMailboxKept)
{
	// mutt and Pine write Status (R read, O old) and X-Status (A answered);
	// Thunderbird writes X-Mozilla-Status (0x0001 read, 0x0002 replied);
	// Gmail's Takeout writes X-Gmail-Labels.
	struct StatusCase {
		// Complete header lines with their line ends, inserted as they are between the Date line
		// and the empty line; an empty string adds none.
		const char* headers;
		const char* kept;  // MAIL:status with --keep-status
	} const cases[] = {
		{"", "Read"},
		{"Status: RO\n", "Read"},
		{"Status: O\n", "New"},
		{"Status: RO\nX-Status: A\n", "Replied"},
		{"Status: O\nX-Status: A\n", "Replied"},
		{"X-Status: F\n", "Read"},
		{"X-Mozilla-Status: 0001\n", "Read"},
		{"X-Mozilla-Status: 0000\n", "New"},
		{"X-Mozilla-Status: 0003\n", "Replied"},
		{"X-Mozilla-Status: 0002\n", "Replied"},
		{"X-Mozilla-Status: 8001\n", "Read"},
		{"X-Mozilla-Status: not hex\n", "Read"},
		// Where two programs disagree, a read mark wins over an unread one.
		{"Status: RO\nX-Mozilla-Status: 0000\n", "Read"},
		{"Status: O\nX-Mozilla-Status: 0001\n", "Read"},
		{"Status: O\nX-Mozilla-Status: 0002\n", "Replied"},
		// Gmail's Takeout: the label Unread among X-Gmail-Labels.
		{"X-Gmail-Labels: Unread\n", "New"},
		{"X-Gmail-Labels: Inbox,Unread,Category Updates\n", "New"},
		{"X-Gmail-Labels: Inbox, Unread \n", "New"},
		{"x-gmail-labels: Important,Unread\n", "New"},
		{"X-Gmail-Labels: Inbox,\n Unread\n", "New"},
		{"X-Gmail-Labels: Archived,Opened,Important\n", "Read"},
		{"X-Gmail-Labels: Inbox,Category Personal\n", "Read"},
		{"X-Gmail-Labels: Unreadable,unread\n", "Read"},
		{"X-Gmail-Labels: \"Unread, later\",Inbox\n", "Read"},
		// With the Status headers: the unread label wins over a read mark, an
		// answered mark over both.
		{"Status: RO\nX-Gmail-Labels: Unread\n", "New"},
		{"Status: O\nX-Gmail-Labels: Opened\n", "Read"},
		{"Status: O\nX-Gmail-Labels: Inbox\n", "Read"},
		{"X-Status: A\nX-Gmail-Labels: Unread\n", "Replied"},
	};
	// All cases go into one mailbox. The index in the sender's name gives each message its own
	// file name, by which it is found again after the run.
	std::string mailbox;
	for (size_t index = 0; index < std::size(cases); index++) {
		mailbox += std::string(kEnvelope) + "From: Sender " + std::to_string(index) + "\n"
			"Date: Fri, 08 Mar 2002 09:41:07 +0000\n" + cases[index].headers + "\nText.\n";
	}
	WriteFile(fDirectory / "in.mbox", mailbox);
	// The same mailbox is converted twice: without the option each status must be "Read" whatever
	// the headers say, with it the one in the table.
	for (bool keep : {false, true}) {
		SCOPED_TRACE(keep ? "--keep-status" : "without --keep-status");
		TemporaryDirectory directory;
		// The mailbox is given by its full path, because the program runs in another directory
		// than the one holding it.
		std::vector<std::string> arguments = {fDirectory / "in.mbox", "out"};
		if (keep)
			arguments.insert(arguments.begin(), "--keep-status");
		RunResult result = RunParcelor(arguments, directory.Path());
		ASSERT_EQ(result.exitCode, 0) << result.standardError;
		for (size_t index = 0; index < std::size(cases); index++) {
			SCOPED_TRACE(cases[index].headers);
			std::string name = "Sender " + std::to_string(index) + " - Fri Mar  8 09:41:07 2002";
			AttributeMap attributes = ReadAttributeMap(directory / ("out/" + name));
			std::string status = keep ? cases[index].kept : "Read";
			// The two attributes must agree: only "New" goes with MAIL:read 0, while "Replied"
			// counts as read and has 2.
			EXPECT_EQ(attributes.at("MAIL:status"), String(status));
			// Haiku's MAIL:read: 0 unread, 2 read.
			EXPECT_EQ(attributes.at("MAIL:read"), Int32("LONG", status == "New" ? 0 : 2));
		}
	}
}


// Saves the same mailbox to a ramfs, where the attributes go to the dump, and to a directory that
// takes them directly. The dump is then applied to copies of the ramfs files, and both sets must
// match.
TEST_F(AttributesTest, WithoutExtendedAttributesTheDumpReplaysThem)
{
	if (std::string missing = MissingProgram({"setfattr"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package attr)";
	RamFileSystem ram(fDirectory / "ram");
	if (!ram.Mounted())
		GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";

	// The second sender holds a backslash, an equals sign and a control byte, so the dump has to
	// write them in a form that setfattr turns back into the same bytes.
	std::string mailbox = std::string(kEnvelope) + "From: Jane <j@example.com>\n"
		"To: a@example.com\nSubject: One\nPriority: 2\nX-Priority: 5\n"
		"Date: Fri, 08 Mar 2002 09:41:07 +0000\n\nText.\n"
		"Article 3 of misc.test:\nFrom: back\\slash=equals\x01@example.com (Odd \x01 Name)\n\n"
		"Text.\n";
	WriteFile(fDirectory / "in.mbox", mailbox);
	std::string note = "The file system of \"ram/out/\" has no extended attributes; the "
		"attributes go to \"ram/out/Parcelor-attributes.txt\" (setfattr "
		"--restore=Parcelor-attributes.txt, run there, applies them).\n";
	// Two runs: the second appends to the first run's dump.
	for (int run = 0; run < 2; run++) {
		// Nothing is skipped without --update, so the second run saves both messages again, under
		// other names.
		RunResult result = RunParcelor({"in.mbox", "ram/out"}, fDirectory.Path());
		EXPECT_EQ(result.exitCode, 0);
		EXPECT_EQ(result.standardError, note + (run == 0 ? "" : "hint: 2 messages were "
			"already saved in ram/out; --update skips them\n"));
	}
	// Also run twice, so that the repeated messages exist here too and can be matched by file name
	// with those of the ramfs.
	RunResult reference = RunParcelor({"in.mbox", "reference"}, fDirectory.Path());
	reference = RunParcelor({"in.mbox", "reference"}, fDirectory.Path());
	ASSERT_EQ(reference.exitCode, 0);

	fs::create_directory(fDirectory / "restored");
	auto ramFiles = ReadTree(fDirectory / "ram/out");
	// Two messages from each of two runs, and the one dump that both runs share.
	ASSERT_EQ(ramFiles.size(), 5u);
	for (const auto& [name, content] : ramFiles) {
		// Writing only the contents gives files without the mail attributes, so what is found on
		// them later came from the dump.
		if (name != "Parcelor-attributes.txt")
			WriteFile(fDirectory / ("restored/" + name), content);
	}
	// The dump names its files relative to its own directory, so setfattr has to run where the
	// copies are.
	std::string command = "cd '" + (fDirectory / "restored") + "' && setfattr --restore='"
		+ (fDirectory / "ram/out/Parcelor-attributes.txt") + "'";
	ASSERT_EQ(system(command.c_str()), 0);

	auto referenceFiles = ReadTree(fDirectory / "reference");
	ASSERT_EQ(referenceFiles.size(), 4u);
	// Goes through the reference files, so a message missing among the restored ones fails as
	// well.
	for (const auto& [name, content] : referenceFiles) {
		SCOPED_TRACE(name);
		EXPECT_EQ(ReadFile(fDirectory / ("restored/" + name)), content);
		EXPECT_EQ(ReadAttributeMap(fDirectory / ("restored/" + name)),
			ReadAttributeMap(fDirectory / ("reference/" + name)));
	}
}


TEST_F(AttributesTest, DumpValuesAreCutAsAttributeValuesAreSoEveryEntryRestores)
{
	// No Linux file system keeps a value over 64 KB, so the dump cuts a
	// Subject of 64 KB (the most a header value keeps; with its terminating
	// NUL one byte too many) as a tmpfs (which keeps values up to that size)
	// does, with the same warning, and setfattr --restore puts back exactly
	// what the tmpfs holds.
	if (std::string missing = MissingProgram({"setfattr"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package attr)";
	RamFileSystem ram(fDirectory / "ram");
	if (!ram.Mounted())
		GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";
	std::string memory = fDirectory / "tmp";
	fs::create_directory(memory);
	if (mount("parcelor-test", memory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8m") != 0)
		GTEST_SKIP() << "cannot mount a tmpfs here (" << strerror(errno) << ")";
	// Unmounts on each way out of the test, failed assertions and skips included. It is declared
	// after the mount has succeeded and is destroyed before the fixture, so the mount is gone when
	// the directory is cleaned up. MNT_DETACH works even if something still uses it.
	struct Unmount {
		std::string path;
		~Unmount() { umount2(path.c_str(), MNT_DETACH); }
	} unmount{memory};
	if (!KeepsUserAttributes(memory))
		GTEST_SKIP() << "this kernel's tmpfs keeps no user extended attributes";

	std::string subject = "Long";
	// Four bytes and then two at a time: 4 + 2 * 32766 = 65536, so the loop ends exactly on the
	// limit.
	while (subject.size() < 64 * 1024)
		subject += "\xc3\xa9";  // an odd cut would split one
	ASSERT_EQ(subject.size(), 65536u);
	WriteFile(fDirectory / "in.mbox", std::string(kEnvelope) + "From: Jane <j@example.com>\n"
		"To: a@example.com\nSubject: " + subject + "\n"
		"Date: Fri, 08 Mar 2002 09:41:07 +0000\n\nText.\n");
	// This run stores real attributes on the tmpfs and gives the values that the restored dump is
	// compared with.
	RunResult reference = RunParcelor({"in.mbox", "tmp/out"}, fDirectory.Path());
	ASSERT_EQ(reference.exitCode, 0) << reference.standardError;
	RunResult result = RunParcelor({"in.mbox", "ram/out"}, fDirectory.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardError;

	const std::string name = "Jane - Fri Mar  8 09:41:07 2002";
	// The subject has no reply prefix, so the thread is the same text and is cut by the same
	// amount. Only the directory differs between the two runs.
	auto cutWarning = [&name](const std::string& directory) {
		return "warning: MAIL:thread of \"" + directory + name + "\" cut from 65,537 to "
			"65,536 bytes, MAIL:subject from 65,537 to 65,536 bytes to fit the file system's "
			"attribute space\n";
	};
	EXPECT_EQ(reference.standardError, cutWarning("tmp/out/"));
	EXPECT_EQ(result.standardError, "The file system of \"ram/out/\" has no extended "
		"attributes; the attributes go to \"ram/out/Parcelor-attributes.txt\" (setfattr "
		"--restore=Parcelor-attributes.txt, run there, applies them).\n" + cutWarning("ram/out/"));

	// The copy goes to the tmpfs, because values of this size need a file system that takes 64 KB
	// for one attribute.
	fs::create_directory(memory + "/restored");
	WriteFile(memory + "/restored/" + name, ReadFile(fDirectory / ("ram/out/" + name)));
	std::string command = "cd '" + memory + "/restored' && setfattr --restore='"
		+ (fDirectory / "ram/out/Parcelor-attributes.txt") + "'";
	ASSERT_EQ(system(command.c_str()), 0);
	AttributeMap restored = ReadAttributeMap(memory + "/restored/" + name);
	EXPECT_EQ(restored, ReadAttributeMap(memory + "/out/" + name));
	// 65532 bytes of text, three dots and the NUL make 65536. The text part is 4 + 2 * 32764
	// bytes, so it ends after a whole character.
	EXPECT_EQ(restored.at("MAIL:subject"), String(subject.substr(0, 65532) + "..."));
}


TEST_F(AttributesTest, AForeignFileWhereTheDumpWouldGoIsLeftAlone)
{
	RamFileSystem ram(fDirectory / "ram");
	if (!ram.Mounted())
		GTEST_SKIP() << "cannot mount a ramfs here (needs root rights and mount permission)";
	// The directory and the file must be there before the run, so that the program finds the
	// dump's name already taken by a text that is no dump.
	fs::create_directory(fDirectory / "ram/out");
	WriteFile(fDirectory / "ram/out/Parcelor-attributes.txt", "my own notes\n");
	WriteFile(fDirectory / "in.mbox", std::string(kEnvelope) + "From: Jane\n\nText.\n");

	RunResult result = RunParcelor({"in.mbox", "ram/out"}, fDirectory.Path());
	// Losing the attributes is reported but is no error: the message itself is still saved in
	// full, as the last check shows.
	EXPECT_EQ(result.exitCode, 0);
	EXPECT_EQ(result.standardError, "The file system of \"ram/out/\" has no extended "
		"attributes, and \"ram/out/Parcelor-attributes.txt\" cannot keep them: File exists. "
		"The attributes of this run are lost.\n");
	EXPECT_EQ(ReadFile(fDirectory / "ram/out/Parcelor-attributes.txt"), "my own notes\n");
	EXPECT_EQ(ReadFile(fDirectory / "ram/out/Jane - Fri Mar  8 09:41:07 2002"),
		WithCrLf(std::string(kEnvelope) + "From: Jane\n\nText.\n"));
}
