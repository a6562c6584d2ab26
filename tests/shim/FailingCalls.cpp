// FailingCalls: a library the tests load into a run of Parcelor with
// LD_PRELOAD, so that chosen calls where the program meets the system fail
// or wait, the way a file system, a kernel or a reader may refuse. Nothing
// in the programs knows of it; they never read its variables.
//
//   PARCELOR_SHIM_FAIL="CALL:ERRNO:SKIP[:TIMES],..."
//       CALL fails with ERRNO (a name such as EPERM, or a number), after
//       its first SKIP calls went through, for TIMES calls (default: every
//       later one);
//   PARCELOR_SHIM_SLOW="CALL:MILLISECONDS:SKIP[:TIMES],..."
//       CALL waits that long first, then goes through;
//   PARCELOR_SHIM_LOG=PATH
//       each call failed or delayed appends a line "CALL ERRNO" (or
//       "CALL slow") to PATH, so that a test can tell the shim did its part.
//
// CALL is one of
//   linkat      both forms: AT_EMPTY_PATH and /proc/self/fd/N;
//   tmpfile     open and openat (and their 64-bit and fortified entry
//               points) with O_TMPFILE, that is unnamed files; other opens
//               always go through;
//   fsetxattr, read, write;
//   pread       pread and pread64, as files are read at an offset;
//   getdents64  as a directory is listed;
//   pthread_create, as a host out of threads refuses it (it returns the
//               error number);
//   unshare     as a sandbox may refuse it.
// The counts are kept per CALL for the whole process, across threads.
// Calls made inside the C library (stdio's own writes, for one) do not
// pass through here.

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

enum Call {
	kLinkat, kTmpfile, kFsetxattr, kRead, kWrite, kPread, kGetdents64, kPthreadCreate, kUnshare,
	kCallCount
};

const char* const kCallNames[kCallCount] = {"linkat", "tmpfile", "fsetxattr", "read", "write",
	"pread", "getdents64", "pthread_create", "unshare"};

struct ErrorName {
	const char* name;
	int number;
};

const ErrorName kErrorNames[] = {
	{"EPERM", EPERM}, {"ENOENT", ENOENT}, {"EIO", EIO}, {"EACCES", EACCES},
	{"EXDEV", EXDEV}, {"EISDIR", EISDIR}, {"EINVAL", EINVAL}, {"EFBIG", EFBIG},
	{"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"EMLINK", EMLINK}, {"EPIPE", EPIPE},
	{"EOPNOTSUPP", EOPNOTSUPP}, {"ECONNRESET", ECONNRESET}, {"EDQUOT", EDQUOT},
	{"EAGAIN", EAGAIN},
};

// What happens to one CALL: calls number skip + 1 to skip + times change.
struct Rule {
	bool active = false;
	int errorNumber = 0;  // 0: the call is only slowed
	long milliseconds = 0;
	long skip = 0;
	long times = -1;  // -1: no end
};

Rule sFailures[kCallCount];
Rule sDelays[kCallCount];
std::atomic<long> sCalls[kCallCount];
const char* sLogPath = nullptr;

// The next definitions of the calls, the C library's (or a sanitizer's).
using LinkatFunction = int (*)(int, const char*, int, const char*, int);
using OpenFunction = int (*)(const char*, int, ...);
using OpenatFunction = int (*)(int, const char*, int, ...);
using FsetxattrFunction = int (*)(int, const char*, const void*, size_t, int);
using ReadFunction = ssize_t (*)(int, void*, size_t);
using WriteFunction = ssize_t (*)(int, const void*, size_t);
using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using Getdents64Function = ssize_t (*)(int, void*, size_t);
using PthreadCreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*),
	void*);
using UnshareFunction = int (*)(int);
LinkatFunction sLinkat;
OpenFunction sOpen;
OpenFunction sOpen64;
OpenatFunction sOpenat;
OpenatFunction sOpenat64;
FsetxattrFunction sFsetxattr;
ReadFunction sRead;
WriteFunction sWrite;
PreadFunction sPread;
PreadFunction sPread64;
Getdents64Function sGetdents64;
PthreadCreateFunction sPthreadCreate;
UnshareFunction sUnshare;

