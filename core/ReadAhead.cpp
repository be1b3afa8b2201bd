// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ReadAhead.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kvx::scan {

namespace {

enum class Kind : uint8_t { FileVisited, ImageFound, EntryDone, FolderFailed, CandidateFailed };

// One finding of the reader, as the sink is to hear it: small, since the reader writes and the
// caller reads hundreds of thousands of them. Names and folders are kept in their batch's text,
// the rarer parts beside it, so a batch that is used again allocates nothing.
struct Finding {
    uint32_t offset; // FileVisited, ImageFound: the name at the batch's text[offset]
    uint32_t length; // and its length
    Kind kind;
};

struct Batch {
    explicit Batch(std::size_t capacity) { findings.reserve(capacity); }
    void clear() {
        findings.clear();
        text.clear();
        images.clear();
        errors.clear();
    }

    struct Image {
        uint64_t size;
        uint32_t pathLength; // the folder, in the text right after the name
    };
    std::vector<Finding> findings;
    std::string text;
    std::vector<Image> images;              // one for each ImageFound, in their order
    std::vector<std::exception_ptr> errors; // one for each failure, in their order
};

// Thrown on the reader once the caller has stopped listening: it unwinds the walk.
struct ReaderStopped {};

// The bounded way from the reader to the caller: a fixed number of batches go round, filled by
// the reader, heard by the caller, given back to the reader. The reader waits when every batch
// is filled and not yet heard; the caller waits when none is ready.
class Channel {
public:
    Channel(std::size_t batches, std::size_t findingsPerBatch)
        : batches_(batches), perBatch_(findingsPerBatch), ready_(batches) {
        owned_.reserve(batches);
        free_.reserve(batches);
        owned_.push_back(std::make_unique<Batch>(perBatch_));
        filling_ = owned_.back().get();
    }

    // The reader's side.

    Batch& filling() { return *filling_; }
    // After each finding: hands the batch over when it is full, or when the caller waits for it
    // and its first finding has waited a while. Not at once: a caller that hears faster than the
    // reader reads would then be woken for every finding, which costs more than the reading. The
    // clock is read only while the caller waits, that is while the reading is the slower side.
    void recorded() {
        const std::size_t held = filling_->findings.size();
        if (held >= perBatch_)
            return handOver();
        if (held == 1)
            firstHeld_ = Clock::now();
        else if (callerWaiting_.load(std::memory_order_relaxed) &&
                 Clock::now() - firstHeld_ >= kLongestHold)
            return handOver();
        if (stopped_.load(std::memory_order_relaxed))
            throw ReaderStopped{};
    }
    // The end of the walk (error: what ended it, or null). Never waits and never throws.
    void finish(std::exception_ptr error) noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (filling_ && !filling_->findings.empty())
            pushReady(filling_);
        filling_ = nullptr;
        finished_ = true;
        readerError_ = std::move(error);
        callerCv_.notify_one();
    }

    // The caller's side.

    // Gives back the batch just heard (null at first) and takes the next one, waiting for the
    // reader when none is ready; null once the reader has finished and everything was heard.
    Batch* take(Batch* heard) {
        if (heard)
            heard->clear(); // before the lock: the reader need not wait for it
        std::unique_lock<std::mutex> lock(mutex_);
        if (heard) {
            free_.push_back(heard);
            // The reader goes on once half the batches are free, not woken for each one.
            if (readerWaiting_ && free_.size() >= (batches_ + 1) / 2)
                readerCv_.notify_one();
        }
        if (readyCount_ == 0 && !finished_) {
            callerWaiting_.store(true, std::memory_order_relaxed);
            callerCv_.wait(lock, [this] { return readyCount_ > 0 || finished_; });
            callerWaiting_.store(false, std::memory_order_relaxed);
        }
        if (readyCount_ == 0)
            return nullptr;
        Batch* next = ready_[readyFirst_];
        readyFirst_ = (readyFirst_ + 1) % batches_;
        readyCount_ -= 1;
        return next;
    }
    // The caller stops listening: the reader ends at its next finding or wait.
    void stop() noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_.store(true, std::memory_order_relaxed);
        readerCv_.notify_one();
    }
    // What ended the reader's walk, once take() has given null.
    std::exception_ptr readerError() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return readerError_;
    }

