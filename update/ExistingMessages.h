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
// The table holds, per file, where its body starts, its kept length, its
// name and its device and inode, under a key of fixed size, and its body's
// digest once that is read.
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
#include <unordered_map>
#include <utility>
#include <vector>

#include "kits/Status.h"
#include "kits/String.h"
#include "mail/MessageIdentity.h"

class ExistingMessages {
public:
	struct File {
		BString name;
		// With a Message-ID: where its body starts; -1 without.
		int64_t bodyOffset = -1;
		int64_t keptLength = 0;  // its length less the status header lines
		dev_t device = 0;
		ino_t inode = 0;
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
	bool Knows(const MessageIdentity& identity) const
	{
		return fFirst.count(KeyOf(identity)) != 0;
	}
	// Whether one of them is the message itself: with a Message-ID, whether
	// its body has the message's digest (read on the first call for the
	// file; a file that cannot be read then, or was replaced, does not).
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
		std::string name;
		bool typeKnown;  // the listing said it is a regular file
	};
	struct Key {
		Sha256::Digest digest;
		bool messageId;
		bool operator==(const Key&) const = default;
	};
	struct KeyHash {
		size_t operator()(const Key& key) const
		{
			// A digest is spread evenly already.
			size_t hash;
			memcpy(&hash, key.digest.data(), sizeof(hash));
			return hash ^ static_cast<size_t>(key.messageId);
		}
	};
	struct Identified {
		Key key;
		File file;
	};
	// What the reading of a part of the files found.
	struct Part {
		std::vector<Identified> found;
		std::vector<Unreadable> unreadable;  // the first by name
		int64_t unreadableCount = 0;
	};

	static Key KeyOf(const MessageIdentity& identity)
	{
		return {identity.key, identity.hasMessageId};
	}
	// B_OK, with found telling whether the entry holds a message (an entry
	// gone or replaced by anything but a regular file since it was listed,
	// or the mailbox, does not), or the status of a failure to read it.
	status_t ReadFile(const Entry& entry, Identified& identified, bool& found) const;
	void ReadFiles(const std::vector<Entry>& entries, size_t first, size_t step,
		Part& part) const;
	static void KeepUnreadable(std::vector<Unreadable>& kept, Unreadable unreadable);
	void ReadBody(size_t index) const;

	int fDirectory = -1;
	std::pair<dev_t, ino_t> fSkipped;
	std::vector<File> fFileList;
	// Key to the index in fFileList of its first file; the others follow it
	// through fNext.
	std::unordered_map<Key, uint32_t, KeyHash> fFirst;
	std::vector<uint32_t> fNext;
	std::vector<Unreadable> fUnreadable;
	int64_t fUnreadableCount = 0;
	// Per file of fFileList: its body's digest, taken once, on first need.
	std::unique_ptr<std::once_flag[]> fBodyRead;
	mutable std::vector<Sha256::Digest> fBodies;
	mutable std::vector<uint8_t> fBodyKnown;
};
