// Checks that no attribute is lost for size: long text values are cut to fit
// the attribute space of an ext4 file, with one warning, and a message whose
// attributes cannot be written at all (a full disk) fails and gets no name,
// whichever way files are made.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "mailfile/AttributeFitting.h"
#include "kits/Attributes.h"
#include "store/OutputDirectory.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr long kExt4Magic = 0xEF53;

// The attributes of a file by name, values without the terminating NUL of
// strings.
std::map<std::string, std::string>
ReadValues(const std::string& path)
{
	std::vector<StoredAttribute> attributes;
	EXPECT_EQ(ReadAttributes(path.c_str(), attributes), B_OK) << path;
	std::map<std::string, std::string> values;
	for (const StoredAttribute& attribute : attributes) {
		std::string value(attribute.value.String(), static_cast<size_t>(attribute.value.Length()));
		if (attribute.type == B_STRING_TYPE && !value.empty() && value.back() == '\0')
			value.pop_back();
		values[attribute.name.String()] = value;
	}
	return values;
}


bool
IsValidUtf8(const std::string& text)
{
	for (size_t index = 0; index < text.size();) {
		unsigned char byte = static_cast<unsigned char>(text[index]);
		size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3
			: (byte >> 3) == 30 ? 4 : 0;
		if (length == 0 || index + length > text.size())
			return false;
		for (size_t next = 1; next < length; next++) {
			if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80)
				return false;
		}
		index += length;
	}
	return true;
}


std::string
Grouped(size_t number)
{
	std::string digits = std::to_string(number);
	std::string grouped;
	for (size_t index = 0; index < digits.size(); index++) {
		if (index > 0 && (digits.size() - index) % 3 == 0)
			grouped += ',';
		grouped += digits[index];
	}
	return grouped;
}


// A small ext4 file system in an image file, loop-mounted at path (a new
// directory) for the life of the object. Needs root, mkfs.ext4 and mount;
// Reason() says why it could not be had.
class Ext4Image {
public:
	Ext4Image(const std::string& path, const std::string& mkfsOptions)
		:
		fPath(path)
	{
		if (geteuid() != 0) {
			fReason = "mounting an ext4 image needs root";
			return;
		}
		if (std::string missing = MissingProgram({"mkfs.ext4", "mount"}); !missing.empty()) {
			fReason = missing + " is not installed (Debian packages e2fsprogs, mount)";
			return;
		}
		fs::create_directory(path);
		std::string image = path + ".img";
		std::string command = "truncate -s 2M '" + image + "' && mkfs.ext4 -q -F "
			+ mkfsOptions + " '" + image + "' && mount -o loop '" + image + "' '" + path + "'";
		fMounted = system(command.c_str()) == 0;
		if (!fMounted)
			fReason = "cannot make and loop-mount an ext4 image (" + command + ")";
	}
	~Ext4Image()
	{
		if (fMounted)
			umount2(fPath.c_str(), MNT_DETACH);
	}
	Ext4Image(const Ext4Image&) = delete;
	Ext4Image& operator=(const Ext4Image&) = delete;

	bool Mounted() const { return fMounted; }
	const std::string& Reason() const { return fReason; }

private:
	std::string fPath;
	bool fMounted = false;
	std::string fReason;
};


// count addresses, every tenth with a comma inside its quoted name.
std::string
AddressList(const std::string& word, int count)
{
	std::string list;
	for (int index = 0; index < count; index++) {
		if (index > 0)
			list += ",\n\t";
		if (index % 10 == 3)
			list += "\"" + word + ", No. " + std::to_string(index) + "\" <n" + std::to_string(index)
				+ "@example.com>";
		else
			list += word + " " + std::to_string(index) + " <" + word + std::to_string(index)
				+ "@example.org>";
	}
	return list;
}


// A header value as the attribute holds it: its line breaks removed.
std::string
Unfolded(std::string value)
{
	value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
	return value;
}


// Text of about size bytes of one-, two-, three- and four-byte characters.
std::string
MixedText(size_t size)
{
	std::string text;
	while (text.size() < size)
		text += "caf\xc3\xa9 \xe2\x82\xac 5 \xf0\x9f\x98\x80 ";
	return text;
}

}  // namespace


