/*
 * Builds the fixtures tests stand on: scratch directories, text snapshots of file trees to compare
 * before and after a run, and a launcher for child processes. The snapshot functions reduce each
 * entry to one string in a map keyed by relative path, so a plain map comparison shows a
 * difference. RunProgram does the launching; RunParcelor and RunListattr only put a binary in
 * front of the arguments, and FailingCalls only adds environment variables to the options of a
 * run. A run forks, sets up the child, starts helper threads for a pipe or terminal, waits, joins
 * the threads and then collects the output.
 */
#include "tests/TestSupport.h"

#include "kits/Attributes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <grp.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;


TemporaryDirectory::TemporaryDirectory()
	: TemporaryDirectory(fs::temp_directory_path().string())
{
}


TemporaryDirectory::TemporaryDirectory(const std::string& root)
{
	// mkdtemp replaces the X characters in place, so it needs a writable buffer that it can also
	// hand the final name back in. When it fails the constructor throws, and the destructor does
	// not run on a path that was never made.
	std::string pattern = (fs::path(root) / "parcelor-test-XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	fPath = pattern;
}


TemporaryDirectory::~TemporaryDirectory()
{
	// The error_code overloads keep the destructor from throwing. A directory that is already gone
	// just gives an end iterator.
	std::error_code error;
	// Tests may leave directories without write permission behind.
	for (auto it = fs::recursive_directory_iterator(fPath, error);
		 it != fs::recursive_directory_iterator(); it.increment(error)) {
		// The iterator opens a subdirectory only when it is incremented, so adding permissions
		// here lets it descend next. is_directory follows links, hence the second test: without it
		// the permissions of a link's target, perhaps outside this tree, would change.
		if (it->is_directory(error) && !it->is_symlink(error))
			fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
	}
	// The iteration does not yield the top directory itself, and removing its entries needs write
	// permission on it too.
	fs::permissions(fPath, fs::perms::owner_all, fs::perm_options::add, error);
	fs::remove_all(fPath, error);
}


void
WriteFile(const std::string& path, const std::string& content)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(content.data(), static_cast<std::streamsize>(content.size()));
	// One check covers both steps: a stream that failed to open also fails its write.
	if (!stream)
		throw std::runtime_error("cannot write " + path);
}


std::string
ReadFile(const std::string& path)
{
	std::ifstream stream(path, std::ios::binary);
	if (!stream)
		throw std::runtime_error("cannot read " + path);
	std::ostringstream content;
	// For an empty file this insertion sets the failbit of content, which does no harm: str()
	// still returns an empty string.
	content << stream.rdbuf();
	return content.str();
}


std::map<std::string, std::string>
ReadTree(const std::string& directory)
{
	std::map<std::string, std::string> tree;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		std::string name = entry.path().lexically_relative(directory).string();
		// Links are tested first because is_regular_file follows them and would list the target's
		// content instead. Directories and special files match no branch and are left out.
		if (entry.is_symlink())
			tree[name] = "-> " + fs::read_symlink(entry.path()).string();
		else if (entry.is_regular_file() && access(entry.path().c_str(), R_OK) != 0)
			tree[name] = "<unreadable>";
		else if (entry.is_regular_file())
			tree[name] = ReadFile(entry.path().string());
	}
	return tree;
}


// 64-bit FNV-1a of the file at path, read in blocks, in hexadecimal; a file
// the test may not read (a non-root test's unreadable input) has none.
static std::string
ContentHash(const std::string& path)
{
	std::ifstream stream(path, std::ios::binary);
	if (!stream)
		return "unreadable";
	uint64_t hash = 0xcbf29ce484222325ULL;
	std::vector<char> buffer(1 << 16);
	// The last read usually comes up short and ends the loop, but gcount still counts its bytes. A
	// file of 70000 bytes is hashed as 65536 and then 4464.
	while (stream) {
		stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
		for (std::streamsize i = 0; i < stream.gcount(); i++) {
			// The cast matters for bytes of 0x80 and above: a signed char would be sign-extended
			// and flip the upper bits of the hash as well. FNV-1a needs the XOR before the
			// multiplication.
			hash ^= static_cast<unsigned char>(buffer[static_cast<size_t>(i)]);
			hash *= 0x100000001b3ULL;
		}
	}
	std::ostringstream text;
	text << std::hex << hash;
	return text.str();
}


