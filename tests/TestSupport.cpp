#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;


TemporaryDirectory::TemporaryDirectory()
{
	std::string pattern = (fs::temp_directory_path() / "parcelor-test-XXXXXX").string();
	if (mkdtemp(pattern.data()) == nullptr)
		throw std::runtime_error("mkdtemp failed");
	fPath = pattern;
}


TemporaryDirectory::~TemporaryDirectory()
{
	std::error_code error;
	// Tests may leave directories without write permission behind.
	for (auto it = fs::recursive_directory_iterator(fPath, error);
		 it != fs::recursive_directory_iterator(); it.increment(error)) {
		if (it->is_directory(error) && !it->is_symlink(error))
			fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
	}
	fs::permissions(fPath, fs::perms::owner_all, fs::perm_options::add, error);
	fs::remove_all(fPath, error);
}


void
WriteFile(const std::string& path, const std::string& content)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(content.data(), static_cast<std::streamsize>(content.size()));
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
	content << stream.rdbuf();
	return content.str();
}


std::map<std::string, std::string>
ReadTree(const std::string& directory)
{
	std::map<std::string, std::string> tree;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		std::string name = entry.path().lexically_relative(directory).string();
		if (entry.is_symlink())
			tree[name] = "-> " + fs::read_symlink(entry.path()).string();
		else if (entry.is_regular_file())
			tree[name] = ReadFile(entry.path().string());
	}
	return tree;
}


RunResult
RunProgram(const std::vector<std::string>& commandLine,
	const std::string& workingDirectory, const RunOptions& options)
{
	if (commandLine.empty())
		throw std::invalid_argument("no program to run");
	TemporaryDirectory capture;
	std::string outputPath = capture / "stdout";
	std::string errorPath = capture / "stderr";

	pid_t child = fork();
	if (child < 0)
		throw std::runtime_error("fork failed");
	if (child == 0) {
		std::vector<char*> argv;
		for (const std::string& argument : commandLine)
			argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		int input = open(options.standardInputPath.empty() ? "/dev/null"
			: options.standardInputPath.c_str(), O_RDONLY);
		int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		if (input < 0 || output < 0 || error < 0 || chdir(workingDirectory.c_str()) != 0)
			_exit(127);
		dup2(input, 0);
		dup2(output, 1);
		dup2(error, 2);
		setenv("TZ", "UTC", 1);
		if (options.fileSizeLimit >= 0) {
			struct rlimit limit;
			limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
			limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
			if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
				_exit(127);
		}
		execvp(argv[0], argv.data());
		_exit(127);
	}
	int status = 0;
	while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
	}
	RunResult result;
	result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	result.standardOutput = ReadFile(outputPath);
	result.standardError = ReadFile(errorPath);
	return result;
}


RunResult
RunParcelor(const std::vector<std::string>& arguments,
	const std::string& workingDirectory, const RunOptions& options)
{
	std::vector<std::string> commandLine{PARCELOR_BINARY};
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
		if (byte == '\n')
			result += '\r';
		result += byte;
	}
	return result;
}
