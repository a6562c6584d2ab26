// Installs the build tree the two ways a user does: "cmake --install" under a
// prefix, and the Debian package that "cpack -G DEB" makes. Both must hold
// both programs, "parcelor" as a link to "Parcelor" (and its manual page
// likewise), their manual pages compressed, their bash completion, the
// copyright file and the changelog; the package must depend on nothing but
// the C and C++ runtime, and lintian must find no error in it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The regular files installed, relative to the prefix.
const std::set<std::string> kInstalledFiles = {
	"bin/Parcelor",
	"bin/listattr",
	"share/man/man1/Parcelor.1.gz",
	"share/man/man1/listattr.1.gz",
	"share/doc/parcelor/changelog.gz",
	"share/doc/parcelor/copyright",
	"share/bash-completion/completions/Parcelor",
	"share/bash-completion/completions/listattr",
};

// The symbolic links installed, relative to the prefix, and their targets.
const std::map<std::string, std::string> kInstalledLinks = {
	{"bin/parcelor", "Parcelor"},
	{"share/man/man1/parcelor.1.gz", "Parcelor.1.gz"},
	{"share/bash-completion/completions/parcelor", "Parcelor"},
};

const std::string kMailbox
	= "From jane@example.com Fri Mar  8 09:41:07 2002\n"
	  "From: Jane Roe <jane@example.com>\n"
	  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
	  "\n"
	  "Body.\n";