const char*
ErrorText(int number)
{
	for (const ErrorName& entry : kErrorNames) {
		if (entry.number == number)
			return entry.name;
	}
	return "errno";
}

// Reads "CALL:VALUE:SKIP[:TIMES]" entries, comma separated, into rules;
// VALUE is an errno for failures, milliseconds for delays.
void
ParseRules(const char* text, Rule* rules, bool failures)
{
	while (text != nullptr && *text != '\0') {
		const char* end = strchr(text, ',');
		size_t length = end != nullptr ? static_cast<size_t>(end - text) : strlen(text);
		char entry[128] = {};
		memcpy(entry, text, length < sizeof(entry) - 1 ? length : sizeof(entry) - 1);
		text = end != nullptr ? end + 1 : nullptr;

		char* fields[4] = {entry, nullptr, nullptr, nullptr};
		for (int field = 1; field < 4; field++) {
			fields[field] = fields[field - 1] != nullptr ? strchr(fields[field - 1], ':')
				: nullptr;
			if (fields[field] != nullptr)
				*fields[field]++ = '\0';
		}
		int call = 0;
		while (call < kCallCount && strcmp(fields[0], kCallNames[call]) != 0)
			call++;
		if (call == kCallCount || fields[1] == nullptr || fields[2] == nullptr)
			abort();  // a test that asks for the impossible must not pass
		Rule& rule = rules[call];
		rule.active = true;
		if (failures) {
			rule.errorNumber = atoi(fields[1]);
			for (const ErrorName& name : kErrorNames) {
				if (strcmp(fields[1], name.name) == 0)
					rule.errorNumber = name.number;
			}
			if (rule.errorNumber <= 0)
				abort();
		} else
			rule.milliseconds = atol(fields[1]);
		rule.skip = atol(fields[2]);
		rule.times = fields[3] != nullptr ? atol(fields[3]) : -1;
	}
}

void Start();

void
Log(const char* call, const char* what)
{
	if (sLogPath == nullptr)
		return;
	char line[64];
	size_t length = strlen(call);
	memcpy(line, call, length);
	line[length++] = ' ';
	size_t whatLength = strlen(what);
	memcpy(line + length, what, whatLength);
	length += whatLength;
	line[length++] = '\n';
	// One write of a whole line to a file opened for appending: lines of
	// threads do not mix.
	int descriptor = sOpen(sLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
	if (descriptor >= 0) {
		sWrite(descriptor, line, length);
		close(descriptor);
	}
}

bool
Applies(const Rule& rule, long number)
{
	return rule.active && number > rule.skip && (rule.times < 0 || number <= rule.skip + rule.times);
}

// Decides about the next CALL: false when it is to fail (errno is set).
bool
GoesThrough(Call call)
{
	// Only a call from another library's constructor can come first.
	if (sWrite == nullptr)
		Start();
	long number = ++sCalls[call];
	if (Applies(sDelays[call], number)) {
		Log(kCallNames[call], "slow");
		struct timespec wait = {sDelays[call].milliseconds / 1000,
			sDelays[call].milliseconds % 1000 * 1000000};
		while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
		}
	}
	if (!Applies(sFailures[call], number))
		return true;
	Log(kCallNames[call], ErrorText(sFailures[call].errorNumber));
	errno = sFailures[call].errorNumber;
	return false;
}

template<typename Function>
void
FindNext(Function& function, const char* name)
{
	function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
	if (function == nullptr)
		abort();
}

