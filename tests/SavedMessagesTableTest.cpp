// The table of --update's saved messages: every file of a directory is found
// by its identity, with the files that share its key and no others, alike
// when the directory is read on one thread or several.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mail/MessageIdentity.h"
#include "tests/TestSupport.h"
#include "update/ExistingMessages.h"

namespace {

MessageIdentity
IdentityOf(const std::string& text)
{
	IdentityScanner identity;
	identity.Add(text.data(), text.size());
	identity.Finish();
	return identity.Identity();
}


// Files 0 to 999 have one of 400 Message-IDs (so 3 or 2 files share one),
// each its own body; the rest have none and differ in a header.
const int kWithId = 1000;
const int kIds = 400;
const int kFiles = 1200;

std::string
FileName(int index)
{
	return "saved " + std::to_string(index);
}


std::string
FileText(int index)
{
	if (index < kWithId) {
		return "From: Jane Roe <jane@example.com>\r\nMessage-ID: <m" + std::to_string(index % kIds)
			+ "@example.com>\r\n\r\nbody " + std::to_string(index) + "\r\n";
	}
	return "From: Jane Roe <jane@example.com>\r\nSubject: s" + std::to_string(index)
		+ "\r\n\r\nbody\r\n";
}


TEST(SavedMessagesTableTest, EachFileIsFoundWithTheFilesOfItsKeyOnly)
{
	TemporaryDirectory directory;
	for (int index = 0; index < kFiles; index++)
		WriteFile(directory / FileName(index), FileText(index));
	int descriptor = open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(descriptor, 0);
	for (int threads : {1, 4}) {
		SCOPED_TRACE("threads " + std::to_string(threads));
		ExistingMessages existing;
		ASSERT_EQ(existing.Read(descriptor, threads), B_OK);
		EXPECT_EQ(existing.UnreadableCount(), 0);
		for (int index = 0; index < kFiles; index++) {
			SCOPED_TRACE(FileName(index));
			std::string text = FileText(index);
			MessageIdentity identity = IdentityOf(text);
			ASSERT_TRUE(existing.Knows(identity));
			std::vector<std::string> names;
			std::vector<std::string> holding;
			for (const ExistingMessages::File* file : existing.Find(identity)) {
				std::string name;
				ASSERT_TRUE(existing.NameOf(*file, name));
				names.push_back(name);
				if (existing.Holds(*file, identity))
					holding.push_back(name);
				if (name == FileName(index)) {
					EXPECT_EQ(file->KeptLength(), static_cast<int64_t>(text.size()));
				}
			}
			std::vector<std::string> expected;
			for (int other = index < kWithId ? index % kIds : index;
				 other < (index < kWithId ? kWithId : index + 1);
				 other += index < kWithId ? kIds : 1)
				expected.push_back(FileName(other));
			std::sort(names.begin(), names.end());
			std::sort(expected.begin(), expected.end());
			EXPECT_EQ(names, expected);
			EXPECT_EQ(holding, std::vector<std::string>{FileName(index)});
		}
		// Another body under a known Message-ID, and a text no file has.
		MessageIdentity otherBody = IdentityOf(
			"From: Jane Roe <jane@example.com>\r\nMessage-ID: <m7@example.com>\r\n\r\nnew\r\n");
		ASSERT_TRUE(existing.Knows(otherBody));
		for (const ExistingMessages::File* file : existing.Find(otherBody))
			EXPECT_FALSE(existing.Holds(*file, otherBody)) << file->inode;
		MessageIdentity unknown = IdentityOf(FileText(kFiles));
		EXPECT_FALSE(existing.Knows(unknown));
		EXPECT_TRUE(existing.Find(unknown).empty());
	}
	close(descriptor);
}


TEST(SavedMessagesTableTest, AnEmptyDirectoryKnowsNothing)
{
	TemporaryDirectory directory;
	int descriptor = open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(descriptor, 0);
	ExistingMessages existing;
	ASSERT_EQ(existing.Read(descriptor, 4), B_OK);
	MessageIdentity identity = IdentityOf(FileText(0));
	EXPECT_FALSE(existing.Knows(identity));
	EXPECT_TRUE(existing.Find(identity).empty());
	close(descriptor);
}

}  // namespace
