#pragma once

// InputSource: the input of a run as plain bytes. In a build with
// libarchive (PARCELOR_HAVE_LIBARCHIVE), libarchive tells from the first
// bytes of the open input (a file or a pipe: they are kept, not used up)
// whether it is compressed, and with what; a compressed input is
// decompressed as it is read. Plain input, and what gzip, bzip2, xz and zstd
// decode to through their own libraries (input/Decompressor), are read
// straight into the reader's buffer; the other filters through libarchive.
// A build without libarchive reads plain input only. A compressed input
// opened from a descriptor is decoded on a thread of its own, ahead of the
// reader (input/ReadAheadSource); plain input is read on the caller's.
//
// An input this build cannot read (compressed without libarchive, or an
// archive, which holds files rather than one mailbox) is refused at Open,
// before the run makes anything; the caller words the refusal from the
// format.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "input/ByteSource.h"
#include "input/DescriptorSource.h"
#include "kits/Status.h"

// The formats that the first bytes of an input may show, as a build without
// libarchive tells them to refuse them.
class ArchiveReader;
class ReadAheadSource;

enum class InputFormat {
	kPlain, kGzip, kBzip2, kXz, kZstd, kLz4, kCompress, kLzip, kZip, kTar
};

// The format that the first bytes of an input show (head holds length of
// them, or all of a shorter input; a tar archive shows only in 263 bytes).
InputFormat DetectInputFormat(const char* head, size_t length);

// Whether this build reads the format as one mailbox (plain input always).
bool CanReadFormat(InputFormat format);

// The most memory the decoder of a zstd or xz stream may take for its
// window (zstd, the library's default limit: 2^27 bytes) or dictionary (xz):
// a stream that asks for more is refused.
constexpr uint64_t kZstdWindowLimit = uint64_t(1) << 27;
constexpr uint64_t kXzDictionaryLimit = uint64_t(128) << 20;

// What the first frame of a zstd stream (past skippable frames) or the
// first block of an xz stream asks of the decoder, as its header in the
// first length bytes of head tells: the window (zstd) or dictionary (xz)
// in bytes; 0 when the bytes do not tell (too few of them, another format,
// or no LZMA2 filter).
uint64_t StreamWindowSize(InputFormat format, const char* head, size_t length);

class InputSource : public ByteSource {
public:
	InputSource();
	~InputSource() override;
	InputSource(const InputSource&) = delete;
	InputSource& operator=(const InputSource&) = delete;

	// Makes descriptor (which stays open; the caller closes it) the source,
	// and sets format to what its first bytes show when this build cannot
	// read it (kPlain otherwise). Returns B_OK, or for a format this build
	// cannot read the status of ENOTSUP (of EMEDIUMTYPE for an archive). A
	// read failure, or damage, while looking at the head is not returned
	// here: Read gives it, after the bytes before it, as for any later block.
	status_t Open(int descriptor, InputFormat& format);
	// The same over any source (which must outlive this one): for tests.
	// No wait handler can be set then.
	status_t Open(ByteSource& source, InputFormat& format);

	// Whether the input is compressed.
	bool IsCompressed() const { return fCompressed; }
	// For an input refused at Open for the memory its decoder would need
	// (the status of ENOMEM, the format zstd or xz): the window or
	// dictionary its first stream asks for; 0 otherwise.
	uint64_t RefusedWindow() const { return fRefusedWindow; }

	// Whether a tar or zip archive is refused at Open (the default, as for a
	// member of an archive) or read as a store of members.
	void AllowArchives(bool allowed) { fArchivesAllowed = allowed; }
	// Whether the input is an archive (tar or zip, under any filter), read
	// member by member, in archive order, instead of with Read.
	bool IsArchive() const { return fArchive != nullptr; }
#ifdef PARCELOR_HAVE_LIBARCHIVE
	// Goes to the next member of an archive: returns 1 with one, 0 at the
	// end, or the (negative) status of the failure (a damaged archive).
	status_t NextMember();
	// The current member's path as the archive holds it (raw bytes),
	// whether it is a regular file, and its bytes.
	const std::string& MemberPath() const;
	bool MemberIsFile() const;
	ByteSource& Member();
	// B_OK, or the failure an archive met when it was opened (damaged).
	status_t ArchiveFailure() const;
#endif

	// See DescriptorSource::SetWaitHandler; for after Open and before the
	// first Read. It is called on the thread that calls Read.
	void SetWaitHandler(std::function<void()> handler);

	int64_t Read(char* buffer, size_t capacity) override;

private:
	status_t OpenPlainOnly(InputFormat& format);
	status_t Probe(ByteSource& source, bool outer, InputFormat& format);
	void ReadAhead();

	std::unique_ptr<DescriptorSource> fFile;
	// What the bytes pass through, from the file up; the last one is read.
	std::vector<std::unique_ptr<ByteSource>> fLayers;
	ByteSource* fData = nullptr;
	bool fCompressed = false;
	uint64_t fRefusedWindow = 0;
	bool fArchivesAllowed = false;
	ArchiveReader* fArchive = nullptr;
	bool fMemberPending = false;
	// Reads fData's layers on a thread of its own; goes before them.
	std::unique_ptr<ReadAheadSource> fReadAhead;
};