private:
    using Clock = std::chrono::steady_clock;
    // How long a finding may wait in the reader's batch while the caller waits: far below a
    // frame of the screen, far above the cost of waking the caller.
    static constexpr std::chrono::microseconds kLongestHold{500};

    void pushReady(Batch* batch) {
        ready_[(readyFirst_ + readyCount_) % batches_] = batch;
        readyCount_ += 1;
    }

    void handOver() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopped_.load(std::memory_order_relaxed))
            throw ReaderStopped{};
        pushReady(filling_);
        filling_ = nullptr;
        if (callerWaiting_.load(std::memory_order_relaxed)) {
            // Cleared here, so the findings that follow fill a batch again until the caller has
            // caught up once more.
            callerWaiting_.store(false, std::memory_order_relaxed);
            callerCv_.notify_one();
        }
        while (free_.empty()) {
            if (owned_.size() < batches_) {
                owned_.push_back(std::make_unique<Batch>(perBatch_));
                free_.push_back(owned_.back().get());
                break;
            }
            readerWaiting_ = true;
            readerCv_.wait(lock, [this] {
                return free_.size() >= (batches_ + 1) / 2 ||
                       stopped_.load(std::memory_order_relaxed);
            });
            readerWaiting_ = false;
            if (stopped_.load(std::memory_order_relaxed))
                throw ReaderStopped{};
        }
        filling_ = free_.back();
        free_.pop_back();
    }

    const std::size_t batches_;
    const std::size_t perBatch_;
    mutable std::mutex mutex_;
    std::condition_variable readerCv_;
    std::condition_variable callerCv_;
    std::vector<std::unique_ptr<Batch>> owned_; // at most batches_, made as they are needed
    std::vector<Batch*> free_;                  // heard and given back
    std::vector<Batch*> ready_;                 // a ring of the filled batches, oldest first
    std::size_t readyFirst_ = 0;
    std::size_t readyCount_ = 0;
    Batch* filling_ = nullptr;      // the reader's own
    Clock::time_point firstHeld_{}; // when the first finding went into filling_
    bool readerWaiting_ = false;
    bool finished_ = false;
    std::exception_ptr readerError_;
    std::atomic<bool> callerWaiting_{false};
    std::atomic<bool> stopped_{false};
};

// The walk's sink on the reader: every finding goes into the channel.
class Recorder final : public WalkSink {
public:
    explicit Recorder(Channel& channel) : channel_(channel) {}

    void fileVisited(const std::string& name) override {
        // The texts first: a finding is recorded only once what it points at is there, also
        // when memory runs out between the two.
        Batch& batch = channel_.filling();
        const auto offset = Offset(batch);
        batch.text += name;
        batch.findings.push_back(Finding{offset, Length(name), Kind::FileVisited});
        channel_.recorded();
    }
    void imageFound(const std::string& name, const std::string& relativePath,
                    uint64_t size) override {
        Batch& batch = channel_.filling();
        const auto offset = Offset(batch);
        batch.text += name;
        batch.text += relativePath;
        batch.images.push_back(Batch::Image{size, Length(relativePath)});
        batch.findings.push_back(Finding{offset, Length(name), Kind::ImageFound});
        channel_.recorded();
    }
    void entryDone() override {
        channel_.filling().findings.push_back(Finding{0, 0, Kind::EntryDone});
        channel_.recorded();
    }
    void folderFailed(const FolderUnlisted& error) override { record(Kind::FolderFailed, error); }
    void candidateFailed(const FileError& error) override { record(Kind::CandidateFailed, error); }

private:
    static uint32_t Offset(const Batch& batch) { return static_cast<uint32_t>(batch.text.size()); }
    static uint32_t Length(const std::string& text) { return static_cast<uint32_t>(text.size()); }

