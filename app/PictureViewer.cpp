// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureViewer.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/BmpReader.h"
#include "core/FileError.h"
#include "core/SourceTree.h"
#include "gui/Text.h"

namespace {

// Both fitScale and zoomTo clamp to these limits, so a scale they compute stays above zero; zoomTo
// and paintEvent divide by it.
constexpr double kMinScale = 1.0 / 64;
constexpr double kMaxScale = 32.0;
constexpr double kWheelStep = 1.25;
constexpr uint64_t kHeaderBytes = 12;

} // namespace

// Strong focus lets the view take the keyboard by click as well as by Tab, which keyPressEvent
// depends on.
PictureView::PictureView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::OpenHandCursor);
    setAccessibleName(tr("画像"));
}

// Dropping region_ makes paintEvent draw from picture_ alone, and an overview scale of 1 makes
// picture and stored image coordinates the same.
void PictureView::setPicture(QImage picture) {
    picture_ = std::move(picture);
    size_ = picture_.size();
    overviewScale_ = 1.0;
    region_ = nullptr;
    regionRect_ = QRect();
    regionImage_ = QImage();
    fit();
}

// size_ is the full picture's size while picture_ holds only the reduced overview; zooming and
// scrolling work in full-size coordinates. overviewScale_ converts between the two: 30000 pixels
// held as 4096 give about 0.137.
void PictureView::setLargePicture(QSize size, QImage overview,
                                  std::function<QImage(QRect)> region) {
    size_ = size;
    picture_ = std::move(overview);
    overviewScale_ = size.width() > 0 ? double(picture_.width()) / size.width() : 1.0;
    region_ = std::move(region);
    regionRect_ = QRect();
    regionImage_ = QImage();
    fit();
}

// The tighter of the two directions wins: 1280 x 480 in a 640 x 480 viewport gives min(0.5, 1.0) =
// 0.5. A picture more than 64 times the viewport stops at the lower limit and has to be scrolled.
double PictureView::fitScale() const {
    if (size_.isEmpty())
        return 1.0;
    const QSize area = viewport()->size();
    const double scale =
        std::min(double(area.width()) / size_.width(), double(area.height()) / size_.height());
    // A picture smaller than the window is shown at its own size, not blown up.
    return std::clamp(std::min(scale, 1.0), kMinScale, kMaxScale);
}

void PictureView::fit() {
    // The flag stays set until zoomTo clears it, and meanwhile resizeEvent refits the picture to
    // each new viewport size.
    fitting_ = true;
    scale_ = fitScale();
    updateRanges();
    viewport()->update();
    emit scaleChanged(scale_);
}

// Zooms while keeping the picture point under anchor where it is. With offset 100, anchor 50 and
// scale 1 that point is 150; at scale 2 it lies at 300, so the offset becomes 250.
void PictureView::zoomTo(double scale, QPoint anchor) {
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const QPointF before = (QPointF(offset()) + QPointF(anchor)) / scale_;
    fitting_ = false;
    scale_ = scale;
    // The ranges must grow before the new offsets are set, because a scroll bar clamps its value
    // to the range it has at that moment.
    updateRanges();
    const QPointF after = before * scale_ - QPointF(anchor);
    horizontalScrollBar()->setValue(int(std::lround(after.x())));
    verticalScrollBar()->setValue(int(std::lround(after.y())));
    viewport()->update();
    emit scaleChanged(scale_);
}

QPoint PictureView::offset() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PictureView::updateRanges() {
    // Rounding up keeps a last partial pixel reachable: 101 pixels at scale 0.5 count as 51, so a
    // 40 pixel wide viewport scrolls from 0 to 11.
    const QSize shown(int(std::ceil(size_.width() * scale_)),
                      int(std::ceil(size_.height() * scale_)));
    const QSize area = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, shown.width() - area.width()));
    verticalScrollBar()->setRange(0, std::max(0, shown.height() - area.height()));
    horizontalScrollBar()->setPageStep(area.width());
    verticalScrollBar()->setPageStep(area.height());
    horizontalScrollBar()->setSingleStep(24);
    verticalScrollBar()->setSingleStep(24);
}

