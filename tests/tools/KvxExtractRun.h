// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Running kvxextract in a test: in this process through RunKvxExtract with its output captured,
// or as the real program in a child process (for signals and terminals).

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kvx::testing_tool {

// Captures what one run prints.
class Captured {
public:
    Captured();
    ~Captured();
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;

    std::FILE* file() const { return file_; }
    std::string text();

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// RunKvxExtract(args) with standard output and error captured (neither is a terminal).
ToolRun Extract(const std::vector<std::string>& args);

// args with option in front of them, or args alone where option is empty: for a table of runs that
// differ by one option, the plain run among them.
std::vector<std::string> WithOption(const std::string& option, std::vector<std::string> args);

// The lines of text, without their newlines.
std::vector<std::string> Lines(const std::string& text);

// The real kvxextract started with args, its standard output and error going to files of the
// child's own; wait() collects them.
class Child {
public:
    // Its messages in English (LANGUAGE=en) unless environment ("NAME=value" each) says otherwise;
    // environment's entries replace the test's own of the same name. With standardOutput (a
    // descriptor of the test's), the child writes its standard output there instead (wait() then
    // gives no out).
    explicit Child(const std::vector<std::string>& args,
                   const std::vector<std::string>& environment = {"LANGUAGE=en"},
                   int standardOutput = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end; returns the wait status and fills out and err.
    int wait(std::string& out, std::string& err);

private:
    pid_t pid_ = -1;
    std::FILE* out_;
    std::FILE* err_;
};

} // namespace kvx::testing_tool
