#pragma once

// ExistingMessages: the messages that the output directory held before the
// run, by identity (see MessageIdentity.h), for --update.
//
// The directory is listed once, and each regular file in it is read once,
// no further than its identity needs: its header section when that holds a
// Message-ID, the whole file only when it has none. Nothing is followed or
// blocked on, and nothing is changed: an entry that is not a regular file
// (by the listing, or by lstat where the listing does not say) is never
// opened; a file is opened read-only, without following a symbolic link,
// without blocking, and checked again on its descriptor. A file that cannot
// be read is left out. The attribute dump of earlier runs is not a message.
//
// The files are read on several threads when there are many of them.
//
// A file of the same identity can be a copy cut off while a mail system was
// writing the message: IsCutOffCopy reads it whole then, once.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kits/Status.h"
#include "kits/String.h"

class ExistingMessages {
public:
	struct File {
		BString name;
		int64_t keptLength = 0;  // its length less the status header lines
		dev_t device = 0;
		ino_t inode = 0;
	};

	// Reads the directory that directoryDescriptor refers to (an O_PATH
	// descriptor will do), with up to threads threads, leaving out the file
	// of device and inode skipped (the mailbox being read, which would pass
	// for its first message). Returns B_OK, or the status of a failure to
	// list it.
	status_t Read(int directoryDescriptor, int threads,
		std::pair<dev_t, ino_t> skipped = {0, 0});

	// The files of identity key (MessageIdentity's Key); empty when none.
	std::vector<const File*> Find(const std::string& key) const;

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
	struct Identified {
		std::string key;
		File file;
	};

	bool ReadFile(const Entry& entry, Identified& identified) const;
	void ReadFiles(const std::vector<Entry>& entries, size_t first, size_t step,
		std::vector<Identified>& found) const;

	int fDirectory = -1;
	std::pair<dev_t, ino_t> fSkipped;
	std::vector<File> fFileList;
	// Key to the index in fFileList of its first file; the others follow it
	// through fNext.
	std::unordered_map<std::string, uint32_t> fFirst;
	std::vector<uint32_t> fNext;
};