// Runs when the library is loaded, before the program's main().
__attribute__((constructor)) void
Start()
{
	FindNext(sLinkat, "linkat");
	FindNext(sOpen, "open");
	FindNext(sOpen64, "open64");
	FindNext(sOpenat, "openat");
	FindNext(sOpenat64, "openat64");
	FindNext(sFsetxattr, "fsetxattr");
	FindNext(sRead, "read");
	FindNext(sWrite, "write");
	FindNext(sPread, "pread");
	FindNext(sPread64, "pread64");
	FindNext(sGetdents64, "getdents64");
	FindNext(sPthreadCreate, "pthread_create");
	FindNext(sUnshare, "unshare");
	ParseRules(getenv("PARCELOR_SHIM_FAIL"), sFailures, true);
	ParseRules(getenv("PARCELOR_SHIM_SLOW"), sDelays, false);
	sLogPath = getenv("PARCELOR_SHIM_LOG");
}

// An open with O_TMPFILE makes an unnamed file: that is the one refused.
bool
OpenGoesThrough(int flags)
{
	return (flags & O_TMPFILE) != O_TMPFILE || GoesThrough(kTmpfile);
}

// open() and its kin take a mode only when they may make a file.
mode_t
ModeArgument(int flags, va_list arguments)
{
	return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE
		? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace


extern "C" {

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int directory, const char* path, int flags);
int __openat64_2(int directory, const char* path, int flags);

int
linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags)
{
	return GoesThrough(kLinkat) ? sLinkat(fromDirectory, from, toDirectory, to, flags) : -1;
}

#define PARCELOR_SHIM_OPEN(name, real) \
	int name(const char* path, int flags, ...) \
	{ \
		va_list arguments; \
		va_start(arguments, flags); \
		mode_t mode = ModeArgument(flags, arguments); \
		va_end(arguments); \
		return OpenGoesThrough(flags) ? real(path, flags, mode) : -1; \
	}

#define PARCELOR_SHIM_OPENAT(name, real) \
	int name(int directory, const char* path, int flags, ...) \
	{ \
		va_list arguments; \
		va_start(arguments, flags); \
		mode_t mode = ModeArgument(flags, arguments); \
		va_end(arguments); \
		return OpenGoesThrough(flags) ? real(directory, path, flags, mode) : -1; \
	}

PARCELOR_SHIM_OPEN(open, sOpen)
PARCELOR_SHIM_OPEN(open64, sOpen64)
PARCELOR_SHIM_OPENAT(openat, sOpenat)
PARCELOR_SHIM_OPENAT(openat64, sOpenat64)

// The fortified entry points, for opens that pass no mode.
int
__open_2(const char* path, int flags)
{
	return open(path, flags);
}

int
__open64_2(const char* path, int flags)
{
	return open64(path, flags);
}

int
__openat_2(int directory, const char* path, int flags)
{
	return openat(directory, path, flags);
}

int
__openat64_2(int directory, const char* path, int flags)
{
	return openat64(directory, path, flags);
}

int
fsetxattr(int descriptor, const char* name, const void* value, size_t size, int flags)
{
	return GoesThrough(kFsetxattr) ? sFsetxattr(descriptor, name, value, size, flags) : -1;
}

ssize_t
read(int descriptor, void* buffer, size_t size)
{
	return GoesThrough(kRead) ? sRead(descriptor, buffer, size) : -1;
}

ssize_t
write(int descriptor, const void* buffer, size_t size)
{
	return GoesThrough(kWrite) ? sWrite(descriptor, buffer, size) : -1;
}

ssize_t
pread(int descriptor, void* buffer, size_t size, off_t offset)
{
	return GoesThrough(kPread) ? sPread(descriptor, buffer, size, offset) : -1;
}

ssize_t
pread64(int descriptor, void* buffer, size_t size, off_t offset)
{
	return GoesThrough(kPread) ? sPread64(descriptor, buffer, size, offset) : -1;
}

ssize_t
getdents64(int descriptor, void* buffer, size_t size)
{
	return GoesThrough(kGetdents64) ? sGetdents64(descriptor, buffer, size) : -1;
}

int
pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
	void* argument)
{
	if (!GoesThrough(kPthreadCreate))
		return errno;
	return sPthreadCreate(thread, attributes, start, argument);
}

int
unshare(int flags)
{
	return GoesThrough(kUnshare) ? sUnshare(flags) : -1;
}

}  // extern "C"