std::map<std::string, std::string>
TreeChecksums(const std::string& directory)
{
	std::map<std::string, std::string> sums;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		std::string path = entry.path().string();
		std::string name = entry.path().lexically_relative(directory).string();
		struct stat info;
		// lstat describes a link itself, so a dangling one is recorded too instead of failing.
		if (lstat(path.c_str(), &info) != 0)
			throw std::runtime_error("cannot stat " + path);
		std::ostringstream sum;
		// The mask keeps the set-user-ID, set-group-ID and sticky bits besides the permissions.
		// Only the mode is octal: a file of mode 0644 with 5 bytes starts "644 file 5 bytes".
		sum << std::oct << (info.st_mode & 07777) << std::dec;
		if (S_ISLNK(info.st_mode))
			sum << " link -> " << fs::read_symlink(entry.path()).string();
		else if (S_ISDIR(info.st_mode))
			sum << " directory";
		else if (!S_ISREG(info.st_mode))
			sum << " special, type " << (info.st_mode & S_IFMT);  // never opened
		else {
			sum << " file " << info.st_size << " bytes, modified " << info.st_mtim.tv_sec
				<< "." << info.st_mtim.tv_nsec << ", hash " << ContentHash(path);
		}
		sums[name] = sum.str();
	}
	return sums;
}


std::map<std::string, std::string>
OutputSnapshot(const std::string& directory)
{
	std::map<std::string, std::string> snapshot;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		std::string path = entry.path().string();
		std::string name = entry.path().lexically_relative(directory).string();
		if (entry.is_symlink()) {
			snapshot[name] = "-> " + fs::read_symlink(entry.path()).string();
			continue;
		}
		if (!entry.is_regular_file())
			continue;
		std::ostringstream text;
		// ReadFile throws here for a file the test may not read, where ReadTree would record a
		// placeholder.
		text << ReadFile(path) << "\n-- attributes:\n";
		std::vector<StoredAttribute> attributes;
		if (ReadAttributes(path.c_str(), attributes) != B_OK)
			text << "<unreadable>\n";
		long long when = -1;
		for (const StoredAttribute& attribute : attributes) {
			text << attribute.name.String() << " " << std::hex << attribute.type << std::dec
				<< " =";
			// Values are written as decimal bytes, so zero and unprintable bytes show up in a
			// failed comparison: "A" followed by a NUL gives " 65 0".
			for (int64_t i = 0; i < attribute.value.Length(); i++)
				text << " " << static_cast<int>(static_cast<unsigned char>(attribute.value[i]));
			text << "\n";
			if (attribute.name == "MAIL:when" && attribute.value.Length() == 4) {
				const unsigned char* bytes
					= reinterpret_cast<const unsigned char*>(attribute.value.String());
				// The four bytes are read as little-endian: 0, 1, 0, 0 gives 256. The top byte is
				// shifted as unsigned to stay clear of the sign bit of int, and the final cast
				// restores negative dates: four bytes of 255 give -1.
				when = static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16
					| static_cast<uint32_t>(bytes[3]) << 24);
			}
		}
		struct stat info;
		// Only whole seconds are compared, as the attribute holds no fraction.
		if (lstat(path.c_str(), &info) == 0 && info.st_mtim.tv_sec == when)
			text << "modified at its date\n";
		snapshot[name] = text.str();
	}
	return snapshot;
}


void
ExpectUnchanged(const std::map<std::string, std::string>& before,
	const std::map<std::string, std::string>& after)
{
	// Entries found only in after are accepted, so a run may add files. Both failures are
	// non-fatal, so one call reports every difference.
	for (const auto& [name, sum] : before) {
		auto found = after.find(name);
		if (found == after.end())
			ADD_FAILURE() << "\"" << name << "\" is gone";
		else
			EXPECT_EQ(found->second, sum) << "\"" << name << "\" changed";
	}
}


