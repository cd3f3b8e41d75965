#include "support/Files.h"

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trelis::test {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t launch(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::optional<std::filesystem::path>& errors) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (errors) {
            const int fd = ::open(errors->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd < 0 || ::dup2(fd, 2) < 0) _exit(127);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

pid_t startHelper(const std::filesystem::path& program, const std::optional<std::string>& parent,
                  const std::filesystem::path& log, const std::map<std::string, std::string>& extra) {
    std::vector<std::string> entries;
    for (char** at = environ; *at; ++at) {
        const std::string_view entry(*at);
        const auto name = std::string(entry.substr(0, entry.find('=')));
        if (name != "TRELIS_PARENT_PID" && !extra.contains(name)) entries.emplace_back(entry);
    }
    if (parent) entries.push_back("TRELIS_PARENT_PID=" + *parent);
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

pid_t startSleeper() {
    pid_t pid = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    return ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

} // namespace trelis::test
