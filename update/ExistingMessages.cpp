#include "update/ExistingMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "kits/FileIO.h"
#include "store/AttributeDump.h"
#include "mail/MessageIdentity.h"

// The first read of a file: most header sections fit.
static const size_t kFirstReadSize = 4 * 1024;
// Each reading thread is given at least this many files.
static const size_t kFilesPerThread = 256;
static const size_t kReadSize = 64 * 1024;


status_t
ExistingMessages::Read(int directoryDescriptor, int threads, std::pair<dev_t, ino_t> skipped)
{
	fDirectory = directoryDescriptor;
	fSkipped = skipped;
	int listing = openat(directoryDescriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (listing < 0)
		return StatusFromCurrentErrno(EIO);
	DIR* directory = fdopendir(listing);
	if (directory == nullptr) {
		status_t status = StatusFromCurrentErrno(EIO);
		close(listing);
		return status;
	}
	std::vector<Entry> entries;
	for (;;) {
		errno = 0;
		struct dirent* entry = readdir(directory);
		if (entry == nullptr)
			break;
		const char* name = entry->d_name;
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0
			|| strcmp(name, kAttributeDumpName) == 0)
			continue;
		if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
			continue;
		if (fNames.size() > UINT32_MAX - 256 || entries.size() >= kEmpty / 2) {
			errno = EOVERFLOW;
			break;
		}
		entries.push_back({static_cast<uint32_t>(fNames.size()), entry->d_type == DT_REG});
		fNames.insert(fNames.end(), name, name + strlen(name) + 1);
	}
	status_t status = errno != 0 ? StatusFromCurrentErrno(EIO) : B_OK;
	closedir(directory);
	if (status != B_OK)
		return status;
	fNames.shrink_to_fit();

	// A few hundred files are read faster than threads start.
	size_t count = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(threads),
		entries.size() / kFilesPerThread));
	fFiles.resize(entries.size());
	std::vector<Part> parts(count);
	std::vector<std::thread> readers;
	for (size_t index = 1; index < count; index++) {
		readers.emplace_back([this, &entries, &parts, index, count] {
			ReadFiles(entries, index, count, parts[index]);
		});
	}
	ReadFiles(entries, 0, count, parts[0]);
	for (std::thread& reader : readers)
		reader.join();
	entries = std::vector<Entry>();

	for (Part& part : parts) {
		for (Unreadable& unreadable : part.unreadable)
			KeepUnreadable(fUnreadable, std::move(unreadable));
		fUnreadableCount += part.unreadableCount;
	}
	// The records of messages, in the order listed.
	size_t kept = 0;
	for (size_t index = 0; index < fFiles.size(); index++) {
		if (fFiles[index].name != nullptr)
			fFiles[kept++] = fFiles[index];
	}
	fFiles.resize(kept);
	fFiles.shrink_to_fit();
	size_t slots = 16;
	while (slots < 2 * kept)
		slots *= 2;
	fSlots.assign(slots, kEmpty);
	for (size_t index = 0; index < kept; index++) {
		const File& file = fFiles[index];
		size_t slot = FirstSlot(file.key, file.HasMessageId());
		while (fSlots[slot] != kEmpty)
			slot = (slot + 1) & (fSlots.size() - 1);
		fSlots[slot] = static_cast<uint32_t>(index);
	}
	for (size_t index = 0; index < kept; index++) {
		const File& file = fFiles[index];
		size_t same = 0;
		for (size_t slot = FirstSlot(file.key, file.HasMessageId());
			 fSlots[slot] != kEmpty && same < 2; slot = (slot + 1) & (fSlots.size() - 1)) {
			const File& other = fFiles[fSlots[slot]];
			if (other.key == file.key && other.HasMessageId() == file.HasMessageId())
				same++;
		}
		if (same >= 2 && file.HasMessageId())
			fShared.push_back(static_cast<uint32_t>(index));
	}
	fSharedBodyRead = std::make_unique<std::once_flag[]>(fShared.size());
	fSharedBodies.resize(fShared.size());
	fSharedBodyKnown.resize(fShared.size());
	return B_OK;
}


// Keeps unreadable among the first kUnreadableNamed by name, in order.
void
ExistingMessages::KeepUnreadable(std::vector<Unreadable>& kept, Unreadable unreadable)
{
	auto place = std::upper_bound(kept.begin(), kept.end(), unreadable,
		[](const Unreadable& one, const Unreadable& other) {
			return strcmp(one.name.c_str(), other.name.c_str()) < 0;
		});
	if (place == kept.end() && kept.size() >= kUnreadableNamed)
		return;
	kept.insert(place, std::move(unreadable));
	if (kept.size() > kUnreadableNamed)
		kept.pop_back();
}