// Copies the file at path into descriptor and closes it. It runs beside the
// child, so that an input of any size fits through the pipe.
static void
FeedPipe(const std::string& path, int descriptor)
{
	// This must stay above the local variable named open, which hides the function from there on.
	int input = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	std::vector<char> buffer(1 << 16);
	bool open = input >= 0;
	while (open) {
		ssize_t count = read(input, buffer.data(), buffer.size());
		open = count > 0;
		// A pipe may take only part of a block, so the rest is offered again from done until the
		// block is through.
		for (ssize_t done = 0; open && done < count;) {
			ssize_t written = write(descriptor, buffer.data() + done,
				static_cast<size_t>(count - done));
			if (written > 0)
				done += written;
			else if (errno != EINTR)
				open = false;  // the program stopped reading
		}
	}
	if (input >= 0)
		close(input);
	// Closing the write end is what gives the program its end of input. It also happens when the
	// input could not be opened, and the program then reads an empty one.
	close(descriptor);
}


// In the forked child: drops to kUnprivilegedId when running as root.
static bool
DropPrivileges()
{
	if (geteuid() != 0)
		return true;
	// setuid comes last because the two calls before it need root. Called by root, it changes the
	// real, effective and saved IDs together, so the program cannot switch back.
	return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0
		&& setuid(kUnprivilegedId) == 0;
}