    template <class Error> void record(Kind kind, const Error& error) {
        // The error as it was thrown, of its own type, not a copy cut down to FileError.
        std::exception_ptr thrown = std::current_exception();
        if (!thrown)
            thrown = std::make_exception_ptr(error);
        Batch& batch = channel_.filling();
        batch.errors.push_back(std::move(thrown));
        batch.findings.push_back(Finding{0, 0, kind});
        channel_.recorded();
    }

    Channel& channel_;
};

void ReadTree(SourceTree& source, const std::string& relativePath, Channel& channel) noexcept {
    try {
        Recorder recorder(channel);
        Walk(source, relativePath, recorder);
        channel.finish(nullptr);
    } catch (const ReaderStopped&) {
        // The caller has left; nothing more is wanted.
    } catch (...) {
        channel.finish(std::current_exception());
    }
}

void Replay(const Batch& batch, WalkSink& sink, std::string& name, std::string& path) {
    std::size_t image = 0, error = 0;
    for (const Finding& finding : batch.findings) {
        switch (finding.kind) {
        case Kind::FileVisited:
            name.assign(batch.text, finding.offset, finding.length);
            sink.fileVisited(name);
            break;
        case Kind::ImageFound: {
            const Batch::Image& found = batch.images[image++];
            name.assign(batch.text, finding.offset, finding.length);
            path.assign(batch.text, finding.offset + finding.length, found.pathLength);
            sink.imageFound(name, path, found.size);
            break;
        }
        case Kind::EntryDone:
            sink.entryDone();
            break;
        case Kind::FolderFailed:
        case Kind::CandidateFailed:
            // The sink hears the failure from inside its handler, as on a walk of its own.
            try {
                std::rethrow_exception(batch.errors[error++]);
            } catch (const FolderUnlisted& failure) {
                if (finding.kind == Kind::FolderFailed)
                    sink.folderFailed(failure);
                else
                    sink.candidateFailed(failure);
            } catch (const FileError& failure) {
                sink.candidateFailed(failure);
            }
            break;
        }
    }
}

// Stops the reader and waits for it, however the caller's side ends.
class JoinedReader {
public:
    JoinedReader(Channel& channel, std::thread thread)
        : channel_(channel), thread_(std::move(thread)) {}
    ~JoinedReader() {
        channel_.stop();
        thread_.join();
    }
    JoinedReader(const JoinedReader&) = delete;
    JoinedReader& operator=(const JoinedReader&) = delete;

private:
    Channel& channel_;
    std::thread thread_;
};

// The signals a process is sent (an interrupt, a stop request, a child's end) go to the thread
// that ran the process before, not to the reader: the reader starts with them blocked.
class AsynchronousSignalsBlocked {
public:
    AsynchronousSignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            ::sigdelset(&all, fault);
        blocked_ = ::pthread_sigmask(SIG_BLOCK, &all, &previous_) == 0;
    }
    ~AsynchronousSignalsBlocked() {
        if (blocked_)
            ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    AsynchronousSignalsBlocked(const AsynchronousSignalsBlocked&) = delete;
    AsynchronousSignalsBlocked& operator=(const AsynchronousSignalsBlocked&) = delete;

private:
    sigset_t previous_;
    bool blocked_;
};

} // namespace

void WalkAhead(SourceTree& source, const std::string& relativePath, WalkSink& sink,
               std::size_t readAhead) {
    // A few batches go round, so that the reader fills one while the caller hears another.
    readAhead = std::max<std::size_t>(readAhead, 1);
    const std::size_t batches = std::min<std::size_t>(readAhead, 8);
    Channel channel(batches, readAhead / batches);

    std::thread thread;
    try {
        const AsynchronousSignalsBlocked blocked;
        thread =
            std::thread(ReadTree, std::ref(source), std::cref(relativePath), std::ref(channel));
    } catch (const std::system_error&) {
        Walk(source, relativePath, sink); // no thread to be had: read between the calls
        return;
    }
    const JoinedReader reader(channel, std::move(thread));

    std::string name, path;
    Batch* batch = nullptr;
    while ((batch = channel.take(batch)))
        Replay(*batch, sink, name, path);
    if (const std::exception_ptr error = channel.readerError())
        std::rethrow_exception(error);
}

} // namespace kvx::scan
