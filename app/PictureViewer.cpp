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
#include <memory>

#include "core/BmpReader.h"
#include "core/FileError.h"
#include "core/SourceTree.h"
#include "gui/Text.h"

namespace {

constexpr double kMinScale = 1.0 / 64;
constexpr double kMaxScale = 32.0;
constexpr double kWheelStep = 1.25;
constexpr uint64_t kHeaderBytes = 12;

} // namespace

PictureView::PictureView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::OpenHandCursor);
    setAccessibleName(tr("画像"));
}

void PictureView::setPicture(QImage picture) {
    picture_ = std::move(picture);
    fit();
}

double PictureView::fitScale() const {
    if (picture_.isNull())
        return 1.0;
    const QSize area = viewport()->size();
    const double scale = std::min(double(area.width()) / picture_.width(),
                                  double(area.height()) / picture_.height());
    // A picture smaller than the window is shown at its own size, not blown up.
    return std::clamp(std::min(scale, 1.0), kMinScale, kMaxScale);
}

void PictureView::fit() {
    fitting_ = true;
    scale_ = fitScale();
    updateRanges();
    viewport()->update();
    emit scaleChanged(scale_);
}

void PictureView::zoomTo(double scale, QPoint anchor) {
    scale = std::clamp(scale, kMinScale, kMaxScale);
    const QPointF before = (QPointF(offset()) + QPointF(anchor)) / scale_;
    fitting_ = false;
    scale_ = scale;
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
    const QSize shown(int(std::ceil(picture_.width() * scale_)),
                      int(std::ceil(picture_.height() * scale_)));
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
    if (picture_.isNull())
        return;
    const QSizeF shown(picture_.width() * scale_, picture_.height() * scale_);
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
    const QRectF source((onScreen.left() - origin.x()) / scale_,
                        (onScreen.top() - origin.y()) / scale_, onScreen.width() / scale_,
                        onScreen.height() / scale_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1.0);
    painter.drawImage(onScreen, picture_, source);
}

void PictureView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (fitting_)
        scale_ = fitScale();
    updateRanges();
    if (fitting_)
        emit scaleChanged(scale_);
}

void PictureView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || picture_.isNull()) {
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
    dragFrom_ = now;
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
        QAbstractScrollArea::keyPressEvent(event);
    }
}

namespace {

// The row's picture, or why there is none. A picture of up to kLargestShown pixels is decoded
// whole; a larger one (the format allows 30000 x 30000 and more) is shown scaled down to that
// many, so the viewer never holds more than about 256 MB whatever the file.
constexpr int64_t kLargestShown = int64_t{1} << 26;

QImage ReadPicture(const kvx::CatalogueRow& row, const std::string& sourceFolder, QString& problem,
                   bool& reduced) {
    reduced = false;
    try {
        const std::unique_ptr<kvx::SourceTree> source = kvx::OpenSource(sourceFolder);
        const std::unique_ptr<kvx::SourceFile> file = source->openFile(row.path, row.fname);
        if (file->size() < kHeaderBytes + 14 + 40) {
            problem = TPictureViewer::tr("ファイルが短すぎます。画像のヘッダーがありません。");
            return {};
        }
        kvx::SourceFileBytes bytes(*file, kHeaderBytes);
        kvx::BmpReader reader;
        const std::string why = reader.open(bytes);
        if (!why.empty()) {
            problem = TPictureViewer::tr("ビットマップ画像として正しくありません。") +
                      QLatin1Char('\n') + QString::fromStdString(why);
            return {};
        }
        int64_t width = reader.width();
        int64_t height = reader.height();
        if (width * height > kLargestShown) {
            const double shrink = std::sqrt(double(kLargestShown) / double(width * height));
            const kvx::BmpSize fit =
                kvx::FitBmpWithin(width, height, int64_t(width * shrink), int64_t(height * shrink));
            width = fit.width;
            height = fit.height;
            reduced = true;
        }
        QImage picture(int(width), int(height), QImage::Format_RGBA8888);
        if (picture.isNull()) {
            problem = TPictureViewer::tr("メモリが足りません。");
            return {};
        }
        if (reduced)
            reader.readScaled(width, height, kvx::BmpScale::Nearest, picture.bits(),
                              std::size_t(picture.bytesPerLine()));
        else
            reader.readRows(0, height, picture.bits(), std::size_t(picture.bytesPerLine()));
        return picture;
    } catch (const kvx::FileError& error) {
        problem = TPictureViewer::tr("ファイルを読み込めません。") + QLatin1Char('\n') +
                  QString::fromStdString(error.reason());
    } catch (const std::bad_alloc&) {
        problem = TPictureViewer::tr("メモリが足りません。");
    }
    return {};
}

} // namespace

TPictureViewer::TPictureViewer(const kvx::CatalogueRow& row, const std::string& sourceFolder,
                               QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PictureViewer"));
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
    tools->addWidget(&BtnFit);
    tools->addWidget(&BtnActual);
    tools->addWidget(&LabelZoom);
    tools->addStretch();
    tools->addWidget(&BtnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(tools);
    layout->addWidget(&LabelProblem);
    layout->addWidget(&View, 1);

    connect(&View, &PictureView::scaleChanged, this, [this](double scale) { showScale(scale); });
    connect(&BtnFit, &QPushButton::clicked, &View, [this] { View.fit(); });
    connect(&BtnActual, &QPushButton::clicked, &View, [this] { View.zoomTo(1.0); });
    connect(&BtnClose, &QPushButton::clicked, this, &QDialog::close);

    QString problem;
    bool reduced = false;
    QImage picture = ReadPicture(row, sourceFolder, problem, reduced);
    if (reduced)
        problem = tr("大きな画像のため、縮小して表示しています。");
    LabelProblem.setText(problem);
    LabelProblem.setVisible(!problem.isEmpty());
    View.setPicture(std::move(picture));
    View.setFocus();
}

void TPictureViewer::showScale(double scale) {
    const QString percent = QString::number(std::lround(scale * 100)) + QLatin1Char('%');
    const QSize size = View.picture().size();
    LabelZoom.setText(
        size.isEmpty()
            ? QString()
            : tr("%1 × %2 ピクセル、%3").arg(size.width()).arg(size.height()).arg(percent));
}