TEST(AttributeSpaceTest, CutsTextAtCommasBetweenAddressesAndAtCharacterBoundaries)
{
	struct CutCase {
		const char* name;
		std::string text;
		int64_t limit;
		bool addressList;
		std::string cut;
	} const cases[] = {
		{"short enough: whole", "a@x, b@y", 8, true, "a@x, b@y"},
		{"after the last comma that fits", "a@x, b@y, c@z", 12, true, "a@x, b@y,..."},
		{"a comma in quotes does not part addresses",
			"\"Doe, J\" <j@x>, b@y", 18, true, "\"Doe, J\" <j@x>,..."},
		{"nor one in a comment or in angle brackets",
			"a@x (Me, too), <b,c@y>, d@z", 26, true, "a@x (Me, too), <b,c@y>,..."},
		{"the first address too long: at a character boundary",
			"\"Doe, J\" <j@x>, b@y", 16, true, "\"Doe, J\" <j@x..."},
		{"text at a character boundary, not inside a character",
			"caf\xc3\xa9 \xe2\x82\xac", 7, false, "caf..."},
		{"a four-byte character kept whole", "ab\xf0\x9f\x98\x80zzzz", 9, false,
			"ab\xf0\x9f\x98\x80..."},
		{"or left out whole", "ab\xf0\x9f\x98\x80zzzz", 8, false, "ab..."},
		{"the shortest cut", "abcdef", kShortestCut, false, "..."},
	};
	for (const CutCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		BString cut = CutAttributeText(testCase.text.data(),
			static_cast<int64_t>(testCase.text.size()), testCase.limit, testCase.addressList);
		EXPECT_EQ(std::string(cut.String(), static_cast<size_t>(cut.Length())), testCase.cut);
		EXPECT_LE(cut.Length(), std::max<int64_t>(testCase.limit,
			static_cast<int64_t>(testCase.text.size())));
	}
}


