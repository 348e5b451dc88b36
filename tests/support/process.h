// Other programs, always under a deadline. A missing program or a passed deadline throws, with the
// command line and the output so far.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

using command_line = std::vector<std::string>;

inline command_line operator+(command_line left, const command_line& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

class child_process {
public:
    explicit child_process(command_line command,
                           std::chrono::seconds limit = std::chrono::seconds(120));
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    ~child_process();

    void send(std::string_view input) const;

    // Reads on until the text appears behind whatever was awaited last.
    void await(std::string_view text);

    // Reads to the end, and returns the exit status.
    int finish();

    // Standard output and error together, without carriage returns.
    [[nodiscard]] const std::string& output() const { return output_; }

    // The command line and the output, for a failure's message.
    [[nodiscard]] std::string transcript() const;

private:
    bool read_more();

    command_line command_;
    std::chrono::steady_clock::time_point deadline_;
    pid_t pid_ = 0;
    int socket_ = -1;
    std::string output_;
    size_t awaited_ = 0;
};

// The output of a command that must succeed.
std::string run(const command_line& command);
