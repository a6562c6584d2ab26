#pragma once

// OutputFile: one message file while it is being made. An OutputDirectory
// opens it, unnamed or (as a fallback) under its name, and names it; the
// calls here may run on any thread, but on one thread at a time. Closing an
// unnamed file, by Close() or the destructor, makes it go away with all it
// holds, so a file that fails before it is named leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "kits/Attributes.h"
#include "kits/Status.h"
#include "kits/String.h"

// An attribute that the file system refused for want of user extended
// attributes: it goes to the directory's attribute dump once the file has
// its name.
struct HeldAttribute {
	BString extendedName;
	BString value;
};

class OutputFile {
public:
	OutputFile() = default;
	~OutputFile();
	OutputFile(OutputFile&& other) noexcept;
	OutputFile& operator=(OutputFile&& other) noexcept;
	OutputFile(const OutputFile&) = delete;
	OutputFile& operator=(const OutputFile&) = delete;

	bool IsOpen() const { return fDescriptor >= 0; }
	// True once the file has a name: made under it, or linked to it.
	bool IsNamed() const { return fNamed; }
	// The name in the directory, once named.
	const BString& Name() const { return fName; }
	// The bytes written so far.
	int64_t Size() const { return fSize; }

	// Writes the whole buffer at the end of the file (kits/FileIO's
	// WriteAll). Returns B_OK or the status of the failure; Size() counts
	// the bytes stored either way.
	status_t Write(const void* buffer, size_t size);

	// Writes a typed attribute (see kits/Attributes.h), replacing one of
	// the same name and type. Where the file system has no user extended
	// attributes, the attribute is held for the attribute dump as a file
	// system would keep it (replacing one of its name; a value longer than
	// kMaximumAttributeValueSize refused with E2BIG, so that every entry of
	// the dump can be restored) and B_OK is returned; any other refusal
	// returns its status.
	status_t WriteAttr(const char* name, type_code type, const void* value, size_t size);
	// The same for an attribute whose extended attribute name is made
	// already (ExtendedAttributeName), as the names written to every file
	// are.
	status_t WriteExtendedAttr(const char* extendedName, const void* value, size_t size);
	// Removes a typed attribute written or held before; one that is not
	// there is no failure.
	status_t RemoveAttr(const char* name, type_code type);
	const std::vector<HeldAttribute>& HeldAttributes() const { return fHeldAttributes; }

	// Reads up to size bytes of the file at offset (kits/FileIO's
	// ReadFully): done receives the count read, less than size at the end.
	// Returns B_OK or the status of the failure.
	status_t ReadAt(void* buffer, size_t size, int64_t offset, size_t& done) const;

	// Sets the modification time, leaving the access time alone.
	status_t SetModificationTime(time_t time);
	// Flushes the file's data to the device (fdatasync).
	status_t SyncData();

	void Close();

private:
	friend class OutputDirectory;

	int fDescriptor = -1;
	bool fNamed = false;
	BString fName;
	int64_t fSize = 0;
	bool fAttributesRefused = false;
	std::vector<HeldAttribute> fHeldAttributes;
};
