#pragma once

// OutputDirectory: the output directory of a run, held open, and the only
// code that makes anything in it. A message file is made one of two ways:
//  - unnamed (O_TMPFILE) and written whole, text, attributes and time, then
//    linked to its name: a name never shows a partly written file, and a
//    run that is killed leaves only complete files;
//  - where the file system makes no unnamed files, or cannot link them, by
//    exclusive creation under its name, as files were always made; such a
//    file is not whole until it is written.
// Open() finds out which way the file system allows; the first refused link
// switches to the second way for the rest of the run (a file that is already
// unnamed is then copied into a file made under its name).
//
// A name is the first free candidate: the search goes on until one is free,
// so any number of messages may share a name. A taken name (any entry, a
// dangling symbolic link included) is passed over; nothing existing is ever
// opened, followed or replaced, but for the read-only content check of
// HoldsSameBytes that a search may ask for. The directory remembers, for
// each name it gave past its first candidate, the attempt after the one that
// gave it, and the next search of that name starts there: every candidate
// before it was taken, the last by this run. So n messages of one name cost
// O(n) attempts in all. A search that asks alreadySaved starts there too:
// it is asked only about the candidates it meets, so a file passed over by
// an earlier search of the name in this run is not asked about again.
//
// Where the file system refuses user extended attributes, the attributes a
// file holds back (OutputFile::HeldAttributes) are appended to the
// directory's AttributeDump once the file is named, so the dump lists files
// in the order they got their names, under their final names.
//
// Threads: CreateUnnamed may be called from any thread; every other call
// from one thread, the one that keeps the order of the run.
//
// For the tests, the environment variable PARCELOR_TEST_LINK_METHOD, read by
// Open(), makes the host refuse what it would otherwise allow:
//   "proc"       linking by AT_EMPTY_PATH is refused (EPERM), so files are
//                linked through /proc/self/fd/N;
//   "no-proc"    that is refused too, as if /proc were not mounted, so the
//                first file is copied and the rest are made by name;
//   "exclusive"  unnamed files are refused (EOPNOTSUPP), so every file is
//                made by exclusive creation.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "store/AttributeDump.h"
#include "store/NamedFileRecord.h"
#include "kits/OutputFile.h"
#include "kits/Status.h"
#include "kits/String.h"

constexpr const char* kLinkMethodVariable = "PARCELOR_TEST_LINK_METHOD";

// How files get their names.
enum class NamingMethod {
	kLinkEmptyPath,  // linkat(descriptor, "", ..., AT_EMPTY_PATH)
	kLinkProcPath,  // linkat of "/proc/self/fd/N" with AT_SYMLINK_FOLLOW
	kExclusiveCreate,  // made under the name with O_CREAT | O_EXCL
};

// What a name search tries.
struct NameSearch {
	// The file name (without directory) to try at attempt, 1 for the first.
	std::function<BString(int attempt)> candidate;
	// Optional: asked about a candidate that is taken; true when it already
	// holds this message, which ends the search without making a file.
	std::function<bool(const char* name)> alreadySaved;
};

// How a name search ended.
struct NameOutcome {
	// The name given; on failure, the candidate that failed (the last one
	// tried when all were taken); when already saved, that file's name.
	BString name;
	int attempt = 0;  // the attempt that gave name (above 1: not the first candidate)
	bool alreadySaved = false;
	// When a file copied into one made under its name could not be written
	// whole: the bytes that were stored (the status returned tells why); -1
	// otherwise.
	int64_t bytesCopied = -1;
	int64_t bytesToCopy = 0;
	// When an attribute could not be copied into that file: its extended
	// name (the status returned tells why); the copy was removed again.
	BString refusedAttribute;
};

class OutputDirectory {
public:
	OutputDirectory() = default;
	~OutputDirectory();
	OutputDirectory(const OutputDirectory&) = delete;
	OutputDirectory& operator=(const OutputDirectory&) = delete;

	// Opens the directory that prefix names: empty for the current
	// directory, else a path ending in "/". Returns B_OK or the status of
	// the failure (ENOTDIR, ENOENT, ...).
	// dumpOpened is told when the attribute dump is first used (see
	// AttributeDump).
	status_t Open(const BString& prefix, DumpOpenedHandler dumpOpened = nullptr);

	// True while files are made unnamed; false once the run falls back to
	// exclusive creation, when CreateNamed takes the place of CreateUnnamed.
	bool MakesUnnamedFiles() const { return fMethod != NamingMethod::kExclusiveCreate; }
	NamingMethod Method() const { return fMethod; }

	// Makes a new unnamed file in the directory, open for reading and
	// writing. Safe to call from any thread.
	status_t CreateUnnamed(OutputFile& file) const;

	// Makes a new file under the first free name of search, exclusively.
	status_t CreateNamed(OutputFile& file, const NameSearch& search, NameOutcome& outcome);

