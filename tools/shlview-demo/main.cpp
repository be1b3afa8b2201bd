// SPDX-License-Identifier: GPL-3.0-or-later
// shlview-demo [--mask .EXT[,.EXT...]] [PATH]: the folder tree and the file list side by side, as
// a small file manager. The tree opens at PATH when one is given; the list shows the selected
// folder (only the files whose extension the mask names, when there is one). Double-click a
// folder in the list to open it, a file to open it with the desktop's application; click a column
// to sort by it (again to turn the order round); F2 or a slow second click renames in place, in
// the tree as in the list.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/Application.h"
#include "gui/Language.h"
#include "shell/Encoding.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

namespace {

class DemoWindow : public QWidget {
public:
    explicit DemoWindow(const std::vector<std::string>& mask) {
        setWindowTitle("shlview-demo");
        path_.setTextInteractionFlags(Qt::TextSelectableByMouse);
        path_.setWordWrap(true);
        splitter_.addWidget(&tree_);
        splitter_.addWidget(&list_);
        splitter_.setStretchFactor(0, 1);
        splitter_.setStretchFactor(1, 2);
        splitter_.setChildrenCollapsible(false);
        layout_.addWidget(&splitter_, 1);
        layout_.addWidget(&path_);

        list_.SetMask(mask);
        list_.SetIsExecute(true);
        tree_.SetFileView(&list_);
        tree_.OnChange = [this](QObject*, gui::TTreeNode*) {
            path_.setText(
                QString::fromStdString(shell::DisplayFromRawName(tree_.GetSelectedPath())));
        };
        list_.Loaded();
        tree_.Loaded();
        resize(900, 560);
        splitter_.setSizes({300, 600});
    }

    // False when the tree has no folder of that path to show.
    bool Open(const std::string& path) {
        tree_.SelectPath(path);
        return tree_.Selected() != nullptr;
    }

private:
    QVBoxLayout layout_{this};
    QSplitter splitter_{Qt::Horizontal};
    shlview::TFolderView tree_;
    shlview::TFileView list_;
    QLabel path_;
};

// ".bmp,.txt" as its entries; empty entries are dropped.
std::vector<std::string> MaskOf(std::string_view text) {
    std::vector<std::string> mask;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = text.substr(0, comma);
        if (!entry.empty())
            mask.emplace_back(entry);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return mask;
}

int Usage(FILE* out, int status) {
    std::fprintf(out, "usage: shlview-demo [--mask .EXT[,.EXT...]] [PATH]\n");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> mask;
    std::string first;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-h" || argument == "--help")
            return Usage(stdout, 0);
        if (argument == "--mask") {
            if (++i >= argc)
                return Usage(stderr, 2);
            mask = MaskOf(argv[i]);
        } else if (first.empty() && !argument.empty() && argument.front() != '-') {
            first = argument;
        } else {
            return Usage(stderr, 2);
        }
    }
    gui::Application app(argc, argv);
    // The tree's and the list's names and captions in the interface language, as in kvxconv.
    gui::InstallTranslations();
    gui::Application::SetTitle("shlview-demo");
    DemoWindow window(mask);
    if (!first.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(first, error);
        if (error || !window.Open(absolute.string()))
            std::fprintf(stderr, "shlview-demo: %s: no such folder in the tree\n", first.c_str());
    }
    window.show();
    return app.exec();
}
