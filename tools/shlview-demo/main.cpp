// shlview-demo [PATH]: the folder tree in a window, opened at PATH when one is given, with the
// selected folder's path below it. Labels can be renamed in place (F2 or a slow second click).

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/Application.h"
#include "shell/Encoding.h"
#include "shlview/TFolderView.h"

namespace {

class DemoWindow : public QWidget {
public:
    DemoWindow() {
        setWindowTitle("shlview-demo");
        path_.setTextInteractionFlags(Qt::TextSelectableByMouse);
        path_.setWordWrap(true);
        layout_.addWidget(&tree_, 1);
        layout_.addWidget(&path_);
        tree_.OnChange = [this](QObject*, gui::TTreeNode*) {
            path_.setText(
                QString::fromStdString(shell::DisplayFromRawName(tree_.GetSelectedPath())));
        };
        tree_.Loaded();
        resize(360, 520);
    }

    // False when the tree has no folder of that path to show.
    bool Open(const std::string& path) {
        tree_.SelectPath(path);
        return tree_.Selected() != nullptr;
    }

private:
    shlview::TFolderView tree_{this};
    QLabel path_{this};
    QVBoxLayout layout_{this};
};

} // namespace

int main(int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (argc > 2 || first == "-h" || first == "--help") {
        std::fprintf(argc > 2 ? stderr : stdout, "usage: shlview-demo [PATH]\n");
        return argc > 2 ? 2 : 0;
    }
    gui::Application app(argc, argv);
    gui::Application::SetTitle("shlview-demo");
    DemoWindow window;
    if (!first.empty()) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(first, error);
        if (error || !window.Open(absolute.string()))
            std::fprintf(stderr, "shlview-demo: %s: no such folder in the tree\n", first.c_str());
    }
    window.show();
    return app.exec();
}