void PictureView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().dark());
    // With no picture loaded only the background is painted.
    if (size_.isEmpty())
        return;
    const QSizeF shown(size_.width() * scale_, size_.height() * scale_);
    const QSize area = viewport()->size();
    // A picture narrower or lower than the window is centred in it.
    const QPointF origin(shown.width() < area.width() ? (area.width() - shown.width()) / 2
                                                      : -horizontalScrollBar()->value(),
                         shown.height() < area.height() ? (area.height() - shown.height()) / 2
                                                        : -verticalScrollBar()->value());
    // Only the part of the picture on screen is scaled and drawn.
    const QRectF onScreen = QRectF(origin, shown).intersected(QRectF(viewport()->rect()));
    if (onScreen.isEmpty())
        return;
    // The visible rectangle taken back to full-size picture coordinates. At scale 2, scrolled by
    // 100 in a 640 pixel wide viewport, it starts at 50 and is 320 wide.
    const QRectF source((onScreen.left() - origin.x()) / scale_,
                        (onScreen.top() - origin.y()) / scale_, onScreen.width() / scale_,
                        onScreen.height() / scale_);
    // Smoothing applies only when shrinking, so enlarged pixels keep their hard edges.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1.0);
    if (region_ && scale_ > overviewScale_) {
        // More detail than the overview holds: the part on screen at full size, decoded anew
        // when the view leaves what was decoded last (with half a screen around it, so that
        // panning a little needs nothing new).
        const QRect needed = source.toAlignedRect().intersected(QRect(QPoint(), size_));
        // regionRect_ tells which part of the picture regionImage_ holds; the two must change
        // together. An empty rectangle means that nothing is held.
        if (!regionRect_.contains(needed)) {
            const int marginX = needed.width() / 2, marginY = needed.height() / 2;
            // Half the needed size is added on each side, so 600 needed columns become 1200, less
            // whatever falls outside the picture. The clipping matters because DecodeRegion uses
            // the rectangle as it comes.
            const QRect wanted = needed.adjusted(-marginX, -marginY, marginX, marginY)
                                     .intersected(QRect(QPoint(), size_));
            // The old part is released first, so that it and its replacement are not in memory
            // together.
            regionImage_ = QImage();
            regionImage_ = region_(wanted);
            regionRect_ = regionImage_.isNull() ? QRect() : wanted;
        }
        // When the decoding gave nothing, control falls through to the overview, which is coarser
        // but still shows the picture.
        if (!regionImage_.isNull()) {
            // source counts from the picture's corner, the decoded image from the corner of
            // regionRect_, hence the shift.
            painter.drawImage(onScreen, regionImage_, source.translated(-regionRect_.topLeft()));
            return;
        }
    }
    const QRectF inPicture(source.left() * overviewScale_, source.top() * overviewScale_,
                           source.width() * overviewScale_, source.height() * overviewScale_);
    painter.drawImage(onScreen, picture_, inPicture);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scale comes first because updateRanges computes the scrollable size from it. A scale
    // chosen by zooming is kept, and only the ranges follow the new viewport.
    if (fitting_)
        scale_ = fitScale();
    updateRanges();
    if (fitting_)
        emit scaleChanged(scale_);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one notch of an ordinary wheel. The integer division turns anything
    // smaller into 0, and the event is then left to the parent; -240 gives -2 steps, a factor of
    // 0.64.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || size_.isEmpty()) {
        event->ignore();
        return;
    }
    zoomTo(scale_ * std::pow(kWheelStep, steps), event->position().toPoint());
    event->accept();
}

void PictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    dragging_ = true;
    dragFrom_ = event->position().toPoint();
    viewport()->setCursor(Qt::ClosedHandCursor);
}

void PictureView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const QPoint now = event->position().toPoint();
    const QPoint moved = now - dragFrom_;
    // Moving the start point along makes each event scroll only by the distance since the previous
    // one.
    dragFrom_ = now;
    // Subtracting makes the picture follow the pointer: dragging right lowers the offset. The
    // scroll bars stop the movement at the picture's edges.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
}

void PictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    dragging_ = false;
    viewport()->setCursor(Qt::OpenHandCursor);
}

