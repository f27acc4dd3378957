#pragma once
// A running program's threads as /proc shows them, for tests that send a
// signal to one thread of it, and the text of a file it wrote.
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

inline std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process's threads, the main thread first.
inline std::vector<pid_t> ThreadsOf(pid_t pid)
{
    std::vector<pid_t> tids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        tids.push_back(pid_t(std::stoi(e.path().filename().string())));
    std::sort(tids.begin(), tids.end());
    return tids;
}

inline std::string ThreadName(pid_t pid, pid_t tid)
{
    std::string name = ReadText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
    return name.substr(0, name.find('\n'));
}

}  // namespace test_support
