// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QLabel>

#include <cstddef>
#include <stdexcept>

class QIODevice;

namespace gui {

// A stream that is not a bitmap the image control can show. what() is the decoder's reason.
class InvalidImage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A well-formed bitmap too large for the memory there is. what() gives its size in pixels and the
// memory it needs.
class ImageTooLarge : public InvalidImage {
public:
    using InvalidImage::InvalidImage;
};

// Shows one picture, by default at its natural size from the top-left corner, clipped to the
// control: neither stretched nor centred.
class ImageControl : public QLabel {
    Q_OBJECT
public:
    explicit ImageControl(QWidget* parent = nullptr);
    ~ImageControl() override;

    // Reads a BMP file from the stream's current position. Throws InvalidImage when the bytes do
    // not decode as one, ImageTooLarge when the memory for the picture cannot be had; the
    // picture shown until then stays. Pictures of up to 2^28 pixels are taken.
    void LoadFromStream(QIODevice& stream);
    // The same for a BMP file in memory; the bytes are read in place, not copied.
    void LoadFromBytes(const void* data, std::size_t size);
    // Shows a picture decoded elsewhere (the part of a larger one that fits, say).
    void SetPicture(QImage picture);
    void Clear();
    QImage Picture() const { return picture_; }

    void SetStretch(bool stretch);
    void SetCenter(bool center);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

} // namespace gui
