#include "update/ExistingMessages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <system_error>
#include <thread>

#include "kits/FileIO.h"
#include "store/AttributeDump.h"
#include "mail/MessageIdentity.h"

// The first read of a file: most header sections fit.
static const size_t kFirstReadSize = 4 * 1024;
static const size_t kReadSize = 64 * 1024;
// The listing that hands the entries out.
static const size_t kListingSize = 64 * 1024;
// An entry read again is one of the first few.
static const size_t kEntryListingSize = 1024;


struct ExistingMessages::Batch {
	struct Listed {
		uint32_t name;  // where its name starts in names
		unsigned char type;
		uint64_t inode;
		int64_t position;
	};
	std::vector<Listed> entries;
	std::vector<char> names;
	File* records = nullptr;
};


// The batches listed and not yet taken, at most a few per reading thread,
// so that the listing runs ahead of the reading no further.
class ExistingMessages::BatchQueue {
public:
	explicit BatchQueue(size_t limit) : fLimit(limit) {}

	// Waits for room.
	void Put(std::unique_ptr<Batch> batch)
	{
		std::unique_lock<std::mutex> hold(fLock);
		fRoom.wait(hold, [this] { return fWaiting.size() < fLimit; });
		fWaiting.push_back(std::move(batch));
		fPut.notify_one();
	}
	// The next batch, waiting for one; null once the queue has ended and
	// is empty, or was stopped.
	std::unique_ptr<Batch> Take()
	{
		std::unique_lock<std::mutex> hold(fLock);
		fPut.wait(hold, [this] { return !fWaiting.empty() || fEnded; });
		if (fWaiting.empty() || fStopped)
			return nullptr;
		std::unique_ptr<Batch> batch = std::move(fWaiting.front());
		fWaiting.pop_front();
		fRoom.notify_one();
		return batch;
	}
	// No batch comes after those put; after Stop, none is taken either.
	void End()
	{
		std::lock_guard<std::mutex> hold(fLock);
		fEnded = true;
		fPut.notify_all();
	}
	void Stop()
	{
		std::lock_guard<std::mutex> hold(fLock);
		fStopped = true;
		fEnded = true;
		fPut.notify_all();
	}

private:
	std::mutex fLock;
	// One thread puts; each batch wakes one reader, and each batch taken
	// the putting thread where it waits for room.
	std::condition_variable fPut;
	std::condition_variable fRoom;
	std::deque<std::unique_ptr<Batch>> fWaiting;
	size_t fLimit;
	bool fEnded = false;
	bool fStopped = false;
};


// The bits of a body's digest that a file read whole keeps.
static uint64_t
BodyBits(const Sha256::Digest& digest)
{
	uint64_t bits;
	memcpy(&bits, digest.data(), sizeof(bits));
	return bits;
}


bool
ExistingMessages::IsCandidate(const DirectoryListing::Entry& entry)
{
	const char* name = entry.name;
	if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0
		|| strcmp(name, kAttributeDumpName) == 0)
		return false;
	return entry.type == DT_REG || entry.type == DT_UNKNOWN;
}


