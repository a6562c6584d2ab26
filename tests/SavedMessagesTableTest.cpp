// The table of --update's saved messages: every file of a directory is found
// by its identity, with the files that share its key and no others, alike
// when the directory is read on one thread or several, on the temporary
// directory's file system and on tmpfs; a file is read again only when its
// entry still names it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mail/MessageIdentity.h"
#include "tests/TestSupport.h"
#include "update/ExistingMessages.h"

namespace {

// A saved message with a Message-ID, the longer text of the same message
// that a cut-off copy of it leaves, and the name it was saved under.
const char* const kSavedText = "From: Jane Roe <jane@example.com>\r\n"
	"Message-ID: <c@example.com>\r\n\r\nfirst line\r\n";
const char* const kSavedName = "Jane Roe - Fri Mar  8 09:41:07 2002";

std::string
LongerText()
{
	return std::string(kSavedText) + "second line\r\n";
}


// The longer text from offset on, as IsCutOffCopy reads a message.
size_t
ReadLonger(char* buffer, size_t count, int64_t offset)
{
	static const std::string longer = LongerText();
	size_t at = std::min(static_cast<size_t>(offset), longer.size());
	size_t given = std::min(count, longer.size() - at);
	memcpy(buffer, longer.data() + at, given);
	return given;
}


// Files 0 to 2499 have one of 1000 Message-IDs (so 3 or 2 files share one),
// each its own body; the rest have none and differ in a header.
const int kWithId = 2500;
const int kIds = 1000;
const int kFiles = 3000;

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


// The saved message under its name, among 40 other files.
void
WriteSavedAmongOthers(const TemporaryDirectory& directory)
{
	WriteFile(directory / kSavedName, kSavedText);
	for (int index = 0; index < 40; index++)
		WriteFile(directory / FileName(index), FileText(index));
}


// The roots of the test's directories: the temporary directory (ext4 on most
// machines), and tmpfs where /dev/shm is one; their positions in a listing
// differ (hash cookies, counters).
std::vector<std::string>
Roots()
{
	std::vector<std::string> roots{std::filesystem::temp_directory_path().string()};
	struct statfs shared;
	if (statfs("/dev/shm", &shared) == 0 && shared.f_type == 0x01021994  // TMPFS_MAGIC
		&& access("/dev/shm", W_OK) == 0)
		roots.push_back("/dev/shm");
	return roots;
}


std::string
FileSystemOf(const std::string& path)
{
	struct statfs info;
	if (statfs(path.c_str(), &info) != 0)
		return "unknown";
	char type[32];
	snprintf(type, sizeof(type), "%#lx", static_cast<unsigned long>(info.f_type));
	return type;
}


TEST(SavedMessagesTableTest, EachFileIsFoundWithTheFilesOfItsKeyOnly)
{
	for (const std::string& root : Roots()) {
		TemporaryDirectory directory(root);
		SCOPED_TRACE(root + " (file system " + FileSystemOf(directory.Path()) + ")");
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
			MessageIdentity otherBody = IdentityOf("From: Jane Roe <jane@example.com>\r\n"
				"Message-ID: <m7@example.com>\r\n\r\nnew\r\n");
			ASSERT_TRUE(existing.Knows(otherBody));
			for (const ExistingMessages::File* file : existing.Find(otherBody))
				EXPECT_FALSE(existing.Holds(*file, otherBody)) << file->inode;
			MessageIdentity unknown = IdentityOf(FileText(kFiles));
			EXPECT_FALSE(existing.Knows(unknown));
			EXPECT_TRUE(existing.Find(unknown).empty());
		}
		close(descriptor);
	}
}


// A file whose entry changes after the directory was read is not read again
// for it: the entry read again at its position (and its name, given as the
// hint) must still be of its inode. A file beside it is still found by its
// entry.
TEST(SavedMessagesTableTest, AFileRenamedOrReplacedAfterTheListingIsNotTakenForTheMessage)
{
	const std::string saved = kSavedText;
	const std::string longer = LongerText();
	const std::string name = kSavedName;
	struct Case {
		const char* what;
		std::function<void(const TemporaryDirectory&)> change;
	};
	const Case cases[] = {
		{"renamed", [&](const TemporaryDirectory& directory) {
			 ASSERT_EQ(rename((directory / name).c_str(), (directory / "moved").c_str()), 0);
		 }},
		{"removed", [&](const TemporaryDirectory& directory) {
			 ASSERT_EQ(unlink((directory / name).c_str()), 0);
		 }},
		// Made before the old one goes, so it has another inode.
		{"replaced by a copy", [&](const TemporaryDirectory& directory) {
			 WriteFile(directory / "new", saved);
			 ASSERT_EQ(rename((directory / "new").c_str(), (directory / name).c_str()), 0);
		 }},
		{"replaced by another message", [&](const TemporaryDirectory& directory) {
			 WriteFile(directory / "new", "Message-ID: <other@example.com>\r\n\r\nx\r\n");
			 ASSERT_EQ(rename((directory / "new").c_str(), (directory / name).c_str()), 0);
		 }},
	};
	IdentityScanner identity;
	identity.Add(saved.data(), saved.size());
	identity.Finish();
	IdentityScanner longerIdentity;
	longerIdentity.Add(longer.data(), longer.size());
	longerIdentity.Finish();
	for (const std::string& root : Roots()) {
		for (const Case& testCase : cases) {
			TemporaryDirectory directory(root);
			SCOPED_TRACE(root + ": " + testCase.what);
			WriteSavedAmongOthers(directory);
			int descriptor = open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
			ASSERT_GE(descriptor, 0);
			ExistingMessages existing;
			ASSERT_EQ(existing.Read(descriptor, 1), B_OK);
			std::vector<const ExistingMessages::File*> files = existing.Find(identity.Identity());
			ASSERT_EQ(files.size(), 1u);
			const ExistingMessages::File& file = *files[0];
			MessageIdentity beside = IdentityOf(FileText(7));
			ASSERT_EQ(existing.Find(beside).size(), 1u);

			testCase.change(directory);
			std::string found;
			EXPECT_FALSE(existing.NameOf(file, found)) << found;
			EXPECT_FALSE(existing.Holds(file, identity.Identity()));
			EXPECT_FALSE(existing.Holds(file, identity.Identity(), name.c_str()));
			std::string cutOffName;
			EXPECT_FALSE(existing.IsCutOffCopy(file, longerIdentity.KeptLength(), ReadLonger,
				&cutOffName)) << cutOffName;
			const ExistingMessages::File& other = *existing.Find(beside)[0];
			EXPECT_TRUE(existing.NameOf(other, found));
			EXPECT_EQ(found, FileName(7));
			EXPECT_TRUE(existing.Holds(other, beside));
			close(descriptor);
		}
	}
}


