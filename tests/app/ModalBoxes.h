#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// Answers the modal message boxes that come up while it lives, as a person would: it waits for
// each box to show, records what it says, and clicks one of its buttons (OK by default).
class ModalBoxes : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool parentedToWindow = false;
    };

    explicit ModalBoxes(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~ModalBoxes() override;

    const std::vector<Box>& boxes() const { return boxes_; }
    // Runs while a box is up, before it is answered.
    std::function<void(QMessageBox&)> onShown;

private:
    void poll();

    QTimer timer_;
    QMessageBox::StandardButton answer_;
    std::vector<Box> boxes_;
};