status_t
ExistingMessages::Read(int directoryDescriptor, int threads, std::pair<dev_t, ino_t> skipped)
{
	fDirectory = directoryDescriptor;
	fSkipped = skipped;
	struct stat directoryInfo;
	if (fstat(directoryDescriptor, &directoryInfo) != 0)
		return StatusFromCurrentErrno(EIO);
	fDevice = directoryInfo.st_dev;

	// This thread lists the directory once and hands its entries out in
	// batches, each with the block of records it fills, to the reading
	// threads, which start one a full batch from the second on (a few
	// hundred files are read faster than threads start); at the listing's
	// end it reads the batches left too.
	size_t readers = static_cast<size_t>(std::max(threads, 1));
	BatchQueue queue(readers * 2);
	// Reserved whole, so that no part moves while its thread fills it.
	std::vector<Part> parts(1);
	parts.reserve(readers);
	std::vector<std::thread> started;
	// Alone, this thread reads each batch as it is listed: with one
	// reader, or where no thread could be started.
	bool alone = readers == 1;
	bool mayStart = readers > 1;
	status_t status = B_OK;
	try {
		DirectoryListing listing(kListingSize);
		status = listing.Open(directoryDescriptor);
		std::unique_ptr<Batch> batch;
		for (;;) {
			if (status != B_OK)
				break;
			DirectoryListing::Entry entry;
			bool ended;
			status = listing.Next(entry, ended);
			if (status != B_OK)
				break;
			if (!ended && !IsCandidate(entry))
				continue;
			if (!ended && fCount >= kEmpty / 2) {
				status = StatusFromErrno(EOVERFLOW);
				break;
			}
			if (batch != nullptr && (ended || batch->entries.size() == kFilesPerBlock)) {
				bool full = batch->entries.size() == kFilesPerBlock;
				if (alone)
					ReadBatch(*batch, parts[0]);
				else
					queue.Put(std::move(batch));
				batch.reset();
				// Each reader has descriptors of its own, so the readers do
				// not wait for each other at each open and close (with 8
				// threads, a third of the time went there).
				if (mayStart && full && fBlocks.size() >= 2) {
					Part& part = parts.emplace_back();
					try {
						started.emplace_back([this, &queue, &part] {
							UseOwnDescriptorTable();
							ReadBatches(queue, part);
						});
					} catch (const std::system_error&) {
						// The threads started read on, and this one too.
						mayStart = false;
						alone = started.empty();
					}
					mayStart = mayStart && parts.size() < readers;
				}
			}
			if (ended)
				break;
			if (batch == nullptr) {
				batch = std::make_unique<Batch>();
				fBlocks.push_back(std::make_unique<File[]>(kFilesPerBlock));
				batch->records = fBlocks.back().get();
			}
			batch->entries.push_back({static_cast<uint32_t>(batch->names.size()),
				entry.type, entry.inode, entry.position});
			batch->names.insert(batch->names.end(), entry.name,
				entry.name + strlen(entry.name) + 1);
			fCount++;
		}
	} catch (...) {
		// Out of memory: the readers stop before what they read goes.
		queue.Stop();
		for (std::thread& reader : started)
			reader.join();
		throw;
	}
	if (status != B_OK)
		queue.Stop();
	queue.End();
	ReadBatches(queue, parts[0]);
	for (std::thread& reader : started)
		reader.join();
	if (status != B_OK)
		return status;

	for (Part& part : parts) {
		for (Unreadable& unreadable : part.unreadable)
			KeepUnreadable(fUnreadable, std::move(unreadable));
		fUnreadableCount += part.unreadableCount;
		fListedInodesHold = fListedInodesHold && !part.inodesDiffer;
	}

	size_t kept = 0;
	for (size_t index = 0; index < fCount; index++)
		kept += FileAt(index).position >= 0 ? 1 : 0;
	// An index never has all its bits set, so no slot in use is kEmpty.
	fIndexMask = static_cast<uint32_t>((uint64_t{1} << std::bit_width(fCount)) - 1);
	fSlots.assign(std::max<size_t>(16, (kept * 10 + 6) / 7), kEmpty);
	for (size_t index = 0; index < fCount; index++) {
		const File& file = FileAt(index);
		if (file.position < 0)
			continue;
		size_t slot = FirstSlot(file.key.data());
		while (fSlots[slot] != kEmpty)
			slot = NextSlot(slot);
		fSlots[slot] = TagOf(file.key.data()) | static_cast<uint32_t>(index);
	}
	for (size_t index = 0; index < fCount; index++) {
		const File& file = FileAt(index);
		if (file.position < 0 || !file.HasMessageId())
			continue;
		uint32_t tag = TagOf(file.key.data());
		size_t same = 0;
		for (size_t slot = FirstSlot(file.key.data()); fSlots[slot] != kEmpty && same < 2;
			 slot = NextSlot(slot)) {
			if ((fSlots[slot] & ~fIndexMask) != tag)
				continue;
			const File& other = FileAt(fSlots[slot] & fIndexMask);
			if (other.key == file.key && other.HasMessageId())
				same++;
		}
		if (same >= 2)
			fShared.push_back(&file);
	}
	std::sort(fShared.begin(), fShared.end(), std::less<const File*>());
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


// An entry removed since it was listed, or replaced by anything but a
// regular file, leaves its record without a message.
void
ExistingMessages::ReadBatch(const Batch& batch, Part& part)
{
	for (size_t index = 0; index < batch.entries.size(); index++) {
		const Batch::Listed& listed = batch.entries[index];
		DirectoryListing::Entry entry{batch.names.data() + listed.name, listed.inode,
			listed.type, listed.position};
		File& file = batch.records[index];
		bool found = false;
		status_t status = ReadFile(entry, file, found, part);
		if (status != B_OK) {
			part.unreadableCount++;
			KeepUnreadable(part.unreadable, {entry.name, status});
		}
		if (status != B_OK || !found)
			file = File();
		else
			file.position = entry.position;
	}
}


void
ExistingMessages::ReadBatches(BatchQueue& queue, Part& part)
{
	while (std::unique_ptr<Batch> batch = queue.Take())
		ReadBatch(*batch, part);
}


status_t
ExistingMessages::ReadFile(const DirectoryListing::Entry& entry, File& file, bool& found,
	Part& part) const
{
	found = false;
	const char* name = entry.name;
	struct stat info;
	// Anything but a regular file is never opened: opening a device or a
	// FIFO can have effects of its own.
	if (entry.type != DT_REG) {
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
	// The table keeps one device for all: a file mounted over an entry
	// cannot be told again from the file of its inode on the directory's.
	if (info.st_dev != fDevice) {
		close(descriptor);
		return StatusFromErrno(EXDEV);
	}
	if (info.st_ino != entry.inode)
		part.inodesDiffer = true;
	IdentityScanner scanner;
	scanner.LeaveOutBody();
	char first[kFirstReadSize];
	std::unique_ptr<char[]> buffer;
	char* block = first;
	size_t blockSize = sizeof(first);
	off_t offset = 0;
	// The file is read as long as it was when opened: a small one in one
	// read, with no read more to find its end.
	while (offset < info.st_size) {
		size_t wanted = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(blockSize),
			info.st_size - offset));
		size_t count = 0;
		status = ReadFully(descriptor, block, wanted, offset, count);
		if (status != B_OK)
			break;
		scanner.Add(block, count);
		offset += static_cast<off_t>(count);
		if (count < wanted || (scanner.HeaderSectionEnded() && scanner.HasMessageId()))
			break;
		if (buffer == nullptr && offset < info.st_size) {
			buffer.reset(new char[kReadSize]);
			block = buffer.get();
			blockSize = kReadSize;
		}
	}
	close(descriptor);
	if (status != B_OK)
		return status;
	scanner.Finish();
	const Sha256::Digest& key = scanner.Identity().key;
	memcpy(file.key.data(), key.data(), file.key.size());
	if (!scanner.HasMessageId())
		memcpy(&file.keyOrBody, key.data() + file.key.size(), sizeof(file.keyOrBody));
	else if (scanner.HeaderLength() < kBodyFarOff)
		file.keyOrBody = static_cast<uint32_t>(scanner.HeaderLength());
	else
		file.keyOrBody = kBodyFarOff;
	// The rest of a file with a Message-ID is not read: all of it is kept.
	int64_t keptLength = scanner.KeptLength() + (static_cast<int64_t>(info.st_size) - offset);
	file.lengthAndKind = static_cast<uint64_t>(keptLength)
		| (scanner.HasMessageId() ? File::kHasMessageId : 0);
	// A file that the first read held whole is known by its body too.
	if (scanner.HasMessageId() && block == first && offset == info.st_size
		&& scanner.HeaderLength() <= offset) {
		LineEndFreeDigest body;
		body.Add(first + scanner.HeaderLength(),
			static_cast<size_t>(offset - scanner.HeaderLength()));
		file.body = BodyBits(body.Finish());
		file.lengthAndKind |= File::kBodyKnown;
	}
	file.inode = info.st_ino;
	found = true;
	return B_OK;
}