	// Gives an unnamed file the first free name of search, or, for a file
	// that already has its name, keeps it (outcome.name is set to it, the
	// rest of outcome is left as CreateNamed made it). On failure the file
	// keeps no name and outcome.name tells which candidate failed.
	status_t Name(OutputFile& file, const NameSearch& search, NameOutcome& outcome);

	// Removes a file that this run made under its name (CreateNamed) and that
	// failed, and closes it. The name is removed only while it still names
	// this very file, so nothing else is ever removed.
	void RemoveOwnFile(OutputFile& file);

	// Appends the attributes a named file holds back to the attribute dump.
	void KeepHeldAttributes(OutputFile& file);

	// True when the entry name is a regular file (a symbolic link is not
	// followed) that was not named by this run and holds exactly the bytes
	// given, or those of file. Sizes are compared first; anything but a
	// regular file of the right size is never opened, and a file is opened
	// read-only and without blocking. The files of this run are known by
	// their change time, and, for those named in the first moments of the
	// run (or all, with RememberNamedFiles), by their inode.
	bool HoldsSameBytes(const char* name, const char* bytes, int64_t size) const;
	bool HoldsSameBytes(const char* name, const OutputFile& file) const;
	// Remembers the files this run names, for HoldsSameBytes. Off by default:
	// it costs a little memory per file.
	void RememberNamedFiles() { fRememberNamed = true; }

	// Keeps a record of every file named from now on (NamedFileRecord, once
	// Name has named it complete), for
	// RemoveRecordedFiles and ListRecordedFiles. Off by default: it costs a
	// file status call per file.
	void RecordNamedFiles() { fRecordNamed = true; }
	// Removes every file recorded whose name still names the very file this
	// run named (device, inode and change time compared, a symbolic link not
	// followed; a file changed since, by a link or a mode of its own, stays),
	// so that nothing else, and nothing that was there before the run, is
	// ever removed. Returns how many were removed; the record is emptied.
	// readable is false when part of the record could not be read back.
	int64_t RemoveRecordedFiles(bool& readable);
	// Writes the names of the files recorded that their names still name,
	// one a line, into a new file of the directory: baseName + suffix, or,
	// when that is taken, baseName + " - N" + suffix with the first free N.
	// listName receives the name made, count the names listed. Returns B_OK
	// or the status of the failure (the files stay either way).
	status_t ListRecordedFiles(const char* baseName, const char* suffix, BString& listName,
		int64_t& count);

	// Flushes the directory itself (its entries) to the device.
	status_t Sync() const;

	// Locks the directory against other runs, with flock(2) on a descriptor
	// of its own, until the object is destroyed: exclusively for a run that
	// reads what earlier runs saved, shared for one that only adds files.
	// While another holds a lock that excludes this one, it tries again
	// every 50 ms for up to waitSeconds. Returns B_OK, a status that
	// IsHeldLock tells for a lock held too long, or the status of a failure
	// (a file system without locks, a directory that cannot be opened).
	// The files named before the lock was had count as files of earlier
	// runs (HoldsSameBytes).
	status_t Lock(bool exclusive, int waitSeconds);
	static bool IsHeldLock(status_t status);

	// The open directory, for reading it (ExistingMessages).
	int Descriptor() const { return fDescriptor; }

private:
	status_t Link(OutputFile& file, const char* name);
	status_t LinkEmptyPath(const OutputFile& file, const char* name);
	status_t LinkProcPath(const OutputFile& file, const char* name);
	status_t CopyIntoNamedFile(OutputFile& file, const NameSearch& search,
		NameOutcome& outcome);
	bool IsEarlierFileOfSize(const struct stat& info, int64_t size) const;
	bool HoldsSameBytes(const char* name, int64_t size,
		const std::function<bool(char*, size_t, int64_t)>& readOurs) const;
	bool InFirstMoments() const;
	void Record(const OutputFile& file);
	bool StillNames(const char* name, const NamedFileRecord::Identity& identity) const;
	void Named(OutputFile& file, const BString& name, bool early);
	status_t SearchName(const NameSearch& search, NameOutcome& outcome,
		const std::function<status_t(const char* name)>& take);
	int FirstAttempt(const NameSearch& search, BString& first) const;
	void RememberAttempt(const NameSearch& search, int attempt);

	int fDescriptor = -1;
	int fLockDescriptor = -1;
	NamingMethod fMethod = NamingMethod::kLinkEmptyPath;
	bool fRefuseEmptyPath = false;
	bool fRefuseProc = false;
	std::unique_ptr<AttributeDump> fDump;
	bool fRememberNamed = false;
	struct timespec fOpenedAt = {0, 0};
	std::set<std::pair<dev_t, ino_t>> fNamedFiles;
	bool fRecordNamed = false;
	NamedFileRecord fRecord;
	// The first candidate of a name, to the attempt its next search starts at.
	std::unordered_map<std::string, int> fNextAttempts;
};