void PictureView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Plus:
        zoomTo(scale_ * kWheelStep);
        return;
    case Qt::Key_Minus:
        zoomTo(scale_ / kWheelStep);
        return;
    case Qt::Key_1:
        zoomTo(1.0);
        return;
    case Qt::Key_0:
        fit();
        return;
    default:
        // Other keys keep the base class's behaviour, such as scrolling with the arrow keys.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

namespace {

// A packed image's picture, open for reading parts of it.
struct OpenPicture {
    // The order of the members matters: each is set up from the one above it, and destruction in
    // reverse order ends the reader and its bytes before the file and the tree.
    std::unique_ptr<kvx::SourceTree> tree;
    std::unique_ptr<kvx::SourceFile> file;
    std::unique_ptr<kvx::SourceFileBytes> bytes;
    kvx::BmpReader reader;
};

// Up to this many pixels (64 MB decoded) a picture is decoded whole; a larger one (the format
// allows 30000 x 30000 and more) is held as an overview of at most this many pixels, and the
// part on screen is decoded from the file when the view needs more detail.
constexpr int64_t kLargestWhole = int64_t{1} << 24;
// 4096 x 4096 is exactly kLargestWhole pixels, so an overview within this square keeps to the same
// limit.
constexpr int kOverviewSide = 4096;
// What a strip of full rows may take while a part is decoded.
constexpr int64_t kStripBytes = int64_t{8} << 20;

// The part of the picture in region, at full size; null when a single row of the picture would
// take more memory than a strip may.
QImage DecodeRegion(OpenPicture& open, QRect region) {
    const int64_t width = open.reader.width();
    const int64_t rowBytes = width * 4;
    // The limit works out at 64 MB a row, a picture 16777216 pixels wide.
    if (rowBytes > kStripBytes * 8)
        return {};
    QImage part(region.size(), QImage::Format_RGBA8888);
    if (part.isNull())
        return {};
    // A row of 30000 pixels takes 120000 bytes, so a strip holds 69 rows; rows longer than the
    // strip size are read one at a time.
    const int64_t stripRows = std::max<int64_t>(1, kStripBytes / rowBytes);
    std::vector<uint8_t> strip(
        std::size_t(rowBytes * std::min<int64_t>(stripRows, region.height())));
    try {
        // QRect::bottom() is the last row inside the rectangle, hence the <= here and the + 1 when
        // the rows left are counted.
        for (int64_t y = region.top(); y <= region.bottom(); y += stripRows) {
            const int64_t rows = std::min<int64_t>(stripRows, region.bottom() + 1 - y);
            open.reader.readRows(y, rows, strip.data(), std::size_t(rowBytes), 4);
            for (int64_t r = 0; r < rows; ++r)
                std::memcpy(part.scanLine(int(y - region.top() + r)),
                            strip.data() + r * rowBytes + int64_t(region.left()) * 4,
                            std::size_t(region.width()) * 4);
        }
    } catch (const kvx::FileError&) {
        // Returning a null image keeps a read error from leaving paintEvent, which calls this
        // through region_.
        return {};
    }
    return part;
}

// Opens the row's picture into view, or says why there is none.
void ShowPicture(PictureView& view, const kvx::CatalogueRow& row, const std::string& sourceFolder,
                 QString& problem, bool& large) {
    large = false;
    try {
        // Shared because the region callback, a std::function, must be copyable and OpenPicture is
        // not. The callback's copy keeps the file open as long as the view may ask for parts; a
        // picture decoded whole closes it on return.
        auto open = std::make_shared<OpenPicture>();
        open->tree = kvx::OpenSource(sourceFolder);
        open->file = open->tree->openFile(row.path, row.fname);
        // The sum is 66 bytes; a shorter file is reported before the reader is tried.
        if (open->file->size() < kHeaderBytes + 14 + 40) {
            problem = TPictureViewer::tr("ファイルが短すぎます。画像のヘッダーがありません。");
            return;
        }
        open->bytes = std::make_unique<kvx::SourceFileBytes>(*open->file, kHeaderBytes);
        const std::string why = open->reader.open(*open->bytes);
        if (!why.empty()) {
            problem = TPictureViewer::tr("ビットマップ画像として正しくありません。") +
                      QLatin1Char('\n') + QString::fromStdString(why);
            return;
        }
        const int64_t width = open->reader.width();
        const int64_t height = open->reader.height();
        // The view is given the picture only after the decoding has succeeded, so an error on the
        // way leaves it as it was and sets just the problem text.
        if (width * height <= kLargestWhole) {
            QImage picture(int(width), int(height), QImage::Format_RGBA8888);
            if (picture.isNull()) {
                problem = TPictureViewer::tr("メモリが足りません。");
                return;
            }
            open->reader.readRows(0, height, picture.bits(), std::size_t(picture.bytesPerLine()));
            view.setPicture(std::move(picture));
            return;
        }
        large = true;
        const kvx::BmpSize fit = kvx::FitBmpWithin(width, height, kOverviewSide, kOverviewSide);
        QImage overview(int(fit.width), int(fit.height), QImage::Format_RGBA8888);
        if (overview.isNull()) {
            problem = TPictureViewer::tr("メモリが足りません。");
            return;
        }
        open->reader.readScaled(fit.width, fit.height, kvx::BmpScale::Nearest, overview.bits(),
                                std::size_t(overview.bytesPerLine()));
        view.setLargePicture(QSize(int(width), int(height)), std::move(overview),
                             [open](QRect region) { return DecodeRegion(*open, region); });
    } catch (const kvx::FileError& error) {
        problem = TPictureViewer::tr("ファイルを読み込めません。") + QLatin1Char('\n') +
                  QString::fromStdString(error.reason());
    } catch (const std::bad_alloc&) {
        problem = TPictureViewer::tr("メモリが足りません。");
    }
}

} // namespace

