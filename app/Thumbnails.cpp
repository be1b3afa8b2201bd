// SPDX-License-Identifier: GPL-3.0-or-later
#include "Thumbnails.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <span>

#include "CatalogueModel.h"
#include "core/BmpReader.h"
#include "core/FileError.h"

namespace {

// Scales packed bitmaps to thumbnails on pool threads and keeps a bounded set of them, ordered by
// when they were last shown. want() fills the queue, topUp() extends it with further rows, and
// startRunners() starts workers whose runJobs() calls MakeThumbnail() and posts each result to
// deliver(). That stores the result on the cache's own thread and calls topUp() and startRunners()
// again, so the work feeds itself until nothing is left to queue. mutex_ guards the queue, the
// running rows, the runner count and the idle sources; a generation number lets deliver() drop
// results begun before reset().
constexpr uint64_t kHeaderBytes = 12;
QString Failure(const QString& what, const std::string& reason) {
    return reason.empty() ? what : what + QLatin1Char('\n') + QString::fromStdString(reason);
}

} // namespace

ThumbnailResult MakeThumbnail(kvx::SourceTree& source, const std::string& path,
                              const std::string& fname, QSize box) {
    ThumbnailResult result;
    try {
        const std::unique_ptr<kvx::SourceFile> file = source.openFile(path, fname);
        // The packed header, the 14-byte bitmap file header and the 40-byte info header make 66
        // bytes; a shorter file is refused before the reader sees it.
        if (file->size() < kHeaderBytes + 14 + 40) {
            result.failure = QCoreApplication::translate(
                "TGalleryForm", "ファイルが短すぎます。画像のヘッダーがありません。");
            return result;
        }
        kvx::SourceFileBytes bytes(*file, kHeaderBytes);
        kvx::BmpReader reader;
        const std::string problem = reader.open(bytes);
        if (!problem.empty()) {
            result.failure =
                Failure(QCoreApplication::translate("TGalleryForm",
                                                    "ビットマップ画像として正しくありません。"),
                        problem);
            return result;
        }
        // Set before any pixel is read, so the size is still reported when the memory or the pixel
        // data fails later.
        result.pixels = QSize(int(reader.width()), int(reader.height()));
        // A picture up to twice the box is averaged down to it. A larger one is sampled at
        // twice the box, reading only the rows that sample shows (a third of a 640 x 480
        // picture's for a 96-pixel box), and that sample averaged down: nearly the look of the
        // whole average, in the time of reading a part.
        const kvx::BmpSize fit =
            kvx::FitBmpWithin(reader.width(), reader.height(), box.width(), box.height());
        const kvx::BmpSize sample = kvx::FitBmpWithin(
            reader.width(), reader.height(), 2 * int64_t(box.width()), 2 * int64_t(box.height()));
        // A 640 x 480 picture in a 96-pixel box has a fit of 96 x 72 and a sample of 192 x 144, so
        // it is large; a 150 x 100 one lies within twice the box and is averaged directly.
        const bool large = sample.width < reader.width() || sample.height < reader.height();
        QImage image(int(large ? sample.width : fit.width), int(large ? sample.height : fit.height),
                     QImage::Format_RGBA8888);
        if (image.isNull()) {
            result.failure = QCoreApplication::translate("TGalleryForm", "メモリが足りません。");
            return result;
        }
        reader.readScaled(image.width(), image.height(),
                          large ? kvx::BmpScale::Nearest : kvx::BmpScale::Average, image.bits(),
                          std::size_t(image.bytesPerLine()));
        if (large)
            image = image.scaled(int(fit.width), int(fit.height), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        // Assigned last: an exception on the way leaves the image null, which deliver() takes as
        // the sign of a broken picture.
        result.image = std::move(image);
    } catch (const kvx::FileError& error) {
        result.failure =
            Failure(QCoreApplication::translate("TGalleryForm", "ファイルを読み込めません。"),
                    error.reason());
    } catch (const std::bad_alloc&) {
        result.failure = QCoreApplication::translate("TGalleryForm", "メモリが足りません。");
    }
    return result;
}

// A capacity of 0 is raised to 1, because deliver() gives up entries while the count is at or
// above the capacity and would otherwise reach for the back of an empty list.
ThumbnailCache::ThumbnailCache(const CatalogueModel& catalogue, std::string sourceFolder, QSize box,
                               std::size_t capacity, QObject* parent)
    : QObject(parent), catalogue_(catalogue), sourceFolder_(std::move(sourceFolder)), box_(box),
      capacity_(std::max<std::size_t>(capacity, 1)) {
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

// With the queue emptied, each worker ends after its present job. The lock must be released before
// the wait, since workers take it to retire and to give back their source.
ThumbnailCache::~ThumbnailCache() {
    {
        const std::lock_guard lock(mutex_);
        queue_.clear();
    }
    pool_.waitForDone();
}

const QImage* ThumbnailCache::thumbnail(std::size_t row) {
    const auto found = held_.find(row);
    if (found == held_.end())
        return nullptr;
    // splice moves the list node without invalidating the iterator stored in the held entry. The
    // pointer returned lasts until deliver() gives the row up or reset() clears the map.
    recent_.splice(recent_.begin(), recent_, found->second.recent);
    return &found->second.image;
}

ThumbnailCache::State ThumbnailCache::state(std::size_t row) const {
    return row < info_.size() ? info_[row].state : State::Unknown;
}

QSize ThumbnailCache::pixels(std::size_t row) const {
    if (row >= info_.size() || info_[row].width <= 0)
        return {};
    return QSize(info_[row].width, info_[row].height);
}

QString ThumbnailCache::failure(std::size_t row) const {
    const auto found = failures_.find(row);
    return found == failures_.end() ? QString() : found->second;
}

std::size_t ThumbnailCache::busyCount() const {
    // Both sizes are read under one lock, so a job passing from the queue to a worker is counted
    // once.
    const std::lock_guard lock(mutex_);
    return queue_.size() + running_.size();
}

void ThumbnailCache::want(const std::vector<std::size_t>& rows) {
    std::deque<Job> jobs;
    for (const std::size_t row : rows) {
        if (row >= catalogue_.size() || held_.count(row) != 0 || state(row) == State::Broken)
            continue;
        // The job carries copies of the names, so workers need not touch the catalogue.
        const kvx::CatalogueRow& entry = catalogue_.at(row);
        jobs.push_back(Job{row, generation_, entry.path, entry.fname});
    }
    {
        const std::lock_guard lock(mutex_);
        queue_ = std::move(jobs);
    }
    // What was put aside for the rows asked for is taken up again from the first row not made.
    while (backgroundFrom_ < catalogue_.size() && state(backgroundFrom_) != State::Unknown)
        ++backgroundFrom_;
    // Replacing the queue may have thrown away background jobs that background_ had already
    // passed; going back lets topUp() find them again.
    background_ = backgroundFrom_;
    topUp();
    startRunners();
}

void ThumbnailCache::topUp() {
    const std::size_t rows = catalogue_.size();
    const std::lock_guard lock(mutex_);
    // With a capacity of 500, 490 held, 3 queued and 4 running, there is room for 3 more. On 4
    // threads the queue may grow to 8, which would allow 5, so the smaller figure, 3, counts. Both
    // subtractions are guarded because the values are unsigned.
    const std::size_t busy = held_.size() + queue_.size() + running_.size();
    const std::size_t ahead = 2 * std::size_t(pool_.maxThreadCount());
    std::size_t room = busy < capacity_ ? capacity_ - busy : 0;
    room = std::min(room, queue_.size() < ahead ? ahead - queue_.size() : 0);
    while (room > 0 && background_ < rows) {
        const std::size_t row = background_++;
        // A row given up earlier still has the state Shown and is passed over here; only want()
        // has it made again. Otherwise a catalogue larger than the capacity would be remade
        // without end.
        if (state(row) != State::Unknown || held_.count(row) != 0 || running_.count(row) != 0)
            continue;
        const kvx::CatalogueRow& entry = catalogue_.at(row);
        queue_.push_back(Job{row, generation_, entry.path, entry.fname});
        --room;
    }
}

void ThumbnailCache::reset() {
    const std::lock_guard lock(mutex_);
    queue_.clear();
    // Jobs already running cannot be recalled; their older generation makes deliver() discard
    // them. Their rows stay in running_ until then.
    ++generation_;
    info_.clear();
    background_ = backgroundFrom_ = 0;
    failures_.clear();
    held_.clear();
    recent_.clear();
}

void ThumbnailCache::startRunners() {
    std::lock_guard lock(mutex_);
    const int wanted = std::min<int>(pool_.maxThreadCount(), int(queue_.size()));
    while (runners_ < wanted) {
        // Counted here rather than when the thread begins, so a second call before that starts no
        // surplus workers. With 8 threads, 3 jobs and 1 runner, two are added.
        ++runners_;
        pool_.start([this] { runJobs(); });
    }
}

// One worker's loop: the job at the front of the queue (the row nearest to the eye) until none
// is left. The result goes to the GUI thread, which alone touches what is held.
void ThumbnailCache::runJobs() {
    std::unique_ptr<kvx::SourceTree> source;
    for (;;) {
        Job job;
        {
            const std::lock_guard lock(mutex_);
            // A row that another worker is making is dropped from the queue instead of being read
            // twice at the same time.
            while (!queue_.empty() && running_.count(queue_.front().row) != 0)
                queue_.pop_front();
            if (queue_.empty()) {
                // Retiring under the lock that saw the queue empty leaves no gap: jobs added later
                // find the lower count, and startRunners() starts a new worker for them.
                --runners_;
                break;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
            running_.insert(job.row);
        }
        // Opened at the first job and kept for the whole loop; after a failure the next job tries
        // again.
        if (!source)
            source = borrowSource();
        ThumbnailResult result;
        if (source)
            result = MakeThumbnail(*source, job.path, job.fname, box_);
        else
            result.failure =
                QCoreApplication::translate("TGalleryForm", "ファイルを読み込めません。");
        // The row stays in running_ until deliver() runs, so busyCount() includes results still on
        // their way.
        QMetaObject::invokeMethod(
            this,
            [this, row = job.row, generation = job.generation,
             result = std::move(result)]() mutable { deliver(row, generation, std::move(result)); },
            Qt::QueuedConnection);
    }
    if (source)
        returnSource(std::move(source));
}

void ThumbnailCache::deliver(std::size_t row, uint64_t generation, ThumbnailResult result) {
    {
        const std::lock_guard lock(mutex_);
        // Done before the generation check, so that a stale result also frees its row.
        running_.erase(row);
    }
    if (generation != generation_ || row >= catalogue_.size())
        return;
    if (info_.size() <= row)
        info_.resize(catalogue_.size());
    Info& info = info_[row];
    // A broken picture keeps its size too, if its headers could be read.
    if (result.pixels.isValid()) {
        info.width = result.pixels.width();
        info.height = result.pixels.height();
    }
    if (result.image.isNull()) {
        info.state = State::Broken;
        failures_[row] = result.failure;
    } else {
        info.state = State::Shown;
        // topUp() does not search the queue, so a row asked for by want() may be made twice. The
        // second image is dropped, as another list entry for the same row would upset the order.
        if (held_.count(row) == 0) {
            while (held_.size() >= capacity_) {
                // The key is read from the list's last node, so the map entry has to go before the
                // node does.
                held_.erase(recent_.back());
                recent_.pop_back();
            }
            // The node must exist first, because the held entry stores its iterator.
            recent_.push_front(row);
            held_.emplace(row, Held{std::move(result.image), recent_.begin()});
        }
    }
    emit made(row);
    topUp();
    startRunners();
}

std::unique_ptr<kvx::SourceTree> ThumbnailCache::borrowSource() {
    {
        const std::lock_guard lock(mutex_);
        if (!sources_.empty()) {
            std::unique_ptr<kvx::SourceTree> source = std::move(sources_.back());
            sources_.pop_back();
            return source;
        }
    }
    // A disc image is opened once for each worker: a tree is read by one thread at a time.
    try {
        // Opened outside the lock, so a slow disc image does not hold up the other workers or the
        // GUI thread.
        return kvx::OpenSource(sourceFolder_);
    } catch (const kvx::FileError&) {
        return nullptr;
    }
}

void ThumbnailCache::returnSource(std::unique_ptr<kvx::SourceTree> source) {
    const std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
}