// Read before it changed, the file is a cut-off copy of the longer message,
// under its name.
TEST(SavedMessagesTableTest, ACutOffCopyIsFoundAgainByItsEntry)
{
	const std::string longer = LongerText();
	const std::string name = kSavedName;
	for (const std::string& root : Roots()) {
		TemporaryDirectory directory(root);
		SCOPED_TRACE(root);
		WriteSavedAmongOthers(directory);
		int descriptor = open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		ASSERT_GE(descriptor, 0);
		ExistingMessages existing;
		ASSERT_EQ(existing.Read(descriptor, 1), B_OK);
		IdentityScanner identity;
		identity.Add(longer.data(), longer.size());
		identity.Finish();
		std::vector<const ExistingMessages::File*> files = existing.Find(identity.Identity());
		ASSERT_EQ(files.size(), 1u);
		EXPECT_FALSE(existing.Holds(*files[0], identity.Identity()));
		std::string cutOffName;
		EXPECT_TRUE(existing.IsCutOffCopy(*files[0], identity.KeptLength(), ReadLonger,
			&cutOffName));
		EXPECT_EQ(cutOffName, name);
		close(descriptor);
	}
}


// A file mounted over an entry of the directory (bind mounts take regular
// files too): from the directory's own file system it is read (the listing
// then gives another inode than the file has, so entries are told by the
// file they open); from another one it is unreadable, as the table keeps
// one device. Needs the right to mount.
TEST(SavedMessagesTableTest, AFileMountedOverAnEntryIsReadOnlyFromTheDirectorysDevice)
{
	std::vector<std::string> roots = Roots();
	if (geteuid() != 0 || roots.size() < 2)
		GTEST_SKIP() << "needs root and tmpfs on /dev/shm";
	const std::string mounted = "From: Jane Roe <jane@example.com>\r\nMessage-ID: "
		"<mounted@example.com>\r\n\r\nover the entry\r\n";
	MessageIdentity identity = IdentityOf(mounted);
	for (const std::string& sourceRoot : roots) {
		SCOPED_TRACE("mounted from " + sourceRoot);
		TemporaryDirectory source(sourceRoot);
		TemporaryDirectory directory(roots[0]);
		WriteFile(source / "message", mounted);
		WriteFile(directory / "entry", "Subject: under the mount\r\n\r\n");
		for (int index = 0; index < 40; index++)
			WriteFile(directory / FileName(index), FileText(index));
		if (mount((source / "message").c_str(), (directory / "entry").c_str(), nullptr, MS_BIND,
				nullptr) != 0)
			GTEST_SKIP() << "cannot bind-mount a file here";
		struct Unmount {
			std::string path;
			~Unmount() { umount2(path.c_str(), MNT_DETACH); }
		} unmount{directory / "entry"};
		int descriptor = open(directory.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		ASSERT_GE(descriptor, 0);
		ExistingMessages existing;
		ASSERT_EQ(existing.Read(descriptor, 1), B_OK);
		if (sourceRoot == roots[0]) {
			EXPECT_EQ(existing.UnreadableCount(), 0);
			std::vector<const ExistingMessages::File*> files = existing.Find(identity);
			ASSERT_EQ(files.size(), 1u);
			EXPECT_TRUE(existing.Holds(*files[0], identity));
			std::string name;
			EXPECT_TRUE(existing.NameOf(*files[0], name));
			EXPECT_EQ(name, "entry");
		} else {
			EXPECT_EQ(existing.UnreadableCount(), 1);
			ASSERT_EQ(existing.UnreadableFiles().size(), 1u);
			EXPECT_EQ(existing.UnreadableFiles()[0].name, "entry");
			EXPECT_FALSE(existing.Knows(identity));
		}
		// The files beside it are found by their entries either way.
		for (int index : {0, 7, 39}) {
			MessageIdentity beside = IdentityOf(FileText(index));
			std::vector<const ExistingMessages::File*> files = existing.Find(beside);
			ASSERT_EQ(files.size(), 1u);
			std::string name;
			EXPECT_TRUE(existing.NameOf(*files[0], name));
			EXPECT_EQ(name, FileName(index));
			EXPECT_TRUE(existing.Holds(*files[0], beside));
		}
		close(descriptor);
	}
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
