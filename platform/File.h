#pragma once

// BFile: an output file that is always created new. It never opens,
// truncates or follows an existing entry: a name that is taken, even by a
// dangling symbolic link, answers B_FILE_EXISTS. The file is closed by Unset()
// and by the destructor, so it is closed on every return path.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <ctime>

#include "platform/Attributes.h"
#include "platform/Status.h"
#include "platform/String.h"

constexpr uint32_t B_WRITE_ONLY = 0x0001;
constexpr uint32_t B_FAIL_IF_EXISTS = 0x0100;
constexpr uint32_t B_CREATE_FILE = 0x0200;

class BFile {
public:
	BFile() = default;
	~BFile();
	BFile(const BFile&) = delete;
	BFile& operator=(const BFile&) = delete;

	// Creates path as a new regular file open for writing. openMode must be
	// B_WRITE_ONLY | B_CREATE_FILE | B_FAIL_IF_EXISTS, the only mode an output
	// file is ever opened in. Returns B_OK, B_FILE_EXISTS or another status.
	status_t SetTo(const char* path, uint32_t openMode);
	bool IsOpen() const { return fDescriptor >= 0; }
	int Descriptor() const { return fDescriptor; }
	void Unset();

	// Writes the whole buffer, retrying partial and interrupted writes.
	// Returns the number of bytes stored; fewer than size means a failure,
	// and errno then tells which (it is 0 when the host gave no reason).
	int64_t Write(const void* buffer, size_t size);

	// Writes a typed attribute, replacing one of the same name and type.
	// offset must be 0. Returns size, or a negative status. Where the file
	// system has no user extended attributes, the attribute goes to the
	// run's attribute dump file beside the file instead; when that cannot
	// be kept either, the status is the one for ENOTSUP.
	int64_t WriteAttr(const char* name, type_code type, off_t offset, const void* buffer,
		size_t size);

	// Sets the file's modification time, leaving its access time alone.
	status_t SetModificationTime(time_t time);

	// Flushes the file's data to disk (fdatasync). Returns B_OK or the failure.
	status_t SyncData();

private:
	int fDescriptor = -1;
	BString fPath;
};
