// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The gallery's thumbnails: made on worker threads (as many as the machine has cores), the rows
// nearest to what the view shows first, and held by catalogue row up to a bound, the least
// recently shown given up first. What each picture is (its pixel size, or why it cannot be
// shown) is kept for every row once found, so a thumbnail given up and made again costs only
// the thumbnail.

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/SourceTree.h"

class CatalogueModel;

// What a picture's thumbnail job found.
struct ThumbnailResult {
    QImage image;    // scaled to fit the thumbnail box; null when the picture cannot be shown
    QSize pixels;    // the picture's own size, from its headers (invalid when unreadable)
    QString failure; // why there is no thumbnail, in the interface language
};

// Makes the thumbnail of one packed image read through source: the picture scaled to fit box,
// its aspect kept. Never throws: a file that cannot be read or a payload that is no bitmap gives
// a result with its reason.
ThumbnailResult MakeThumbnail(kvx::SourceTree& source, const std::string& path,
                              const std::string& fname, QSize box);

class ThumbnailCache final : public QObject {
    Q_OBJECT
public:
    enum class State : uint8_t { Unknown, Shown, Broken };

    // Thumbnails of the rows of catalogue, whose files lie below sourceFolder (as the converter
    // state holds it), made to fit box; at most capacity held at once.
    ThumbnailCache(const CatalogueModel& catalogue, std::string sourceFolder, QSize box,
                   std::size_t capacity, QObject* parent = nullptr);
    // Waits for the jobs begun; those not begun are dropped.
    ~ThumbnailCache() override;

    // The thumbnail of row if it is held (and marks it as recently shown), else null.
    const QImage* thumbnail(std::size_t row);
    State state(std::size_t row) const;
    QSize pixels(std::size_t row) const;
    QString failure(std::size_t row) const;

    // The rows to make next, in the order given (nearest to the eye first). Replaces what was
    // asked before and not begun; rows held or being made are passed over. After them the other
    // rows are made in catalogue order while fewer than capacity are held.
    void want(const std::vector<std::size_t>& rows);
    // Drops everything: the catalogue's rows are new.
    void reset();

    std::size_t heldCount() const { return held_.size(); }
    std::size_t capacity() const { return capacity_; }
    // Jobs waiting or running.
    std::size_t busyCount() const;
    int threadCount() const { return pool_.maxThreadCount(); }

signals:
    // A thumbnail or a failure for row has come in.
    void made(std::size_t row);

private:
    struct Job {
        std::size_t row;
        uint64_t generation;
        std::string path;
        std::string fname;
    };
    struct Info {
        int32_t width = 0;
        int32_t height = 0;
        State state = State::Unknown;
    };
    struct Held {
        QImage image;
        std::list<std::size_t>::iterator recent;
    };

    void startRunners();
    // Once the rows asked for are under way, the others in catalogue order, while the held ones
    // and those under way stay within the bound: a catalogue that fits is all made in the
    // background, a larger one up to the bound.
    void topUp();
    void runJobs();
    void deliver(std::size_t row, uint64_t generation, ThumbnailResult result);
    std::unique_ptr<kvx::SourceTree> borrowSource();
    void returnSource(std::unique_ptr<kvx::SourceTree> source);

    const CatalogueModel& catalogue_;
    const std::string sourceFolder_;
    const QSize box_;
    const std::size_t capacity_;

    // The GUI thread's side.
    std::vector<Info> info_;
    std::unordered_map<std::size_t, QString> failures_;
    std::unordered_map<std::size_t, Held> held_;
    std::list<std::size_t> recent_;  // most recently shown first
    std::size_t backgroundFrom_ = 0; // rows before it are all made
    std::size_t background_ = 0;     // the next row to make in the background

    // Shared with the workers, under mutex_.
    mutable std::mutex mutex_;
    std::deque<Job> queue_;
    std::unordered_set<std::size_t> running_;
    int runners_ = 0;
    uint64_t generation_ = 0;
    std::vector<std::unique_ptr<kvx::SourceTree>> sources_;

    QThreadPool pool_;
};
