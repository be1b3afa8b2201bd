// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

#include <optional>

namespace gui {

// A one-line text. With AutoSize (the default) the label takes the size of its text whenever
// the text or the font changes, keeping its top-left corner: a hidden label at once, a shown one
// when the pending messages are next handled (before it is painted), as Qt's layouts do.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(QWidget* parent = nullptr);
    ~Label() override;

    void SetCaption(const QString& caption);
    // The caption last set (also one still waiting for the frame's step).
    QString Caption() const { return waitingCaption_ ? *waitingCaption_ : text(); }
    void SetAutoSize(bool autoSize);
    bool AutoSize() const { return autoSize_; }
    // A caption wider than the label then ends in "…" where it is cut, and the whole caption
    // shows as the label's tooltip (screen readers get the whole caption either way).
    void SetEllipsis(bool ellipsis);
    // Whether the caption is cut at the label's present width, and the text painted.
    bool Elided() const;
    QString ShownText() const;
    // While a FramePacedPainting runs for its window, a shown label takes its caption and fits it
    // once before the frame's paint, however often the caption changed in between: a person sees
    // one frame, and each new text costs the label more than a fast loop's step (its layout,
    // its accessibility notice). This gives the label a caption that is waiting.
    void FitPending();

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();
    bool ellipsis_ = false;
    // Fixes the label at its size until the next fit, which gives back the limits it had.
    void holdSize();
    void releaseSize();
    bool autoSize_ = true;
    bool held_ = false;
    QSize heldMinimum_;
    QSize heldMaximum_;
    bool fitPosted_ = false;
    std::optional<QString> waitingCaption_; // until the frame's step gives it to the label
};

// A panel: a plain area that holds controls and covers what lies below it.
class Panel : public QFrame {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);
    ~Panel() override;
};

// The box around the window's pages. Its children are laid out by alignment (gui/Align.h); the
// window's only child fills it, so it never needs scroll bars and shows none.
class ScrollBox : public QFrame {
    Q_OBJECT
public:
    explicit ScrollBox(QWidget* parent = nullptr);
    ~ScrollBox() override;
};

} // namespace gui