TEST(AttributeSpaceTest, LongValuesAreCutSoThatEveryAttributeFits)
{
	TemporaryDirectory directory;
	// The temporary directory serves when it is on ext4; else an image.
	std::string work = directory.Path();
	std::unique_ptr<Ext4Image> image;
	struct statfs info;
	if (statfs(work.c_str(), &info) != 0 || info.f_type != kExt4Magic) {
		image = std::make_unique<Ext4Image>(directory / "ext4", "-b 4096");
		if (!image->Mounted())
			GTEST_SKIP() << image->Reason() << "; the attribute space of ext4 not tested";
		work = directory / "ext4";
	}

	const std::string to = AddressList("Person", 180);
	const std::string cc = AddressList("Member", 180);
	// Within the 64 KB a header value keeps.
	const std::string subject = MixedText(60 * 1024);
	struct SpaceCase {
		const char* name;
		std::map<std::string, std::string> headers;
		std::vector<std::string> cut;  // in the order of the warning
	} const cases[] = {
		{"To and Cc of 8 KB and a Subject of 60 KB",
			{{"To", to}, {"Cc", cc}, {"Subject", subject}, {"From", "Jane Roe <jane@example.com>"},
				{"Reply-To", "jane@home.example.org"}},
			{"MAIL:to", "MAIL:cc", "MAIL:thread", "MAIL:subject"}},
		{"a long From does not take the space of MAIL:status; To gives way first",
			{{"From", AddressList("Sender", 50)}, {"To", AddressList("Person", 60)}, {"Subject", "Hello"}},
			{"MAIL:to"}},
		{"a To of 3.7 KB alone gives way",
			{{"To", AddressList("Person", 110)}, {"From", "Jane Roe <jane@example.com>"},
				{"Subject", "Hello"}},
			{"MAIL:to"}},
		{"values shorter than the common cut are not in the warning",
			{{"To", AddressList("Person", 14)}, {"Cc", AddressList("Member", 23)},
				{"Subject", subject}},
			{"MAIL:thread", "MAIL:subject"}},
	};
	for (const SpaceCase& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		fs::remove_all(work + "/out");
		std::string message = "From jane@example.com Fri Mar  8 09:41:07 2002\n";
		for (const auto& [name, value] : testCase.headers)
			message += name + ": " + value + "\n";
		message += "MIME-Version: 1.0\nX-Priority: 3\nDate: Fri, 08 Mar 2002 09:41:07 +0000\n"
			"\nBody.\n";
		std::string small = "From ann@example.com Sat Mar  9 10:00:00 2002\nFrom: Ann\n"
			"To: bob@example.com\nDate: Sat, 09 Mar 2002 10:00:00 +0000\n\nHi.\n";
		WriteFile(work + "/in.mbox", message + small);

		RunResult result = RunParcelor({"in.mbox", "out"}, work);
		EXPECT_EQ(result.exitCode, 0) << result.standardError;
		auto tree = ReadTree(work + "/out");
		ASSERT_EQ(tree.size(), 2u);
		ASSERT_EQ(tree.count("Ann - Sat Mar  9 10:00:00 2002"), 1u);
		EXPECT_EQ(tree["Ann - Sat Mar  9 10:00:00 2002"], WithCrLf(small));
		tree.erase("Ann - Sat Mar  9 10:00:00 2002");
		std::string name = tree.begin()->first;
		EXPECT_EQ(tree[name], WithCrLf(message));
		auto values = ReadValues(work + "/out/" + name);

		// Every attribute is there; the values that were not cut are whole.
		const std::map<std::string, std::string> attributeOf = {{"To", "MAIL:to"},
			{"Cc", "MAIL:cc"}, {"Subject", "MAIL:subject"}, {"From", "MAIL:from"},
			{"Reply-To", "MAIL:reply"}};
		for (const char* always : {"BEOS:TYPE", "MAIL:when", "MAIL:header_length",
				 "MAIL:content_length", "MAIL:name", "MAIL:mime", "MAIL:priority"}) {
			EXPECT_EQ(values.count(always), 1u) << always;
		}
		EXPECT_EQ(values["MAIL:status"], "Read");
		EXPECT_EQ(values["MAIL:read"], std::string("\x02\0\0\0", 4));
		if (testCase.headers.at("Subject") == "Hello") {
			EXPECT_EQ(values["MAIL:thread"], "Hello");
		}
		std::string warning;
		for (const std::string& attribute : testCase.cut) {
			std::string full;
			for (const auto& [header, value] : testCase.headers) {
				if (attributeOf.at(header) == attribute)
					full = Unfolded(value);
			}
			// The thread of a subject without prefixes: the subject without
			// the space at its end.
			if (attribute == "MAIL:thread")
				full = subject.substr(0, subject.size() - 1);
			SCOPED_TRACE(attribute);
			ASSERT_EQ(values.count(attribute), 1u);
			const std::string& cut = values[attribute];
			ASSERT_GT(cut.size(), 3u);
			ASSERT_LT(cut.size(), full.size());
			EXPECT_EQ(cut.substr(cut.size() - 3), "...");
			std::string kept = cut.substr(0, cut.size() - 3);
			EXPECT_EQ(full.substr(0, kept.size()), kept);
			EXPECT_TRUE(IsValidUtf8(kept));
			if (attribute == "MAIL:subject" || attribute == "MAIL:thread") {
				EXPECT_NE(static_cast<unsigned char>(full[kept.size()]) & 0xC0, 0x80);
			} else {
				// After a comma between addresses: outside the quoted names.
				EXPECT_EQ(kept.back(), ',');
				EXPECT_EQ(std::count(kept.begin(), kept.end(), '"') % 2, 0);
			}
			warning += warning.empty() ? "warning: " + attribute + " of \"out/" + name + "\" cut"
				: ", " + attribute;
			warning += " from " + Grouped(full.size() + 1) + " to " + Grouped(cut.size() + 1)
				+ " bytes";
		}
		for (const auto& [header, attribute] : attributeOf) {
			bool wasCut = std::find(testCase.cut.begin(), testCase.cut.end(), attribute)
				!= testCase.cut.end();
			if (testCase.headers.count(header) > 0 && !wasCut) {
				EXPECT_EQ(values[attribute], Unfolded(testCase.headers.at(header))) << attribute;
			}
		}
		EXPECT_EQ(result.standardError,
			warning + " to fit the file system's attribute space\n");
	}
}


