#pragma once

// The program and every process it started (the web engine's helpers), and what they hold: the
// memory figures count them all, as the user's machine does.

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace askwell::bench {

inline std::optional<pid_t> ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may hold blanks and parentheses; the fields resume after the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(fields >> state >> parent)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(parent);
}

// `top` and all its descendants, without `leaveOut` and its own.
inline std::vector<pid_t> ProcessTree(pid_t top, pid_t leaveOut = 0) {
    std::multimap<pid_t, pid_t> children;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (const std::optional<pid_t> parent = ParentOf(pid)) {
            children.emplace(*parent, pid);
        }
    }
    std::vector<pid_t> tree{top};
    for (size_t i = 0; i < tree.size(); ++i) {
        const auto [first, last] = children.equal_range(tree[i]);
        for (auto it = first; it != last; ++it) {
            if (it->second != leaveOut) {
                tree.push_back(it->second);
            }
        }
    }
    return tree;
}

// PSS in kB, 0 when the process is gone.
inline long PssKb(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line)) {
        if (line.rfind("Pss:", 0) == 0) {
            return std::strtol(line.c_str() + 4, nullptr, 10);
        }
    }
    return 0;
}

// The summed PSS of `top` and its descendants (without `leaveOut` and its own), in kB.
inline long TreePssKb(pid_t top, pid_t leaveOut = 0) {
    long total = 0;
    for (const pid_t member : ProcessTree(top, leaveOut)) {
        total += PssKb(member);
    }
    return total;
}

} // namespace askwell::bench
