// plclipper: the clip service. `plclipper --render WINDOW --out FILE.png` draws a window of its
// user interface with sample data instead, offscreen.
#include "ClipperMain.h"
#include "Shell.h"
#include "platform/Heap.h"
#include "ui/RenderWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Render(int argc, char** argv) {
    std::string window, out;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if ((option == "--render" || option == "--out") && i + 1 < argc) {
            (option == "--render" ? window : out) = argv[++i];
        } else {
            window.clear();
            break;
        }
    }
    if (window.empty() || out.empty()) {
        std::fprintf(stderr, "usage: plclipper --render WINDOW --out FILE.png\n"
                             "WINDOW: %s\n",
                     qPrintable(RenderableWindows().join(QStringLiteral(", "))));
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The windows speak the language the service would choose.
    void* languageModule = LoadLanguageModule();
    int code = 0;
    {
        QApplication app(argc, argv);
        QString error;
        if (!RenderWindow(QString::fromStdString(window), QString::fromStdString(out), &error)) {
            std::fprintf(stderr, "plclipper: %s\n", qPrintable(error));
            code = 1;
        }
    }
    UnloadLanguageModule(languageModule);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    // Clips arrive one after another, each a page and its tree built and freed in bulk.
    KeepFreedHeap();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--render") == 0) {
            return Render(argc, argv);
        }
    }
    return ClipperMain(argc, argv);
}