// A To of every size about the attribute space of a 4 KB block, 8 bytes
// apart: whichever attribute the file system refuses first, every one is
// written in the end, and the warning names exactly the values that were
// cut.
TEST(AttributeSpaceTest, EveryAttributeIsWrittenWhereverTheSpaceRunsOut)
{
	TemporaryDirectory directory;
	std::string work = directory.Path();
	std::unique_ptr<Ext4Image> image;
	struct statfs info;
	if (statfs(work.c_str(), &info) != 0 || info.f_type != kExt4Magic) {
		image = std::make_unique<Ext4Image>(directory / "ext4", "-b 4096");
		if (!image->Mounted())
			GTEST_SKIP() << image->Reason() << "; the attribute space of ext4 not tested";
		work = directory / "ext4";
	}
	const std::string addresses = Unfolded(AddressList("Person", 140));
	const std::map<std::string, std::string> fixed = {
		{"MAIL:from", "Jane Roe <jane@example.com>"}, {"MAIL:subject", "Hello"},
		{"MAIL:mime", "1.0"}, {"MAIL:priority", "3"}, {"MAIL:name", "Jane Roe"},
		{"MAIL:status", "Read"}};
	for (size_t length = 3200; length <= 4200; length += 8) {
		SCOPED_TRACE("a To of " + std::to_string(length) + " bytes");
		fs::remove_all(work + "/out");
		// Not ending in a space, which the header's value would lose.
		std::string to = addresses.substr(0, length);
		if (to.back() == ' ' || to.back() == '\t')
			to.back() = 'x';
		WriteFile(work + "/in.mbox", "From jane@example.com Fri Mar  8 09:41:07 2002\n"
			"From: Jane Roe <jane@example.com>\nTo: " + to + "\nSubject: Hello\n"
			"MIME-Version: 1.0\nX-Priority: 3\nDate: Fri, 08 Mar 2002 09:41:07 +0000\n\n"
			"Body.\n");
		RunResult result = RunParcelor({"in.mbox", "out"}, work);
		ASSERT_EQ(result.exitCode, 0) << result.standardError;
		const std::string path = "out/Jane Roe - Fri Mar  8 09:41:07 2002";
		auto values = ReadValues(work + "/" + path);
		for (const char* always : {"BEOS:TYPE", "MAIL:when", "MAIL:header_length",
				 "MAIL:content_length"}) {
			EXPECT_EQ(values.count(always), 1u) << always;
		}
		for (const auto& [name, value] : fixed)
			EXPECT_EQ(values[name], value) << name;
		ASSERT_EQ(values.count("MAIL:to"), 1u);
		if (values["MAIL:to"] == to) {
			EXPECT_EQ(result.standardError, "");
		} else {
			EXPECT_EQ(result.standardError, "warning: MAIL:to of \"" + path + "\" cut from "
				+ Grouped(to.size() + 1) + " to " + Grouped(values["MAIL:to"].size() + 1)
				+ " bytes to fit the file system's attribute space\n");
			EXPECT_LT(values["MAIL:to"].size(), to.size());
		}
	}
}


