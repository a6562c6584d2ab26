#pragma once

// Typed file attributes on Linux. Each attribute is one extended attribute
// in the user namespace, named "user.haiku." + name + "#" + the four letters
// of its type code (most significant first), for example
// "user.haiku.MAIL:when#TIME". The value is stored as its exact bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kits/Status.h"
#include "kits/String.h"

typedef uint32_t type_code;

constexpr type_code B_MIME_STRING_TYPE = 0x4D494D53;  // MIMS
constexpr type_code B_TIME_TYPE = 0x54494D45;  // TIME
constexpr type_code B_STRING_TYPE = 0x43535452;  // CSTR
constexpr type_code B_INT32_TYPE = 0x4C4F4E47;  // LONG

// The longest extended attribute name Linux takes, without its NUL.
constexpr size_t kMaximumExtendedNameLength = 255;
// The longest value one extended attribute may hold on Linux (XATTR_SIZE_MAX
// of <linux/limits.h>): every file system refuses a longer one with E2BIG,
// and "setfattr --restore" cannot put one back.
constexpr size_t kMaximumAttributeValueSize = 65536;

// Writes the extended attribute name for an attribute, NUL-terminated, into
// buffer. Returns false, leaving buffer unspecified, when it would be longer
// than kMaximumExtendedNameLength. Builds the name without allocating, as it
// is made for every attribute of every message.
bool ExtendedAttributeName(const char* name, type_code type,
	char (&buffer)[kMaximumExtendedNameLength + 1]);

// Splits an extended attribute name "user.haiku.NAME#TYPE" into its name and
// type code; false for a name of another form.
bool ParseExtendedAttributeName(const char* extendedName, BString& name, type_code& type);

// One attribute as read back from a file.
struct StoredAttribute {
	BString name;
	type_code type;
	BString value;
};

// Whether a path that names a symbolic link means the link or its target.
enum class LinkHandling { kReadLinkItself, kFollowLink };

// The typed attributes of the file at path, in the order the file system
// lists them; extended attributes of other forms are left out. A symbolic
// link itself is read unless links says to follow it.
// When the file has no typed attribute, one read of a user attribute checks
// that its file system takes them and that the caller may read them, so that
// an empty list means the file really has none: a file system without user
// attributes (ramfs lists none and only refuses a read) gives the status of
// ENOTSUP, and an unreadable file that of EACCES.
status_t ReadAttributes(const char* path, std::vector<StoredAttribute>& attributes,
	LinkHandling links = LinkHandling::kReadLinkItself);
