// SPDX-License-Identifier: GPL-3.0-or-later
#include "KvxExtractRun.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "kvxextract/ExtractTool.h"

// Runs the tool under test in two ways and hands back what it printed. Extract calls it in this
// process, with memory streams standing in for its two outputs. Child spawns it as a separate
// process whose outputs go to temporary files, and wait must return before those files are read
// back. The remaining helpers build argument lists and split captured text for comparison.
extern char** environ;

namespace kvx::testing_tool {

Captured::Captured() : file_(::open_memstream(&data_, &size_)) {}

Captured::~Captured() {
    // The stream is closed before the buffer is freed, because closing may still flush into that
    // buffer.
    if (file_)
        std::fclose(file_);
    std::free(data_);
}

std::string Captured::text() {
    // open_memstream brings data_ and size_ up to date only on a flush or close, so reading them
    // without this could miss output.
    std::fflush(file_);
    return std::string(data_, size_);
}

ToolRun Extract(const std::vector<std::string>& args) {
    Captured out, err;
    ToolRun run;
    run.code = tool::RunKvxExtract(args, out.file(), err.file());
    run.out = out.text();
    run.err = err.text();
    return run;
}

std::vector<std::string> WithOption(const std::string& option, std::vector<std::string> args) {
    if (!option.empty())
        args.insert(args.begin(), option);
    return args;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\n\nb\n" gives "a", "" and "b": empty lines inside the text are kept, but a final newline
    // adds no empty line.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

std::string ReadAll(std::FILE* file) {
    std::string text;
    // The child's writes moved the file offset it shares with this stream, so reading has to start
    // over from the beginning.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    return text;
}

} // namespace

Child::Child(const std::vector<std::string>& args, const std::vector<std::string>& environment,
             int standardOutput)
    : out_(std::tmpfile()), err_(std::tmpfile()) {
    if (!out_ || !err_)
        throw std::runtime_error("no temporary file for the child's output");
    std::vector<std::string> words{KVXEXTRACT_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change from here until the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // The name keeps its "=", so a change to "LANGUAGE=en" replaces LANGUAGE but leaves LANG
        // alone.
        const std::string name = variable.substr(0, variable.find('=') + 1);
        bool replaced = false;
        for (const std::string& change : environment)
            replaced = replaced || change.starts_with(name);
        if (!replaced)
            variables.push_back(variable);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions,
                                     standardOutput >= 0 ? standardOutput : ::fileno(out_), 1);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(err_), 2);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + words[0]);
}

Child::~Child() {
    // A child that was never waited for is killed and then reaped, so none outlives the test or
    // stays a zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::fclose(out_);
    std::fclose(err_);
}

int Child::wait(std::string& out, std::string& err) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the process id may be reused, so clearing it keeps the destructor from killing
    // an unrelated process.
    pid_ = -1;
    out = ReadAll(out_);
    err = ReadAll(err_);
    return status;
}

} // namespace kvx::testing_tool