TEST(AttributeSpaceTest, AFullDiskFailsTheMessageWhoseAttributesDoNotFit)
{
	// Three messages of 2 KB on an ext4 of 1 KB blocks that is filled up to
	// its last k blocks, for k from 0 up: for some k the text of a message
	// still fits, but not the block its attributes need.
	TemporaryDirectory directory;
	Ext4Image image(directory / "ext4", "-b 1024 -m 0 -N 64");
	if (!image.Mounted())
		GTEST_SKIP() << image.Reason() << "; a full disk not tested";
	const std::string work = directory / "ext4";
	const std::string date = " - Fri Mar  8 09:41:07 2002";
	std::string mailbox;
	std::vector<std::string> messages;
	for (int index = 0; index < 3; index++) {
		std::string message = "From s Fri Mar  8 09:41:07 2002\nFrom: Sender "
			+ std::to_string(index) + " <s@example.com>\nTo: t@example.com\nSubject: s\n"
			"Date: Fri, 08 Mar 2002 09:41:07 +0000\n\n"
			+ std::string(2000, static_cast<char>('a' + index)) + "\n";
		mailbox += message;
		messages.push_back(WithCrLf(message));
	}
	WriteFile(directory / "in.mbox", mailbox);
	const std::string input = directory / "in.mbox";

	for (const char* method : {"", "exclusive"}) {
		for (const char* jobs : {"1", "8"}) {
			SCOPED_TRACE(std::string("method '") + method + "', -j " + jobs);
			ForcedMethod forced(method);
			// Failures of a message's attributes, and those after a saved file.
			int attributeFailures = 0;
			int failuresAfterAFile = 0;
			for (int free = 0; free <= 14; free++) {
				SCOPED_TRACE("blocks left: " + std::to_string(free));
				fs::remove_all(work + "/out");
				fs::create_directory(work + "/out");
				{
					// Fill the disk, then free the last blocks.
					int filler = open((work + "/filler").c_str(),
						O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
					ASSERT_GE(filler, 0);
					std::string block(1024, 'f');
					off_t size = 0;
					while (write(filler, block.data(), block.size()) > 0)
						size += static_cast<off_t>(block.size());
					fsync(filler);
					ASSERT_EQ(ftruncate(filler, std::max<off_t>(size - free * 1024, 0)), 0);
					fsync(filler);
					close(filler);
					sync();
				}
				RunResult result = RunParcelor({"-j", jobs, input, "out"}, work);
				auto tree = ReadTree(work + "/out");
				// The dots after "Working", one per saved message.
				size_t working = result.standardOutput.find("Working");
				ASSERT_NE(working, std::string::npos) << result.standardOutput;
				size_t saved = result.standardOutput.find("Did ") != std::string::npos ? 3
					: result.standardOutput.size() - working - 7;
				// Every file before the failure is complete, with its attributes.
				for (size_t index = 0; index < saved; index++) {
					std::string name = "Sender " + std::to_string(index) + date;
					EXPECT_EQ(tree[name], messages[index]) << name;
					auto values = ReadValues(work + "/out/" + name);
					EXPECT_EQ(values["MAIL:status"], "Read") << name;
					EXPECT_EQ(values["MAIL:to"], "t@example.com") << name;
				}
				if (result.exitCode == 0) {
					EXPECT_EQ(saved, 3u);
					EXPECT_EQ(result.standardError, "");
					continue;
				}
				EXPECT_EQ(result.exitCode, 1);
				ASSERT_LT(saved, 3u);
				std::string failed = "out/Sender " + std::to_string(saved) + date;
				std::string report = result.standardError;
				std::string attributeReport = "Error Message:\nUnable to write the attribute \"";
				if (report.compare(0, attributeReport.size(), attributeReport) != 0) {
					// The text itself did not fit: a short write, as before.
					EXPECT_EQ(report.substr(0, 26), "Error Message:\nOnly wrote ") << report;
					continue;
				}
				attributeFailures++;
				failuresAfterAFile += saved > 0 ? 1 : 0;
				EXPECT_NE(report.find("\" of \"" + failed + "\", error code $8000701C/-2147454948 "
					"(No space left on device) has occured.\n"), std::string::npos) << report;
				// The failed message has no name, in either way of making files.
				EXPECT_EQ(tree.size(), saved) << report;
			}
			// With one writer the blocks go to the messages in input order, so
			// the disk runs out at the same place each time. With eight, which
			// message meets the last blocks first depends on the threads, so
			// only what every failure leaves is checked above.
			if (std::string(jobs) == "1") {
				EXPECT_GT(attributeFailures, 0);
				EXPECT_GT(failuresAfterAFile, 0);
			}
		}
	}
}