// Runs the installed programs below prefix: Parcelor on a one-message
// mailbox, then listattr on the message it saved.
void
ExpectProgramsWork(const std::string& prefix)
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", kMailbox);
	RunResult result = RunProgram({prefix + "/bin/Parcelor", "in.mbox", "out"},
		directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	const std::string kMessage = "out/Jane Roe - Fri Mar  8 09:41:07 2002";
	EXPECT_TRUE(fs::is_regular_file(directory / kMessage)) << result.standardOutput;
	result = RunProgram({prefix + "/bin/listattr", kMessage}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(result.standardOutput.rfind("File: " + kMessage + "\n", 0), 0u)
		<< result.standardOutput;

	// The lowercase name runs the same program, and its texts keep that name.
	result = RunProgram({prefix + "/bin/parcelor", "-q", "in.mbox", "lower"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_EQ(ReadFile(directory / ("lower/" + kMessage.substr(4))),
		ReadFile(directory / kMessage));
	result = RunProgram({prefix + "/bin/parcelor"}, directory.Path());
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_NE(result.standardOutput.find("\nparcelor [OPTIONS] InputFile [OutputDirectory]\n"),
		std::string::npos) << result.standardOutput;
	result = RunProgram({prefix + "/bin/parcelor", "--frob"}, directory.Path());
	EXPECT_EQ(result.standardError, "parcelor: unknown option '--frob'; see \"parcelor "
		"--help\".\n");
}


// The symbolic links below directory, by path relative to it, with their
// targets.
std::map<std::string, std::string>
LinksBelow(const std::string& directory)
{
	std::map<std::string, std::string> links;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		if (entry.is_symlink()) {
			links[entry.path().lexically_relative(directory).string()]
				= fs::read_symlink(entry.path()).string();
		}
	}
	return links;
}


// The regular files below directory, by path relative to it.
std::set<std::string>
FilesBelow(const std::string& directory)
{
	std::set<std::string> files;
	for (const auto& entry : fs::recursive_directory_iterator(directory)) {
		if (entry.is_regular_file())
			files.insert(fs::relative(entry.path(), directory).string());
	}
	return files;
}


std::string
Decompressed(const std::string& path)
{
	RunResult result = RunProgram({"gzip", "-dc", path}, ".");
	EXPECT_EQ(result.exitCode, 0) << path << ": " << result.standardError;
	return result.standardOutput;
}


bool
IsExecutableFile(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
		&& (info.st_mode & S_IXUSR) != 0;
}


// The executables run, and the manual pages are those of doc/, compressed
// with the most compression, as Debian policy asks.
void
ExpectInstalled(const std::string& prefix)
{
	EXPECT_EQ(FilesBelow(prefix), kInstalledFiles);
	EXPECT_EQ(LinksBelow(prefix), kInstalledLinks);
	EXPECT_TRUE(IsExecutableFile(prefix + "/bin/Parcelor"));
	EXPECT_TRUE(IsExecutableFile(prefix + "/bin/listattr"));
	ExpectProgramsWork(prefix);
	for (std::string page : {"Parcelor.1", "listattr.1"}) {
		std::string installed = prefix + "/share/man/man1/" + page + ".gz";
		EXPECT_EQ(Decompressed(installed),
			ReadFile(std::string(PARCELOR_SOURCE_DIR) + "/doc/" + page));
		// The third byte of the gzip header is the method, the ninth the
		// compression level: 2 for the best.
		std::string header = ReadFile(installed).substr(0, 10);
		EXPECT_EQ(header.substr(0, 3), "\x1f\x8b\x08") << page;
		EXPECT_EQ(header[8], '\x02') << page;
	}
	std::string changelog = Decompressed(prefix + "/share/doc/parcelor/changelog.gz");
	EXPECT_EQ(changelog.rfind("parcelor (" PARCELOR_VERSION ") ", 0), 0u) << changelog;
	for (std::string completion : {"Parcelor", "listattr"}) {
		EXPECT_EQ(ReadFile(prefix + "/share/bash-completion/completions/" + completion),
			ReadFile(std::string(PARCELOR_SOURCE_DIR) + "/completion/" + completion + ".bash"));
	}

	// "man parcelor" shows the page of Parcelor.
	if (std::string missing = MissingProgram({"man"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package man-db)";
	RunResult page = RunProgram({"man", "-M", prefix + "/share/man", "-P", "cat", "parcelor"},
		".");
	EXPECT_EQ(page.exitCode, 0) << page.standardError;
	EXPECT_NE(page.standardOutput.find("split a mailbox into one e-mail"), std::string::npos)
		<< page.standardOutput.substr(0, 300);
}


TEST(InstallTest, PutsBothProgramsAndTheirManPagesUnderThePrefix)
{
	TemporaryDirectory prefix;
	RunResult result = RunProgram(
		{PARCELOR_CMAKE, "--install", PARCELOR_BUILD_DIR, "--prefix", prefix.Path()}, ".");
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	ExpectInstalled(prefix.Path());
}


// The value of one control field of a package.
std::string
ControlField(const std::string& package, const std::string& field)
{
	RunResult result = RunProgram({"dpkg-deb", "--field", package, field}, ".");
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	std::string value = result.standardOutput;
	while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
		value.pop_back();
	return value;
}


// The package names in a Depends field, without their version constraints.
std::set<std::string>
DependencyNames(const std::string& depends)
{
	std::set<std::string> names;
	std::istringstream stream(depends);
	for (std::string entry; std::getline(stream, entry, ',');) {
		std::istringstream words(entry);
		std::string name;
		words >> name;
		names.insert(name);
	}
	return names;
}


// The regular files in a package ("-" in the mode column of dpkg-deb -c),
// and its symbolic links as "PATH -> TARGET".
std::set<std::string>
PackagedFiles(const std::string& package)
{
	RunResult result = RunProgram({"dpkg-deb", "--contents", package}, ".");
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	std::set<std::string> files;
	std::istringstream stream(result.standardOutput);
	for (std::string line; std::getline(stream, line);) {
		if (line.empty() || (line[0] != '-' && line[0] != 'l'))
			continue;
		size_t path = line.find(" ./");
		files.insert(line.substr(path + 1));
	}
	return files;
}


// Makes the Debian package in directory and returns its path, or "" when
// cpack failed or made other than one package.
std::string
MakePackage(const std::string& directory)
{
	RunResult result = RunProgram({PARCELOR_CPACK, "-G", "DEB", "-B", directory},
		PARCELOR_BUILD_DIR);
	EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	std::vector<std::string> packages;
	for (const auto& entry : fs::directory_iterator(directory)) {
		if (entry.path().extension() == ".deb")
			packages.push_back(entry.path().string());
	}
	EXPECT_EQ(packages.size(), 1u) << result.standardOutput;
	return packages.size() == 1 ? packages[0] : "";
}


TEST(InstallTest, DebianPackageHoldsBothProgramsAndNeedsOnlyTheRuntime)
{
	if (std::string missing = MissingProgram({"dpkg-deb", "dpkg-shlibdeps"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package dpkg-dev)";
	TemporaryDirectory output;
	std::string package = MakePackage(output.Path());
	ASSERT_NE(package, "");

	std::set<std::string> expectedFiles;
	for (const std::string& file : kInstalledFiles)
		expectedFiles.insert("./usr/" + file);
	for (const auto& [link, target] : kInstalledLinks)
		expectedFiles.insert("./usr/" + link + " -> " + target);
	EXPECT_EQ(PackagedFiles(package), expectedFiles);
	EXPECT_EQ(ControlField(package, "Package"), "parcelor");
	EXPECT_EQ(ControlField(package, "Version"), PARCELOR_VERSION);
	EXPECT_EQ(ControlField(package, "Maintainer").rfind("Parcelor developers <", 0), 0u);

	std::string depends = ControlField(package, "Depends");
	std::set<std::string> names = DependencyNames(depends);
	// libarchive and the compression libraries, when the build found them,
	// are Parcelor's only other ones.
	const std::set<std::string> kRuntime = {"libc6", "libgcc-s1", "libstdc++6", "libarchive13",
		"zlib1g", "libbz2-1.0", "liblzma5", "libzstd1"};
	for (const std::string& name : names)
		EXPECT_TRUE(kRuntime.count(name) == 1) << name << " in " << depends;
	EXPECT_TRUE(names.count("libc6") == 1) << depends;
	EXPECT_TRUE(names.count("libstdc++6") == 1) << depends;

	// The stripped binaries in the package still work.
	TemporaryDirectory root;
	RunResult result = RunProgram({"dpkg-deb", "--extract", package, root.Path()}, ".");
	ASSERT_EQ(result.exitCode, 0) << result.standardError;
	ExpectInstalled(root / "usr");
}


TEST(InstallTest, LintianFindsNoErrorInTheDebianPackage)
{
	if (std::string missing = MissingProgram({"dpkg-deb", "dpkg-shlibdeps"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package dpkg-dev)";
	if (std::string missing = MissingProgram({"lintian"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (Debian package lintian)";
	TemporaryDirectory output;
	std::string package = MakePackage(output.Path());
	ASSERT_NE(package, "");

	// Without --fail-on, lintian's exit status is 1 for errors only.
	RunResult result = RunProgram({"lintian", "--no-cfg", package}, ".");
	EXPECT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	std::istringstream lines(result.standardOutput);
	for (std::string line; std::getline(lines, line);)
		EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

}  // namespace
