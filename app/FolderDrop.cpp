// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderDrop.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QMimeData>
#include <QObject>

#include <filesystem>
#include <memory>
#include <system_error>

#include "SystemReason.h"
#include "Unit1.h"
#include "core/ConverterState.h"
#include "core/FileError.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"
#include "gui/Application.h"
#include "gui/Text.h"

namespace app {

namespace {

// The folder page, on the source or the target step: the only page a drop means something on.
bool TakesDrops(TForm1& form) {
    const int step = kvx::converterState().WizardStep;
    return form.Notebook1.ActivePage() == QStringLiteral("InSel") && (step == 1 || step == 2);
}

// The path a tree's selection must lead to for the dropped item: the form the picked folders
// are kept in.
std::string Normalised(const std::string& path) {
    return kvx::NormalisePicked(path);
}

class DropHandler final : public QObject {
public:
    explicit DropHandler(TForm1& form) : QObject(&form), form_(form) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &form_)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Any list of items is taken on the folder page, so that a drop that cannot be used
            // is told why instead of being refused without a word.
            if (TakesDrops(form_) && drag->mimeData()->hasUrls())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!TakesDrops(form_) || !drop->mimeData()->hasUrls()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            const QList<QUrl> urls = drop->mimeData()->urls();
            gui::Application::Guard([this, &urls] { dropped(ClassifyDrop(urls)); });
            return true;
        }
        default:
            return false;
        }
    }

private:
    void say(const QString& text) { form_.StatusBar1.SetPanelText(1, text); }

    void dropped(const DroppedItems& items) {
        const QString name = gui::DisplayText(items.path);
        switch (items.kind) {
        case DroppedItems::Kind::Several:
            say(QCoreApplication::translate(
                "FolderDrop",
                "複数の項目がドロップされました。フォルダーかディスク イメージを 1 つだけ"
                "ドロップしてください。"));
            return;
        case DroppedItems::Kind::NotLocal:
        case DroppedItems::Kind::None:
            say(QCoreApplication::translate(
                "FolderDrop",
                "ドロップされた項目はこのコンピューター上のフォルダーではありません。"));
            return;
        case DroppedItems::Kind::Missing:
            say(QCoreApplication::translate("FolderDrop", "ドロップされた「%1」が見つかりません。")
                    .arg(name));
            return;
        case DroppedItems::Kind::PlainFile:
            say(items.why.isEmpty()
                    ? QCoreApplication::translate(
                          "FolderDrop",
                          "ドロップされた「%1」はフォルダーでもディスク イメージでもありません。")
                          .arg(name)
                    : QCoreApplication::translate(
                          "FolderDrop",
                          "ドロップされた「%1」はフォルダーでもディスク イメージでもありません: %2")
                          .arg(name, items.why));
            return;
        case DroppedItems::Kind::Folder:
        case DroppedItems::Kind::Image:
            break;
        }
        form_.FolderView1.SelectPath(items.path);
        if (Normalised(form_.FolderView1.GetSelectedPath()) != Normalised(items.path)) {
            // A folder the tree does not show (one whose name begins with "."), or one it
            // cannot open.
            say(QCoreApplication::translate(
                    "FolderDrop", "ドロップされた「%1」はフォルダー ツリーで選択できません。")
                    .arg(name));
            return;
        }
        say(QString());
        form_.FolderView1.setFocus();
        // On the target step the drop is the choice: OK takes it, or says why it cannot.
        if (kvx::converterState().WizardStep == 2)
            form_.BtnOk.click();
    }

    TForm1& form_;
};

} // namespace

DroppedItems ClassifyDrop(const QList<QUrl>& urls) {
    DroppedItems items;
    if (urls.isEmpty())
        return items;
    if (urls.size() > 1) {
        items.kind = DroppedItems::Kind::Several;
        return items;
    }
    const QUrl& url = urls.front();
    if (!url.isLocalFile()) {
        items.kind = DroppedItems::Kind::NotLocal;
        return items;
    }
    // The name as the file system spells it, whatever its encoding: a file manager sends the
    // bytes percent-encoded.
    const QByteArray bytes = QFile::encodeName(url.toLocalFile());
    std::string path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    items.path = path;
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        items.kind = DroppedItems::Kind::Missing;
        return items;
    }
    if (std::filesystem::is_directory(status)) {
        items.kind = DroppedItems::Kind::Folder;
        return items;
    }
    // A file is a source only as a disc image the scan can read: it is opened as the scan will.
    items.kind = DroppedItems::Kind::PlainFile;
    if (!std::filesystem::is_regular_file(status))
        return items;
    try {
        kvx::OpenSource(path);
        items.kind = DroppedItems::Kind::Image;
    } catch (const kvx::FileError& e) {
        items.why = SystemReason(e.errorNumber(), e.reason());
    }
    return items;
}

void AcceptFolderDrops(TForm1& form) {
    form.setAcceptDrops(true);
    // Owned by the form, as its child.
    form.installEventFilter(new DropHandler(form));
}

} // namespace app