RunResult
RunProgram(const std::vector<std::string>& commandLine,
	const std::string& workingDirectory, const RunOptions& options)
{
	if (commandLine.empty())
		throw std::invalid_argument("no program to run");
	std::string program = commandLine[0];
	if (program.find('/') == std::string::npos)
		program = FindProgram(program);
	if (program.empty())
		throw std::runtime_error("not in PATH: " + commandLine[0]);
	program = fs::absolute(program).string();  // the child changes directory
	// Declared in this scope so that the capture files last until they have been read at the end,
	// and go on each way out, exceptions included.
	TemporaryDirectory capture;
	std::string outputPath = capture / "stdout";
	std::string errorPath = capture / "stderr";
	std::string inputPath = options.standardInputPath.empty() ? "/dev/null"
		: options.standardInputPath;

	// The terminal's other end, read on a thread of its own while the
	// program runs, so that the program never waits for room on it.
	int terminalMain = -1;
	std::string terminalSide;
	if (options.terminal) {
		// O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
		terminalMain = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
		if (terminalMain < 0 || grantpt(terminalMain) != 0 || unlockpt(terminalMain) != 0
			|| ptsname(terminalMain) == nullptr)
			throw std::runtime_error("no pseudo-terminal");
		// ptsname returns a static buffer that a later call may overwrite, so the name is copied.
		terminalSide = ptsname(terminalMain);
	}

	int pipeEnds[2] = {-1, -1};
	if (options.standardInputFromPipe) {
		// A write after the program has gone must fail, not kill the test.
		signal(SIGPIPE, SIG_IGN);
		// Close-on-exec matters for the write end: a program that inherited it would hold its own
		// input open and never see the end. The copy dup2 makes as descriptor 0 does not carry the
		// flag.
		if (pipe2(pipeEnds, O_CLOEXEC) != 0)
			throw std::runtime_error("pipe failed");
	}

	pid_t child = fork();
	if (child < 0)
		throw std::runtime_error("fork failed");
	if (child == 0) {
		std::vector<char*> argv;
		for (const std::string& argument : commandLine)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		int input = options.standardInputFromPipe ? pipeEnds[0]
			: open(inputPath.c_str(), O_RDONLY);
		// The files are opened before chdir, so a relative standardInputPath is resolved against
		// the test's directory, not workingDirectory.
		int output = options.terminal ? open(terminalSide.c_str(), O_RDWR | O_NOCTTY)
			: open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int error = options.terminal ? dup(output)
			: open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (options.terminal) {
			struct termios mode;
			// _exit skips the exit handlers and the buffered output copied from the test process.
			// Each setup failure in the child reaches the caller only as exit code 127.
			if (output < 0 || tcgetattr(output, &mode) != 0)
				_exit(127);
			// Without raw mode the terminal would turn each LF the program writes into CR LF. It
			// is set before the program starts, so it holds from the first byte.
			cfmakeraw(&mode);
			if (tcsetattr(output, TCSANOW, &mode) != 0)
				_exit(127);
		}
		// Opened before dropping privileges: the build tree need not be
		// open to others.
		int binary = open(program.c_str(), O_RDONLY | O_CLOEXEC);
		if (input < 0 || output < 0 || error < 0 || binary < 0
			|| chdir(workingDirectory.c_str()) != 0)
			_exit(127);
		dup2(input, 0);
		dup2(output, 1);
		dup2(error, 2);
		// An ignored signal stays ignored across exec, so the program would otherwise inherit the
		// SIG_IGN set for the feeder.
		signal(SIGPIPE, SIG_DFL);
		// Set before the caller's variables, so a TZ entry in options.environment wins.
		setenv("TZ", options.timeZone.c_str(), 1);
		for (const std::string& variable : options.environment)
			putenv(const_cast<char*>(variable.c_str()));
		if (options.unprivileged && !DropPrivileges())
			_exit(127);
		// The limit covers regular files, so it bounds the captured standard output and error as
		// well. Setting the hard limit too keeps an unprivileged program from raising it again.
		if (options.fileSizeLimit >= 0) {
			struct rlimit limit;
			limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
			limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
			if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
				_exit(127);
		}
		// This limit binds the child at once, so it comes after the steps that allocate memory.
		if (options.addressSpaceLimit >= 0) {
			struct rlimit limit;
			limit.rlim_cur = static_cast<rlim_t>(options.addressSpaceLimit);
			limit.rlim_max = static_cast<rlim_t>(options.addressSpaceLimit);
			if (setrlimit(RLIMIT_AS, &limit) != 0)
				_exit(127);
		}
		// A script (python3 and lintian may be ones) cannot be run through a
		// close-on-exec descriptor, so only an unprivileged run needs fexecve.
		if (options.unprivileged)
			fexecve(binary, argv.data(), environ);
		else
			execv(program.c_str(), argv.data());
		_exit(127);
	}
	// The helper threads start only after the fork, so the child has no copy of a half-finished
	// one.
	std::thread feeder;
	if (options.standardInputFromPipe) {
		// The parent must give up its read end. While it stayed open, a write after the program
		// had ended would not fail, and the feeder could wait forever on a full pipe.
		close(pipeEnds[0]);
		feeder = std::thread(FeedPipe, inputPath, pipeEnds[1]);
	}
	std::string terminalBytes;
	std::thread terminalReader;
	if (options.terminal) {
		// The thread fills terminalBytes by reference, so nothing else may touch it before the
		// join below.
		terminalReader = std::thread([terminalMain, &terminalBytes]() {
			// Reading ends with EIO once every descriptor of the other side
			// is closed, when the program has ended.
			char buffer[4096];
			for (;;) {
				ssize_t count = read(terminalMain, buffer, sizeof(buffer));
				if (count > 0)
					terminalBytes.append(buffer, static_cast<size_t>(count));
				else if (count == 0 || errno != EINTR)
					break;
			}
		});
	}
	int status = 0;
	struct rusage usage = {};
	if (options.killAfterMicroseconds >= 0) {
		std::this_thread::sleep_for(std::chrono::microseconds(options.killAfterMicroseconds));
		kill(child, SIGKILL);  // harmless when it has ended: it is not reaped yet
	}
	// wait4 reports the usage of this one child, whereas getrusage with RUSAGE_CHILDREN would give
	// the largest of all children so far. A signal that interrupts the wait only repeats it.
	while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
	}
	// Joined after the wait, when the feeder can no longer block: with the reader gone, its writes
	// fail. A thread that was not started is not joinable.
	if (feeder.joinable())
		feeder.join();
	if (terminalReader.joinable()) {
		terminalReader.join();
		close(terminalMain);
	}
	RunResult result;
	// SIGKILL is signal 9, so a killed run gives 137.
	result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	// A child killed at once may not have made its capture files yet.
	bool killed = options.killAfterMicroseconds >= 0;
	if (options.terminal) {
		result.standardOutput = terminalBytes;
	} else {
		result.standardOutput = killed && !fs::exists(outputPath) ? "" : ReadFile(outputPath);
		result.standardError = killed && !fs::exists(errorPath) ? "" : ReadFile(errorPath);
	}
	result.peakResidentKilobytes = usage.ru_maxrss;
	return result;
}


FailingCalls::FailingCalls(const std::string& failures, const std::string& delays)
	:
	fFailures(failures),
	fDelays(delays)
{
}


