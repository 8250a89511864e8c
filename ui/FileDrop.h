// Opening a file by dropping it onto a window, as desktop file managers offer.
#pragma once

#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// The path of the one local file a drag carries; empty when it carries
// anything else (text, a remote URL, several files), so that such a drag is
// refused rather than half understood.
QString DroppedLocalFile(const QMimeData* pData);

// Makes the window and every control on it take a drop of one local file and
// hands the file's path to fnOpen once the drop is over (so that fnOpen may
// show a message box without holding up the program the file came from).
// Other drags reach the controls as before: text still drops into an edit.
void AcceptFileDrops(QWidget& window, std::function<void(const QString&)> fnOpen);
