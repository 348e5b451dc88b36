#include "tests/support/process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <utility>

using std::chrono::steady_clock;

child_process::child_process(command_line command, std::chrono::seconds limit)
    : command_(std::move(command)), deadline_(steady_clock::now() + limit)
{
    std::vector<char*> arguments;
    for (std::string& word : command_)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("cannot make a socket pair");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_adddup2(&actions, ends[1], stream);
    const int error =
        posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    socket_ = ends[0];
    if (error != 0) {
        close(socket_);
        throw std::runtime_error("cannot start" + transcript());
    }
}

child_process::~child_process()
{
    if (pid_ != 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(socket_);
}

void child_process::send(std::string_view input) const
{
    if (::send(socket_, input.data(), input.size(), MSG_NOSIGNAL) != std::ssize(input))
        throw std::runtime_error("cannot write to" + transcript());
}

bool child_process::read_more()
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - steady_clock::now());
    pollfd readable = {socket_, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
        throw std::runtime_error("the deadline has passed for" + transcript());

    char buffer[4096];
    const ssize_t size = read(socket_, buffer, sizeof(buffer));
    if (size <= 0)
        return false;
    std::remove_copy(buffer, buffer + size, std::back_inserter(output_), '\r');
    return true;
}

void child_process::await(std::string_view text)
{
    while (output_.find(text, awaited_) == std::string::npos) {
        if (!read_more())
            throw std::runtime_error("\"" + std::string(text) + "\" never came from" +
                                     transcript());
    }
    awaited_ = output_.find(text, awaited_) + text.size();
}

int child_process::finish()
{
    while (read_more()) {
    }
    int status = 0;
    waitpid(std::exchange(pid_, 0), &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string child_process::transcript() const
{
    std::string text = "\n$";
    for (const std::string& word : command_)
        text += word.find(' ') == std::string::npos ? " " + word : " '" + word + "'";
    return text + "\n" + output_;
}

std::string run(const command_line& command)
{
    child_process child(command, std::chrono::minutes(10));
    if (child.finish() != 0)
        throw std::runtime_error("failed:" + child.transcript());
    return child.output();
}