// Whether accept takes one of the files of identity's key, offered in the
// order of their slots.
template<typename Accept>
bool
ExistingMessages::AnyOfKey(const MessageIdentity& identity, Accept accept) const
{
	if (fSlots.empty())
		return false;
	uint32_t tag = TagOf(identity.key.data());
	for (size_t slot = FirstSlot(identity.key.data()); fSlots[slot] != kEmpty;
		 slot = NextSlot(slot)) {
		if ((fSlots[slot] & ~fIndexMask) != tag)
			continue;
		const File& file = FileAt(fSlots[slot] & fIndexMask);
		if (SameKey(file, identity) && accept(file))
			return true;
	}
	return false;
}


std::vector<const ExistingMessages::File*>
ExistingMessages::Find(const MessageIdentity& identity) const
{
	std::vector<const File*> files;
	AnyOfKey(identity, [&files](const File& file) {
		files.push_back(&file);
		return false;
	});
	return files;
}


bool
ExistingMessages::Knows(const MessageIdentity& identity) const
{
	return AnyOfKey(identity, [](const File&) { return true; });
}


bool
ExistingMessages::HoldsWithoutReading(const MessageIdentity& identity) const
{
	uint64_t body = BodyBits(identity.body);
	return AnyOfKey(identity, [&identity, body](const File& file) {
		return !identity.hasMessageId || (file.BodyKnown() && file.body == body);
	});
}


bool
ExistingMessages::Holds(const File& file, const MessageIdentity& identity,
	const char* nameHint) const
{
	if (!identity.hasMessageId)
		return true;  // the key is the digest of the whole kept text
	auto shared = std::lower_bound(fShared.begin(), fShared.end(), &file,
		std::less<const File*>());
	if (shared == fShared.end() || *shared != &file) {
		Sha256::Digest body;
		return ReadBody(file, body, nameHint) && body == identity.body;
	}
	size_t at = static_cast<size_t>(shared - fShared.begin());
	std::call_once(fSharedBodyRead[at], [this, &file, at, nameHint] {
		fSharedBodyKnown[at] = ReadBody(file, fSharedBodies[at], nameHint) ? 1 : 0;
	});
	return fSharedBodyKnown[at] != 0 && fSharedBodies[at] == identity.body;
}


