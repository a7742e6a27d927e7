// plui-render --render WINDOW --out FILE.png [--scale N] [--lang LANG]: draws a window of the
// user interface with sample data, offscreen, into a PNG (the screenshots of the README).
#include "app/LanguageModule.h"
#include "platform/Folders.h"
#include "ui/RenderWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

// Takes options as name and value pairs. Exit code 2 means wrong usage, 1 that the language module
// or the drawing failed.
int main(int argc, char** argv) {
    std::string window, out, scale, language;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--render") {
            window = argv[i + 1];
        } else if (option == "--out") {
            out = argv[i + 1];
        } else if (option == "--scale") {
            scale = argv[i + 1];
        } else if (option == "--lang") {
            language = argv[i + 1];
        } else {
            // Clearing the window makes the check below print the usage, even if --render came
            // earlier.
            window.clear();
            break;
        }
    }
    if (window.empty() || out.empty()) {
        std::fprintf(stderr, "usage: plui-render --render WINDOW --out FILE.png [--scale N] "
                             "[--lang LANG]\n");
        return 2;
    }
    // Qt reads the platform and the scale while QApplication is constructed, so both variables
    // must be set before it. Offscreen drawing needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!scale.empty()) {
        setenv("QT_SCALE_FACTOR", scale.c_str(), 1);
    }
    QApplication app(argc, argv);
    // Loaded before the window is drawn so its texts can use the language: "de" looks for
    // Intl/plclipper.de.so in the module folder. Without --lang nothing is loaded.
    if (!language.empty() && !LoadLanguageModuleFile(GetModuleFolder() + "/Intl/plclipper." + language + ".so")) {
        std::fprintf(stderr, "plui-render: no language module for %s\n", language.c_str());
        return 1;
    }
    QString error;
    if (!RenderWindow(QString::fromStdString(window), QString::fromStdString(out), &error)) {
        std::fprintf(stderr, "plui-render: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
