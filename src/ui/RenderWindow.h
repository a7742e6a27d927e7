// Renders a window of the user interface with sample data into a PNG, for screenshots.
#pragma once

#include <QString>
#include <QStringList>

// The windows that can be rendered: newclip, newclip-several, signin, notification, completion.
QStringList RenderableWindows();
// Renders window into the PNG file path on the running application (offscreen is fine); false,
// with error set, for an unknown window or a file that cannot be written.
bool RenderWindow(const QString& window, const QString& path, QString* error = nullptr);
