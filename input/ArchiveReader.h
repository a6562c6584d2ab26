#pragma once

// ArchiveReader: a byte source as libarchive reads it, for a build that has
// libarchive. libarchive tells the filters that the bytes are compressed
// with (gzip, bzip2, xz, lzma, zstd, lz4, compress, lzip: every one it
// decodes itself, none through an outside program; not uuencode, whose
// "begin" line may stand in any mailbox) and the format: a tar or zip
// archive, read member by member, or else one raw stream. It reads the
// source in blocks through a callback, only when it needs more bytes, so a
// pipe is never read further than the data asked for.
//
// Failures are statuses, as ByteSource gives them: the source's own read
// failure as it came, that of EIO for an input that ends inside a
// compressed stream or a member (cut off), of EBADMSG for bytes or a
// checksum that the filter or format refuses (damaged), of ENOMEM when
// libarchive cannot get the memory it needs. libarchive says all three in words, not
// in numbers; ClassifyArchiveError tells them apart.

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/ByteSource.h"
#include "kits/Status.h"

struct archive;
struct archive_entry;
struct ArchiveLibrary;

enum class ArchiveFormat { kRaw, kTar, kZip, kEmpty };

// The filters that a run may decode without libarchive.
enum class ArchiveFilter { kNone, kGzip, kBzip2, kXz, kZstd, kOther };

// The kind of member an archive entry is, as far as a run cares.
enum class ArchiveEntryType { kFile, kDirectory, kOther };

class ArchiveReader : public ByteSource {
public:
	// withArchiveFormats: whether tar and zip are looked for, or the bytes
	// are one stream whatever they hold (a member of an archive). The
	// caller has made sure that LoadArchiveLibrary() loads the library.
	ArchiveReader(ByteSource& source, bool withArchiveFormats);
	~ArchiveReader() override;
	ArchiveReader(const ArchiveReader&) = delete;
	ArchiveReader& operator=(const ArchiveReader&) = delete;

	// Tells the filters from the first bytes. Returns B_OK or the status of
	// the failure. Throws std::bad_alloc when libarchive cannot start.
	status_t OpenFilters();
	// How many filters the bytes pass through (0 for plain bytes), and the
	// one nearest the source.
	int FilterCount() const;
	ArchiveFilter OuterFilter() const;
	// The name of the filter nearest the source ("gzip", "xz", ...), or "".
	std::string OuterFilterName() const;

	// Goes to the next entry: for a raw stream the one entry that is the
	// whole stream, for an archive its next member. Returns 1 with an
	// entry, 0 at the end of the archive, or the (negative) status of the
	// failure. The first call tells the format.
	status_t NextEntry();
	ArchiveFormat Format() const { return fFormat; }
	// The current entry's path as the archive holds it (raw bytes), and its
	// type.
	const std::string& EntryPath() const { return fEntryPath; }
	ArchiveEntryType EntryType() const { return fEntryType; }

	// Makes every later call fail with status (an archive found damaged).
	void Fail(status_t status) { fError = status; }
	// The failure met, or B_OK.
	status_t Failure() const { return fError; }

	// Whether the source is what a decoder of our own gives, whose checks
	// at the end of its stream are then made by reading it to its end after
	// the archive's last member.
	void SetDecodedSource(bool decoded) { fDecodedSource = decoded; }

	// Whether reading the source failed (the error that libarchive then
	// gives is that one).
	bool SourceFailed() const { return fSourceError != B_OK; }

	// The bytes of the current entry. At the end of an archive's last
	// member, the rest of a decoded source is read too (SetDecodedSource),
	// so that its checks (a gzip trailer's CRC) are made: damage there is
	// the last member's.
	int64_t Read(char* buffer, size_t capacity) override;

private:
	friend struct ArchiveCallbacks;
	int64_t ReadBlock(const void** block);
	status_t FailureOfLibrary();
	int ReadHeader(struct archive_entry** entry);
	status_t ReadToTheEnd();

	const ArchiveLibrary* fLibrary;
	ByteSource& fSource;
	bool fWithArchiveFormats;
	struct archive* fArchive = nullptr;
	char* fBlock = nullptr;
	ArchiveFormat fFormat = ArchiveFormat::kRaw;
	std::string fEntryPath;
	ArchiveEntryType fEntryType = ArchiveEntryType::kOther;
	bool fHasEntry = false;
	bool fEntrySeen = false;
	bool fDecodedSource = false;
	// The next header, read when the current member ended.
	bool fHeaderPending = false;
	int fPendingResult = 0;
	struct archive_entry* fPendingEntry = nullptr;
	// The source's read failure; whether it has ended.
	status_t fSourceError = B_OK;
	bool fSourceEnded = false;
	// The failure met, or B_OK: it is given again on a later call.
	status_t fError = B_OK;
};

// What a failure of libarchive with this message means, for a source that
// has ended (sourceEnded) or not: the status of EIO for a stream cut off,
// of ENOMEM for one that asks for too much memory, of EBADMSG for damaged
// bytes.
status_t ClassifyArchiveError(const char* message, bool sourceEnded);
