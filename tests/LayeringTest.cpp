// Holds the sources to the layering that doc/design.md draws: its Layout
// table lists the folders in their include order, and a file includes only
// from its own folder and the folders above it (listattr only from the
// folders its row names). Nor may files include each other in a circle,
// counting a header and its source file as one.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Layering {
	std::vector<std::string> order;  // the folders, lowest first
	// For a folder whose row says "(it uses `a`, `b` ...)": the folders it may
	// include from besides its own.
	std::map<std::string, std::set<std::string>> uses;
};

// The folders of the Layout table of the design notes at path, in order.
Layering ReadLayering(const std::string& path)
{
	std::istringstream notes(ReadFile(path));
	Layering layering;
	bool inLayout = false;
	const std::regex row(R"(^\| `([a-z]+)/` \|(.*)$)");
	const std::regex uses(R"(\(it uses ([^)]*)\))");
	const std::regex folder("`([a-z]+)`");
	for (std::string line; std::getline(notes, line);) {
		if (line.starts_with("## "))
			inLayout = line == "## Layout";
		std::smatch match;
		if (!inLayout || !std::regex_match(line, match, row))
			continue;
		std::string name = match[1];
		layering.order.push_back(name);
		std::string rest = match[2];
		std::smatch used;
		if (std::regex_search(rest, used, uses)) {
			std::string list = used[1];
			std::set<std::string>& allowed = layering.uses[name];
			for (std::sregex_iterator it(list.begin(), list.end(), folder), end; it != end; ++it)
				allowed.insert((*it)[1]);
		}
	}
	return layering;
}

// What is wrong with the includes of the sources below root, one line each;
// empty when they follow the layering.
std::vector<std::string> LayeringProblems(const std::string& root, const Layering& layering)
{
	std::map<std::string, size_t> rank;
	for (size_t i = 0; i < layering.order.size(); i++)
		rank[layering.order[i]] = i;

	std::vector<std::string> problems;
	// A header and its source file are one unit, "folder/Name".
	std::map<std::string, std::set<std::string>> edges;
	const std::regex include(R"re(^\s*#\s*include\s+"([a-z]+)/([A-Za-z0-9_]+)\.h")re");
	for (const std::string& folderName : layering.order) {
		fs::path folder = fs::path(root) / folderName;
		if (!fs::is_directory(folder)) {
			problems.push_back("the folder " + folderName + " of the design notes is missing");
			continue;
		}
		for (const auto& entry : fs::directory_iterator(folder)) {
			std::string extension = entry.path().extension().string();
			if (extension != ".h" && extension != ".cpp")
				continue;
			std::string file = folderName + "/" + entry.path().filename().string();
			std::string unit = folderName + "/" + entry.path().stem().string();
			edges[unit];
			std::istringstream text(ReadFile(entry.path().string()));
			for (std::string line; std::getline(text, line);) {
				std::smatch match;
				if (!std::regex_search(line, match, include))
					continue;
				std::string target = match[1];
				std::string included = target + "/" + std::string(match[2]);
				auto found = rank.find(target);
				auto allowed = layering.uses.find(folderName);
				if (found == rank.end())
					problems.push_back(file + " includes from " + target
						+ "/, which the design notes do not list");
				else if (allowed != layering.uses.end() && target != folderName
					&& !allowed->second.contains(target))
					problems.push_back(file + " includes " + included
						+ ".h, but its folder uses only what its row names");
				else if (found->second > rank[folderName])
					problems.push_back(file + " includes " + included
						+ ".h from a folder below its own in the include order");
				if (included != unit)
					edges[unit].insert(included);
			}
		}
	}

	// Circles, by a depth-first walk.
	std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
	std::vector<std::string> path;
	std::function<void(const std::string&)> visit = [&](const std::string& unit) {
		state[unit] = 1;
		path.push_back(unit);
		for (const std::string& next : edges[unit]) {
			if (state[next] == 1) {
				std::string circle;
				for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
					circle += *it + " -> ";
				problems.push_back("a circle of includes: " + circle + next);
			} else if (state[next] == 0)
				visit(next);
		}
		path.pop_back();
		state[unit] = 2;
	};
	for (const auto& [unit, targets] : edges)
		if (state[unit] == 0)
			visit(unit);
	return problems;
}

std::string Joined(const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += line + "\n";
	return text;
}

TEST(LayeringTest, TheSourcesFollowTheDesignNotes)
{
	Layering layering = ReadLayering(std::string(PARCELOR_SOURCE_DIR) + "/doc/design.md");
	ASSERT_GE(layering.order.size(), 5u) << "no Layout table found in doc/design.md";
	EXPECT_EQ(layering.order.front(), "text");
	EXPECT_EQ(Joined(LayeringProblems(PARCELOR_SOURCE_DIR, layering)), "");
}

TEST(LayeringTest, PlantedFaultsAreFound)
{
	TemporaryDirectory root;
	fs::create_directories(root / "doc");
	WriteFile(root / "doc/design.md",
		"# Design\n\n## Layout\n\n| folder | holds |\n|---|---|\n"
		"| `low/` | the lowest |\n| `high/` | above it |\n"
		"| `tool/` | a program (it uses `low`) |\n\n## Next\n\n| `not/` | outside |\n");
	Layering layering = ReadLayering(root / "doc/design.md");
	ASSERT_EQ(layering.order, (std::vector<std::string>{"low", "high", "tool"}));

	fs::create_directories(root / "low");
	fs::create_directories(root / "high");
	fs::create_directories(root / "tool");
	WriteFile(root / "low/A.h", "#pragma once\n#include <string>\n");
	WriteFile(root / "low/A.cpp", "#include \"low/A.h\"\n");
	WriteFile(root / "high/B.h", "#include \"low/A.h\"\n");
	WriteFile(root / "tool/main.cpp", "#include \"low/A.h\"\n");
	EXPECT_EQ(Joined(LayeringProblems(root.Path(), layering)), "");

	struct Planted {
		const char* file;
		const char* text;
		const char* problem;
	};
	const Planted kPlanted[] = {
		{"low/A.cpp", "#include \"low/A.h\"\n  #include \"high/B.h\"\n",
			"low/A.cpp includes high/B.h from a folder below its own in the include order\n"
			"a circle of includes: high/B -> low/A -> high/B\n"},
		{"tool/main.cpp", "#include \"high/B.h\"\n",
			"tool/main.cpp includes high/B.h, but its folder uses only what its row names\n"},
		{"high/B.h", "#include \"low/A.h\"\n#include \"other/C.h\"\n",
			"high/B.h includes from other/, which the design notes do not list\n"},
		{"high/B.cpp", "#include \"high/C.h\"\n",
			"a circle of includes: high/B -> high/C -> high/B\n"},
	};
	for (const Planted& planted : kPlanted) {
		SCOPED_TRACE(planted.file);
		std::string path = root / planted.file;
		std::string before = fs::exists(path) ? ReadFile(path) : "";
		WriteFile(path, planted.text);
		if (std::string(planted.file) == "high/B.cpp")
			WriteFile(root / "high/C.h", "#include \"high/B.h\"\n");
		EXPECT_EQ(Joined(LayeringProblems(root.Path(), layering)), planted.problem);
		if (before.empty())
			fs::remove(path);
		else
			WriteFile(path, before);
		fs::remove(root / "high/C.h");
	}
}

}  // namespace
