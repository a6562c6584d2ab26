#pragma once

// ExistingMessages: the messages that the output directory held before the
// run, by identity (see MessageIdentity.h), for --update.
//
// The directory is listed once, and its entries are handed out in batches
// to several threads when there are many, to read each regular file once,
// no further than its key needs: its header section when that holds a
// Message-ID, else the whole file. The body of a file with a Message-ID,
// the rest of its identity, is read only when a message of that Message-ID
// is looked up, once (so that a rerun reads whole only the files of the
// messages it meets again, and a directory of other messages costs no more
// than their header sections).
// Nothing is followed or blocked on, and nothing is changed: an entry that
// is not a regular file (by the listing, or by lstat where the listing does
// not say) is never opened; a file is opened read-only, without following a
// symbolic link, without blocking, and checked again on its descriptor. A
// file that cannot be read (EACCES, EIO, ...) is left out and counted, the
// first of them by name, for the caller to warn of; an entry that is gone
// or no regular file by the time it is opened is no message. The attribute
// dump of earlier runs is not a message.
//
// The table holds, per file, one record of fixed size, 48 bytes, in blocks
// of a few hundred: its key (and where its body starts), its kept length
// and whether it has a Message-ID, the first 64 bits of its body's digest
// where the first read held the whole file, its inode and where its entry
// lies in the directory's listing. No name is kept: a file is read again
// (its body, a cut-off copy) by reading its one entry again at that
// position, which must still have its inode. The records are found through
// one open-addressed table of their indices, so no entry has an allocation
// of its own. A body's digest is taken each time a message of
// its Message-ID is looked up, and kept only for the files that share their
// key with others (so that a run of many messages of one Message-ID reads
// each of their files once). Of a file that the first read held whole, the
// first 64 bits of its body's digest are kept as well, for a message's
// reading to tell that the file holds it (HoldsWithoutReading).
//
// All the files are on the directory's device: a file on another one (a
// file mounted over an entry) is left out as unreadable.
//
// A file of the same identity can be a copy cut off while a mail system was
// writing the message: IsCutOffCopy reads it whole then, once.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kits/Status.h"
#include "mail/MessageIdentity.h"
#include "store/Directory.h"

class ExistingMessages {
public:
	// A file is known by the first 96 bits of a SHA-256 digest, of its
	// Message-ID, or without one of its kept text and then 32 bits more.
	// With a Message-ID, a file of the key holds the message only when its
	// body has the message's digest too, so the key only narrows the files
	// read. Without one, the 128 bits are all the identity: a message is
	// taken for a file of another text only when they agree, which in a
	// directory of a billion files befalls one message in 2^98.
	struct File {
		std::array<uint8_t, 12> key{};
		// Without a Message-ID the next 32 bits of the digest; with one,
		// where its body starts (kBodyFarOff from 4 GB on).
		uint32_t keyOrBody = 0;
		// Its length less the status header lines, in the top bit whether
		// it has a Message-ID, and in the next whether body holds the first
		// 64 bits of its body's digest.
		uint64_t lengthAndKind = 0;
		uint64_t body = 0;
		uint64_t inode = 0;
		// Where its entry starts in the directory's listing
		// (DirectoryListing), or -1 where no message is.
		int64_t position = -1;

		static constexpr uint64_t kHasMessageId = uint64_t{1} << 63;
		static constexpr uint64_t kBodyKnown = uint64_t{1} << 62;

		bool HasMessageId() const { return (lengthAndKind & kHasMessageId) != 0; }
		bool BodyKnown() const { return (lengthAndKind & kBodyKnown) != 0; }
		int64_t KeptLength() const
		{
			return static_cast<int64_t>(lengthAndKind & ~(kHasMessageId | kBodyKnown));
		}
	};
	// A file that could not be read.
	struct Unreadable {
		std::string name;
		status_t status = B_OK;
	};
	static constexpr uint32_t kBodyFarOff = UINT32_MAX;
	// At most this many unreadable files are kept by name.
	static constexpr size_t kUnreadableNamed = 10;

	ExistingMessages() = default;
	ExistingMessages(const ExistingMessages&) = delete;
	ExistingMessages& operator=(const ExistingMessages&) = delete;

	// Reads the directory that directoryDescriptor refers to (an O_PATH
	// descriptor will do), with up to threads threads, leaving out the file
	// of device and inode skipped (the mailbox being read, which would pass
	// for its first message). Returns B_OK, or the status of a failure to
	// list it.
	status_t Read(int directoryDescriptor, int threads,
		std::pair<dev_t, ino_t> skipped = {0, 0});

	// The files whose identity has the key of identity (its Message-ID, or
	// without one its kept text); empty when none. Whether a file holds the
	// message is told by its body digest.
	std::vector<const File*> Find(const MessageIdentity& identity) const;
	// Whether Find would find a file.
	bool Knows(const MessageIdentity& identity) const;
	// Whether one of them is the message itself: with a Message-ID, whether
	// its body has the message's digest (read then, or on the first call
	// for a file that shares its key; a file that cannot be read then, or
	// was replaced, does not). nameHint, where given, is a name the file
	// may have (the message's own first name, as a rerun saved it): it is
	// tried first, as reading an entry again costs more on ext4 (its
	// directory index builds the entries of a block in order each time).
	// Safe to call from any thread.
	bool Holds(const File& file, const MessageIdentity& identity,
		const char* nameHint = nullptr) const;

	// Whether a file holds the message, as the directory was listed, without
	// reading one: one of its key without a Message-ID, or one of its
	// Message-ID whose body the listing read and whose digest agrees with
	// the message's in 64 bits (a body of another digest agrees in one
	// case of 2^64). Unlike Holds, a file renamed, removed or replaced
	// since the listing still counts. False tells nothing: Holds may still
	// find one. Safe to call from any thread.
	bool HoldsWithoutReading(const MessageIdentity& identity) const;

