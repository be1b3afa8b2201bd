// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One picture of the catalogue at full size: fitted to the window or at 100 %, zoomed with the
// wheel about the pointer, panned by dragging or with the scroll bars and arrow keys. Only the
// part on screen is drawn, at the scale shown.

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>

#include <functional>
#include <string>

#include "core/Catalogue.h"

class PictureView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PictureView(QWidget* parent = nullptr);

    // A picture decoded whole.
    void setPicture(QImage picture);
    // A picture too large to hold decoded: shown from overview (the picture scaled down) where
    // that suffices, otherwise from the part on screen, which region decodes at full size.
    void setLargePicture(QSize size, QImage overview, std::function<QImage(QRect)> region);
    // The picture's own size.
    QSize pictureSize() const { return size_; }
    // What is held of it: the whole picture, or the overview of a large one.
    const QImage& picture() const { return picture_; }
    // The part of a large picture decoded last (its place in the picture), else empty.
    QRect decodedRegion() const { return regionRect_; }
    const QImage& decodedPart() const { return regionImage_; }
    // The scale shown: 1.0 is 100 %. Fitting follows the window's size until the scale is set.
    double scale() const { return scale_; }
    bool fitting() const { return fitting_; }
    void fit();
    // Zooms to scale keeping the picture's point under anchor (a viewport position) in place.
    void zoomTo(double scale, QPoint anchor);
    void zoomTo(double scale) { zoomTo(scale, viewport()->rect().center()); }
    // The picture's point shown at the viewport's top-left corner, at the current scale.
    QPoint offset() const;

signals:
    void scaleChanged(double scale);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double fitScale() const;
    void updateRanges();

    QSize size_;
    QImage picture_;
    double overviewScale_ = 1.0; // picture_'s pixels for one of the picture's
    std::function<QImage(QRect)> region_;
    QRect regionRect_;
    QImage regionImage_;
    double scale_ = 1.0;
    bool fitting_ = true;
    bool dragging_ = false;
    QPoint dragFrom_;
};

class TPictureViewer final : public QDialog {
    Q_OBJECT
public:
    // Opens the row's packed image below sourceFolder; a picture that cannot be shown says why in
    // place of the picture.
    TPictureViewer(const kvx::CatalogueRow& row, const std::string& sourceFolder,
                   QWidget* parent = nullptr);

    PictureView View;
    QPushButton BtnFit;
    QPushButton BtnActual;
    QLabel LabelZoom;
    QLabel LabelProblem;
    QPushButton BtnClose;

private:
    void showScale(double scale);
};