TPictureViewer::TPictureViewer(const kvx::CatalogueRow& row, const std::string& sourceFolder,
                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PictureViewer"));
    // Closing deletes the dialog, so it must be created with new, and a pointer kept to it must
    // notice its deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(gui::DisplayText(row.path + row.fname));
    resize(640, 480);
    View.setObjectName(QStringLiteral("View"));
    BtnFit.setObjectName(QStringLiteral("BtnFit"));
    BtnFit.setText(tr("全体表示"));
    BtnActual.setObjectName(QStringLiteral("BtnActual"));
    BtnActual.setText(QStringLiteral("100%"));
    BtnActual.setAccessibleName(tr("実際のサイズ"));
    LabelZoom.setObjectName(QStringLiteral("LabelZoom"));
    LabelProblem.setObjectName(QStringLiteral("LabelProblem"));
    LabelProblem.setWordWrap(true);
    BtnClose.setObjectName(QStringLiteral("BtnClose"));
    BtnClose.setText(tr("閉じる"));

    auto* tools = new QHBoxLayout;
    // The layouts make these member widgets children of the dialog. Members are destroyed before
    // the QWidget base and then leave their parent, so they are not deleted twice.
    tools->addWidget(&BtnFit);
    tools->addWidget(&BtnActual);
    tools->addWidget(&LabelZoom);
    tools->addStretch();
    tools->addWidget(&BtnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(&LabelProblem);
    layout->addWidget(&View, 1);

    // Connected before ShowPicture runs, because loading ends in fit(), whose signal fills the
    // zoom label for the first time.
    connect(&View, &PictureView::scaleChanged, this, [this](double scale) { showScale(scale); });
    connect(&BtnFit, &QPushButton::clicked, &View, [this] { View.fit(); });
    connect(&BtnActual, &QPushButton::clicked, &View, [this] { View.zoomTo(1.0); });
    connect(&BtnClose, &QPushButton::clicked, this, &QDialog::close);

    QString problem;
    bool large = false;
    ShowPicture(View, row, sourceFolder, problem, large);
    LabelProblem.setText(problem);
    LabelProblem.setVisible(!problem.isEmpty());
    // The zoom keys work at once, without a click on the picture.
    View.setFocus();
}

void TPictureViewer::showScale(double scale) {
    // Rounded to whole percent, so the smallest scale, 1/64 or 1.5625 %, reads as 2%.
    const QString percent = QString::number(std::lround(scale * 100)) + QLatin1Char('%');
    const QSize size = View.pictureSize();
    LabelZoom.setText(
        size.isEmpty()
            ? QString()
            : tr("%1 × %2 ピクセル、%3").arg(size.width()).arg(size.height()).arg(percent));
}