RunOptions
FailingCalls::Options(RunOptions options) const
{
	// Appended after the caller's variables and put into the environment in order, so these
	// settings replace earlier ones of the same name.
	options.environment.push_back(std::string("LD_PRELOAD=") + PARCELOR_FAILING_CALLS);
	options.environment.push_back("PARCELOR_SHIM_FAIL=" + fFailures);
	options.environment.push_back("PARCELOR_SHIM_SLOW=" + fDelays);
	// All runs given options by one object share this log, which goes away with the object.
	options.environment.push_back("PARCELOR_SHIM_LOG=" + fLogDirectory / "log");
	// AddressSanitizer wants its runtime loaded first; the shim, built
	// without it, only passes the calls on.
	const char* sanitizer = getenv("ASAN_OPTIONS");
	// Existing options are kept in front and the added one comes last, so that it prevails:
	// "detect_leaks=0" becomes "detect_leaks=0:verify_asan_link_order=0".
	options.environment.push_back(std::string("ASAN_OPTIONS=")
		+ (sanitizer != nullptr ? std::string(sanitizer) + ":" : "")
		+ "verify_asan_link_order=0");
	return options;
}


std::string
FailingCalls::Log() const
{
	return fs::exists(fLogDirectory / "log") ? ReadFile(fLogDirectory / "log") : "";
}


RunResult
RunParcelor(const std::vector<std::string>& arguments,
	const std::string& workingDirectory, const RunOptions& options)
{
	std::vector<std::string> commandLine{PARCELOR_BINARY};
	commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
	return RunProgram(commandLine, workingDirectory, options);
}


RunResult
RunListattr(const std::vector<std::string>& arguments,
	const std::string& workingDirectory, const RunOptions& options)
{
	std::vector<std::string> commandLine{LISTATTR_BINARY};
	commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
	return RunProgram(commandLine, workingDirectory, options);
}


std::string
FindProgram(const std::string& name)
{
	const char* path = getenv("PATH");
	std::string directories = path != nullptr ? path : "/usr/bin:/bin";
	size_t start = 0;
	for (;;) {
		size_t end = directories.find(':', start);
		std::string directory = directories.substr(start,
			end == std::string::npos ? std::string::npos : end - start);
		// An empty PATH entry means the current directory: "/bin::/opt" tries /bin, then ".", then
		// /opt. The result may thus be relative, which is why RunProgram makes it absolute before
		// the child changes directory.
		std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
		if (access(candidate.c_str(), X_OK) == 0)
			return candidate;
		if (end == std::string::npos)
			return "";
		start = end + 1;
	}
}


std::string
MissingProgram(std::initializer_list<std::string> names)
{
	for (const std::string& name : names) {
		if (!FindProgram(name).empty())
			continue;
		if (getenv("PARCELOR_REQUIRE_TOOLS") != nullptr)
			ADD_FAILURE() << name << " is needed here but is not installed";
		return name;
	}
	return "";
}


std::string
WithCrLf(const std::string& text)
{
	std::string result;
	for (char byte : text) {
		// A CR already in the text is not looked at, so CR LF becomes CR CR LF; pass text with
		// bare LF.
		if (byte == '\n')
			result += '\r';
		result += byte;
	}
	return result;
}


RamFileSystem::RamFileSystem(const std::string& path)
	:
	fPath(path)
{
	std::filesystem::create_directory(path);
	// Without root the mount is not even tried. The directory stays either way, and the destructor
	// only unmounts, so removing it is left to its owner.
	fMounted = geteuid() == 0 && mount("none", path.c_str(), "ramfs", 0, nullptr) == 0;
}


RamFileSystem::~RamFileSystem()
{
	// MNT_DETACH takes the mount out of the tree even while files on it are open, where a plain
	// unmount would fail as busy.
	if (fMounted)
		umount2(fPath.c_str(), MNT_DETACH);
}


bool
KeepsUserAttributes(const std::string& directory)
{
	std::string probe = directory + "/.attribute-probe";
	WriteFile(probe, "");
	// Any failure counts as not kept, whatever its errno. The probe file must be writable, or
	// WriteFile throws before this.
	bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
	std::filesystem::remove(probe);
	return kept;
}


MessageIdentity
IdentityOf(const std::string& text)
{
	IdentityScanner identity;
	identity.Add(text.data(), text.size());
	identity.Finish();
	return identity.Identity();
}
