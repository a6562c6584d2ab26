#pragma once

// ExistingMessages: the messages that the output directory held before the
// run, by identity (see MessageIdentity.h), for --update.
//
// The directory is listed once, and each regular file in it is read once,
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
// The table holds, per file, one record of fixed size in one array: its
// key, where its body starts, its kept length, its device and inode, and
// where its name starts in the one block of the directory's names. The
// records are found through one open-addressed table of their indices, so
// no entry has an allocation of its own. A body's digest is taken each time
// a message of its Message-ID is looked up, and kept only for the files
// that share their key with others (so that a run of many messages of one
// Message-ID reads each of their files once).
//
// The files are read on several threads when there are many of them.
//
// A file of the same identity can be a copy cut off while a mail system was
// writing the message: IsCutOffCopy reads it whole then, once.

#include <sys/types.h>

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

class ExistingMessages {
public:
	struct File {
		Sha256::Digest key{};  // of its Message-ID, or without one of its kept text
		// With a Message-ID: where its body starts (0 or more); -1 without.
		int64_t bodyOffset = -1;
		int64_t keptLength = 0;  // its length less the status header lines
		dev_t device = 0;
		ino_t inode = 0;
		const char* name = nullptr;  // in the block of names

		bool HasMessageId() const { return bodyOffset >= 0; }
	};
	// A file that could not be read.
	struct Unreadable {
		std::string name;
		status_t status = B_OK;
	};
	// At most this many unreadable files are kept by name.
	static constexpr size_t kUnreadableNamed = 10;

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
	// was replaced, does not).
	// Safe to call from any thread.
	bool Holds(const File& file, const MessageIdentity& identity) const;

	// The files that could not be read, the first kUnreadableNamed by name
	// (in byte order), and how many there were in all.
	const std::vector<Unreadable>& UnreadableFiles() const { return fUnreadable; }
	int64_t UnreadableCount() const { return fUnreadableCount; }

	// True when file, less the status header lines and its last line end,
	// is a prefix of a text of keptLength bytes that readOurs gives (raw,
	// status headers included): readOurs(buffer, count, offset) fills buffer
	// and returns the bytes it gave, 0 at the end. A file that is not
	// shorter than that text is never a cut-off copy of it.
	bool IsCutOffCopy(const File& file, int64_t keptLength,
		const std::function<size_t(char*, size_t, int64_t)>& readOurs) const;

private:
	struct Entry {
		uint32_t name;  // where it starts in fNames
		bool typeKnown;  // the listing said it is a regular file
	};
	// What the reading of a part of the files found.
	struct Part {
		std::vector<Unreadable> unreadable;  // the first by name
		int64_t unreadableCount = 0;
	};
	static constexpr uint32_t kEmpty = UINT32_MAX;

	// The slot where the probing for key starts.
	size_t FirstSlot(const Sha256::Digest& key, bool messageId) const
	{
		// A digest is spread evenly already.
		size_t hash;
		memcpy(&hash, key.data(), sizeof(hash));
		return (hash ^ static_cast<size_t>(messageId)) & (fSlots.size() - 1);
	}
	// B_OK, with found telling whether the entry holds a message (an entry
	// gone or replaced by anything but a regular file since it was listed,
	// or the mailbox, does not), or the status of a failure to read it.
	status_t ReadFile(const Entry& entry, File& file, bool& found) const;
	// Reads the entries first, first + step, ... into fFiles at their
	// indices, leaving a record without name where there is no message.
	void ReadFiles(const std::vector<Entry>& entries, size_t first, size_t step,
		Part& part);
	static void KeepUnreadable(std::vector<Unreadable>& kept, Unreadable unreadable);
	// The body's digest of file, into body; false when it cannot be read
	// or the file was replaced.
	bool ReadBody(const File& file, Sha256::Digest& body) const;

	int fDirectory = -1;
	std::pair<dev_t, ino_t> fSkipped;
	// The names of the listed entries, each ended by a NUL.
	std::vector<char> fNames;
	std::vector<File> fFiles;
	// Indices into fFiles, kEmpty where free; a power of two in size, at
	// most half full. Files of the same key lie in the same run of slots.
	std::vector<uint32_t> fSlots;
	std::vector<Unreadable> fUnreadable;
	int64_t fUnreadableCount = 0;
	// The indices in fFiles of the files that share their key, in order,
	// and per file of them its body's digest, taken once, on first need.
	std::vector<uint32_t> fShared;
	std::unique_ptr<std::once_flag[]> fSharedBodyRead;
	mutable std::vector<Sha256::Digest> fSharedBodies;
	mutable std::vector<uint8_t> fSharedBodyKnown;
};