	// The name file has in the directory, found again by its entry's
	// position; false when the entry there is gone or another file now.
	// Safe to call from any thread.
	bool NameOf(const File& file, std::string& name) const;

	// The files that could not be read, the first kUnreadableNamed by name
	// (in byte order), and how many there were in all.
	const std::vector<Unreadable>& UnreadableFiles() const { return fUnreadable; }
	int64_t UnreadableCount() const { return fUnreadableCount; }

	// True when file, less the status header lines and its last line end,
	// is a prefix of a text of keptLength bytes that readOurs gives (raw,
	// status headers included): readOurs(buffer, count, offset) fills buffer
	// and returns the bytes it gave, 0 at the end. A file that is not
	// shorter than that text is never a cut-off copy of it. When it is one,
	// its name in the directory goes into name, where name is given.
	bool IsCutOffCopy(const File& file, int64_t keptLength,
		const std::function<size_t(char*, size_t, int64_t)>& readOurs,
		std::string* name = nullptr) const;

private:
	// Entries of the listing handed to a reading thread, with the block of
	// records they fill, and the queue of those waiting (in the source).
	struct Batch;
	class BatchQueue;
	// What one thread's reading of the files found.
	struct Part {
		std::vector<Unreadable> unreadable;  // the first by name
		int64_t unreadableCount = 0;
		bool inodesDiffer = false;  // a listed inode was not the file's
	};
	static constexpr uint32_t kEmpty = UINT32_MAX;

	static bool IsCandidate(const DirectoryListing::Entry& entry);
	template<typename Accept>
	bool AnyOfKey(const MessageIdentity& identity, Accept accept) const;
	static bool SameKey(const File& file, const MessageIdentity& identity)
	{
		return memcmp(file.key.data(), identity.key.data(), file.key.size()) == 0
			&& file.HasMessageId() == identity.hasMessageId
			&& (file.HasMessageId()
				|| memcmp(&file.keyOrBody, identity.key.data() + file.key.size(),
					   sizeof(file.keyOrBody)) == 0);
	}
	// The slot where the probing for key starts, the next slot, and the bits
	// of a slot beside the index, taken from key.
	size_t FirstSlot(const uint8_t* key) const
	{
		// A digest is spread evenly already.
		uint64_t hash;
		memcpy(&hash, key, sizeof(hash));
		return static_cast<size_t>(hash % fSlots.size());
	}
	size_t NextSlot(size_t slot) const { return slot + 1 == fSlots.size() ? 0 : slot + 1; }
	uint32_t TagOf(const uint8_t* key) const
	{
		uint32_t tag;
		memcpy(&tag, key + 8, sizeof(tag));
		return tag & ~fIndexMask;
	}
	// B_OK, with found telling whether the entry holds a message (an entry
	// gone or replaced by anything but a regular file since it was listed,
	// or the mailbox, does not), or the status of a failure to read it.
	status_t ReadFile(const DirectoryListing::Entry& entry, File& file, bool& found,
		Part& part) const;
	// Reads the files of the batches that queue hands out until it has no
	// more, leaving a record without position where there is no message.
	void ReadBatches(BatchQueue& queue, Part& part);
	void ReadBatch(const Batch& batch, Part& part);
	const File& FileAt(size_t index) const
	{
		return fBlocks[index / kFilesPerBlock][index % kFilesPerBlock];
	}
	static void KeepUnreadable(std::vector<Unreadable>& kept, Unreadable unreadable);
	// Opens file again: nameHint (where given) or its entry, read again at
	// its position, must name the file of its inode. False when it is gone
	// or replaced, or cannot be opened; else descriptor is open, and name
	// and size, where given, are its name and its size then.
	bool OpenAgain(const File& file, int& descriptor, std::string* name,
		const char* nameHint = nullptr, int64_t* size = nullptr) const;
	// The body's digest of file, into body; false when it cannot be read
	// or the file was replaced.
	bool ReadBody(const File& file, Sha256::Digest& body, const char* nameHint) const;

	int fDirectory = -1;
	dev_t fDevice = 0;
	std::pair<dev_t, ino_t> fSkipped;
	// Whether the listing gives each file the inode that it has (some
	// FUSE file systems do not): an entry read again is then told by it
	// before it is opened.
	bool fListedInodesHold = true;
	// The records of the fCount entries listed, in blocks of
	// kFilesPerBlock (one a batch), each block made as the listing reaches
	// it, so that no record is moved.
	static constexpr size_t kFilesPerBlock = 256;
	std::vector<std::unique_ptr<File[]>> fBlocks;
	size_t fCount = 0;
	// Indices of records (FileAt), kEmpty where free, with the bits above
	// fIndexMask from the key (most slots of other keys are then passed
	// without their record being read); at most 70 % full. Files of the
	// same key lie in the same run of slots.
	std::vector<uint32_t> fSlots;
	uint32_t fIndexMask = 0;
	std::vector<Unreadable> fUnreadable;
	int64_t fUnreadableCount = 0;
	// The files that share their key, in the order of their addresses, and
	// per file of them its body's digest, taken once, on first need.
	std::vector<const File*> fShared;
	std::unique_ptr<std::once_flag[]> fSharedBodyRead;
	mutable std::vector<Sha256::Digest> fSharedBodies;
	mutable std::vector<uint8_t> fSharedBodyKnown;
	// Listings of the directory for reading entries again, one per thread
	// at a time, kept for the next.
	mutable std::mutex fListingsLock;
	mutable std::vector<std::unique_ptr<DirectoryListing>> fListings;
};