void
ExistingMessages::ReadFiles(const std::vector<Entry>& entries, size_t first, size_t step,
	Part& part)
{
	for (size_t index = first; index < entries.size(); index += step) {
		bool found = false;
		File& file = fFiles[index];
		status_t status = ReadFile(entries[index], file, found);
		if (status != B_OK) {
			part.unreadableCount++;
			KeepUnreadable(part.unreadable, {fNames.data() + entries[index].name, status});
		}
		if (status != B_OK || !found)
			file = File();
	}
}


status_t
ExistingMessages::ReadFile(const Entry& entry, File& file, bool& found) const
{
	found = false;
	const char* name = fNames.data() + entry.name;
	struct stat info;
	// Anything but a regular file is never opened: opening a device or a
	// FIFO can have effects of its own.
	if (!entry.typeKnown) {
		if (fstatat(fDirectory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
			// The host's answer tells a vanished entry from a failure, so it
			// is read as errno before it becomes a status.
			return errno == ENOENT ? B_OK : StatusFromCurrentErrno(EIO);
		}
		if (!S_ISREG(info.st_mode))
			return B_OK;
	}
	// The entry may have been replaced since it was listed: the open file
	// decides.
	int descriptor;
	status_t status = OpenRegularFile(fDirectory, name, descriptor, info);
	if (status == StatusFromErrno(ENOENT) || status == StatusFromErrno(ELOOP)
		|| status == StatusFromErrno(EINVAL))
		return B_OK;  // gone, or a symbolic link or another kind of file now
	if (status != B_OK)
		return status;
	if (info.st_dev == fSkipped.first && info.st_ino == fSkipped.second) {
		close(descriptor);
		return B_OK;
	}
	IdentityScanner scanner;
	scanner.LeaveOutBody();
	char first[kFirstReadSize];
	std::vector<char> buffer;
	char* block = first;
	size_t blockSize = sizeof(first);
	off_t offset = 0;
	for (;;) {
		size_t count = 0;
		status = ReadFully(descriptor, block, blockSize, offset, count);
		if (status != B_OK || count == 0)
			break;
		scanner.Add(block, count);
		offset += static_cast<off_t>(count);
		if (scanner.HeaderSectionEnded() && scanner.HasMessageId())
			break;
		if (buffer.empty()) {
			buffer.resize(kReadSize);
			block = buffer.data();
			blockSize = buffer.size();
		}
	}
	close(descriptor);
	if (status != B_OK)
		return status;
	scanner.Finish();
	file.key = scanner.Identity().key;
	file.name = name;
	file.bodyOffset = scanner.HasMessageId() ? scanner.HeaderLength() : -1;
	// The rest of a file with a Message-ID is not read: all of it is kept.
	file.keptLength = scanner.KeptLength()
		+ (static_cast<int64_t>(info.st_size) - offset);
	file.device = info.st_dev;
	file.inode = info.st_ino;
	found = true;
	return B_OK;
}


std::vector<const ExistingMessages::File*>
ExistingMessages::Find(const MessageIdentity& identity) const
{
	std::vector<const File*> files;
	if (fSlots.empty())
		return files;
	for (size_t slot = FirstSlot(identity.key, identity.hasMessageId);
		 fSlots[slot] != kEmpty; slot = (slot + 1) & (fSlots.size() - 1)) {
		const File& file = fFiles[fSlots[slot]];
		if (file.key == identity.key && file.HasMessageId() == identity.hasMessageId)
			files.push_back(&file);
	}
	return files;
}


bool
ExistingMessages::Knows(const MessageIdentity& identity) const
{
	if (fSlots.empty())
		return false;
	for (size_t slot = FirstSlot(identity.key, identity.hasMessageId);
		 fSlots[slot] != kEmpty; slot = (slot + 1) & (fSlots.size() - 1)) {
		const File& file = fFiles[fSlots[slot]];
		if (file.key == identity.key && file.HasMessageId() == identity.hasMessageId)
			return true;
	}
	return false;
}


bool
ExistingMessages::Holds(const File& file, const MessageIdentity& identity) const
{
	if (!identity.hasMessageId)
		return true;  // the key is the digest of the whole kept text
	uint32_t index = static_cast<uint32_t>(&file - fFiles.data());
	auto shared = std::lower_bound(fShared.begin(), fShared.end(), index);
	if (shared == fShared.end() || *shared != index) {
		Sha256::Digest body;
		return ReadBody(file, body) && body == identity.body;
	}
	size_t at = static_cast<size_t>(shared - fShared.begin());
	std::call_once(fSharedBodyRead[at], [this, &file, at] {
		fSharedBodyKnown[at] = ReadBody(file, fSharedBodies[at]) ? 1 : 0;
	});
	return fSharedBodyKnown[at] != 0 && fSharedBodies[at] == identity.body;
}


// The digest of a file's body, from where its header section ended. The
// file is opened again by name, and must be the one that was read.
bool
ExistingMessages::ReadBody(const File& file, Sha256::Digest& digest) const
{
	struct stat info;
	int descriptor;
	if (OpenRegularFile(fDirectory, file.name, descriptor, info) != B_OK)
		return false;
	if (info.st_dev != file.device || info.st_ino != file.inode) {
		close(descriptor);
		return false;
	}
	LineEndFreeDigest body;
	std::vector<char> buffer(kReadSize);
	int64_t offset = file.bodyOffset;
	status_t status;
	for (;;) {
		size_t count = 0;
		status = ReadFully(descriptor, buffer.data(), buffer.size(), offset, count);
		if (status != B_OK || count == 0)
			break;
		body.Add(buffer.data(), count);
		offset += static_cast<int64_t>(count);
	}
	close(descriptor);
	if (status != B_OK)
		return false;
	digest = body.Finish();
	return true;
}


namespace {

// Hands out the kept bytes of a raw text, read in blocks.
class KeptText : private StatusHeaderFilter::Sink {
public:
	explicit KeptText(const std::function<size_t(char*, size_t, int64_t)>& read)
		: fRead(read), fRaw(kReadSize) {}

	// The next kept bytes, at most size of them; 0 at the end.
	size_t Next(char* buffer, size_t size)
	{
		while (fAt == fKept.size() && !fEnded) {
			fKept.clear();
			fAt = 0;
			size_t count = fRead(fRaw.data(), fRaw.size(), fOffset);
			if (count == 0) {
				fFilter.Finish(*this);
				fEnded = true;
			} else {
				fOffset += static_cast<int64_t>(count);
				fFilter.Add(fRaw.data(), count, *this);
			}
		}
		size_t count = std::min(size, fKept.size() - fAt);
		memcpy(buffer, fKept.data() + fAt, count);
		fAt += count;
		return count;
	}

private:
	void Keep(const char* bytes, size_t size) override { fKept.append(bytes, size); }

	const std::function<size_t(char*, size_t, int64_t)>& fRead;
	StatusHeaderFilter fFilter;
	std::vector<char> fRaw;
	std::string fKept;
	size_t fAt = 0;
	int64_t fOffset = 0;
	bool fEnded = false;
};

}  // namespace


bool
ExistingMessages::IsCutOffCopy(const File& file, int64_t keptLength,
	const std::function<size_t(char*, size_t, int64_t)>& readOurs) const
{
	if (file.keptLength >= keptLength)
		return false;
	struct stat info;
	int descriptor;
	if (OpenRegularFile(fDirectory, file.name, descriptor, info) != B_OK)
		return false;
	if (info.st_dev != file.device || info.st_ino != file.inode) {
		close(descriptor);
		return false;
	}
	std::function<size_t(char*, size_t, int64_t)> readTheirs
		= [descriptor](char* buffer, size_t size, int64_t offset) {
			// The filter wants a count: a failure reads as the file's end.
			size_t count = 0;
			ReadFully(descriptor, buffer, size, offset, count);
			return count;
		};
	KeptText theirs(readTheirs);
	KeptText ours(readOurs);
	// How far the two agree, and how the copy ends.
	std::vector<char> theirBlock(kReadSize);
	std::vector<char> ourBlock(kReadSize);
	int64_t agreed = 0;
	int64_t theirLength = 0;
	bool differs = false;
	char last[2] = {0, 0};
	for (;;) {
		size_t count = theirs.Next(theirBlock.data(), theirBlock.size());
		if (count == 0)
			break;
		theirLength += static_cast<int64_t>(count);
		if (count >= 2) {
			last[0] = theirBlock[count - 2];
			last[1] = theirBlock[count - 1];
		} else {
			last[0] = last[1];
			last[1] = theirBlock[0];
		}
		if (differs)
			continue;
		size_t compared = 0;
		while (compared < count) {
			size_t got = ours.Next(ourBlock.data(), count - compared);
			if (got == 0)
				break;
			for (size_t i = 0; i < got; i++) {
				if (ourBlock[i] != theirBlock[compared + i]) {
					agreed += static_cast<int64_t>(i);
					differs = true;
					break;
				}
			}
			if (differs)
				break;
			agreed += static_cast<int64_t>(got);
			compared += got;
		}
		if (compared < count && !differs)
			differs = true;
		// Past the last line end of the copy, nothing more can tell.
		if (differs && agreed < file.keptLength - 2)
			break;
	}
	close(descriptor);
	// The run that saved the copy ended its last, partial line.
	int64_t lineEnd = last[1] != '\n' ? 0 : last[0] == '\r' ? 2 : 1;
	return !(differs && agreed < file.keptLength - 2) && theirLength < keptLength
		&& agreed >= theirLength - lineEnd;
}