bool
ExistingMessages::NameOf(const File& file, std::string& name) const
{
	int descriptor;
	if (!OpenAgain(file, descriptor, &name))
		return false;
	close(descriptor);
	return true;
}


bool
ExistingMessages::OpenAgain(const File& file, int& descriptor, std::string* name,
	const char* nameHint, int64_t* size) const
{
	if (file.position < 0)
		return false;
	struct stat info;
	if (nameHint != nullptr && OpenRegularFile(fDirectory, nameHint, descriptor, info) == B_OK) {
		if (info.st_dev == fDevice && info.st_ino == file.inode) {
			if (name != nullptr)
				*name = nameHint;
			if (size != nullptr)
				*size = static_cast<int64_t>(info.st_size);
			return true;
		}
		close(descriptor);
	}
	std::unique_ptr<DirectoryListing> listing;
	{
		std::lock_guard<std::mutex> hold(fListingsLock);
		if (!fListings.empty()) {
			listing = std::move(fListings.back());
			fListings.pop_back();
		}
	}
	if (listing == nullptr) {
		listing = std::make_unique<DirectoryListing>(kEntryListingSize);
		if (listing->Open(fDirectory) != B_OK)
			return false;
	}
	bool opened = false;
	if (listing->Seek(file.position) == B_OK) {
		// The entries of one position (of one hash on ext4) come together;
		// the first after them has another.
		for (;;) {
			DirectoryListing::Entry entry;
			bool ended;
			if (listing->Next(entry, ended) != B_OK || ended || entry.position != file.position)
				break;
			if (fListedInodesHold && entry.inode != file.inode)
				continue;
			if (OpenRegularFile(fDirectory, entry.name, descriptor, info) != B_OK)
				continue;
			if (info.st_dev == fDevice && info.st_ino == file.inode) {
				if (name != nullptr)
					*name = entry.name;
				if (size != nullptr)
					*size = static_cast<int64_t>(info.st_size);
				opened = true;
				break;
			}
			close(descriptor);
		}
	}
	std::lock_guard<std::mutex> hold(fListingsLock);
	fListings.push_back(std::move(listing));
	return opened;
}


// The digest of a file's body, from where its header section ended, or,
// where that lies 4 GB or more into the file, by reading it again. The file
// must be the one read before.
bool
ExistingMessages::ReadBody(const File& file, Sha256::Digest& digest,
	const char* nameHint) const
{
	int descriptor;
	int64_t size = 0;
	if (!OpenAgain(file, descriptor, nullptr, nameHint, &size))
		return false;
	bool scan = file.keyOrBody == kBodyFarOff;
	IdentityScanner scanner;
	LineEndFreeDigest body;
	std::unique_ptr<char[]> buffer(new char[kReadSize]);
	int64_t offset = scan ? 0 : file.keyOrBody;
	status_t status = B_OK;
	// As long as the file was when opened, as in ReadFile.
	while (offset < size) {
		size_t wanted = static_cast<size_t>(std::min<int64_t>(kReadSize, size - offset));
		size_t count = 0;
		status = ReadFully(descriptor, buffer.get(), wanted, offset, count);
		if (status != B_OK)
			break;
		if (scan)
			scanner.Add(buffer.get(), count);
		else
			body.Add(buffer.get(), count);
		offset += static_cast<int64_t>(count);
		if (count < wanted)
			break;
	}
	close(descriptor);
	if (status != B_OK)
		return false;
	if (!scan) {
		digest = body.Finish();
		return true;
	}
	scanner.Finish();
	const MessageIdentity& identity = scanner.Identity();
	if (!identity.hasMessageId
		|| memcmp(identity.key.data(), file.key.data(), file.key.size()) != 0)
		return false;
	digest = identity.body;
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
	const std::function<size_t(char*, size_t, int64_t)>& readOurs, std::string* name) const
{
	if (file.KeptLength() >= keptLength)
		return false;
	int descriptor;
	std::string found;
	if (!OpenAgain(file, descriptor, &found))
		return false;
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
		if (differs && agreed < file.KeptLength() - 2)
			break;
	}
	close(descriptor);
	// The run that saved the copy ended its last, partial line.
	int64_t lineEnd = last[1] != '\n' ? 0 : last[0] == '\r' ? 2 : 1;
	bool cutOff = !(differs && agreed < file.KeptLength() - 2) && theirLength < keptLength
		&& agreed >= theirLength - lineEnd;
	if (cutOff && name != nullptr)
		*name = std::move(found);
	return cutOff;
}
