// Drops of a local file onto a window, caught before any control sees them.
#include "ui/FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

class CFileDropFilter : public QObject {
public:
    CFileDropFilter(QWidget& window, std::function<void(const QString&)> fnOpen)
        : QObject(&window), m_fnOpen(std::move(fnOpen))
    {
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        const QEvent::Type type = pEvent->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(pWatched, pEvent);
        // DragEnter and DragMove derive from QDropEvent.
        auto* pDrop = static_cast<QDropEvent*>(pEvent);
        const QString strPath = DroppedLocalFile(pDrop->mimeData());
        // The file is only read: a drag that offers nothing but a move is
        // refused, since the source would delete the file after a move.
        const Qt::DropActions actions = pDrop->possibleActions();
        if (strPath.isEmpty() || (actions & (Qt::CopyAction | Qt::LinkAction)) == 0)
            return QObject::eventFilter(pWatched, pEvent);
        pDrop->setDropAction((actions & Qt::CopyAction) != 0 ? Qt::CopyAction : Qt::LinkAction);
        pDrop->accept();
        if (type == QEvent::Drop)
            QMetaObject::invokeMethod(
                this, [this, strPath] { m_fnOpen(strPath); }, Qt::QueuedConnection);
        return true;
    }

private:
    std::function<void(const QString&)> m_fnOpen;
};

} // namespace

QString DroppedLocalFile(const QMimeData* pData)
{
    if (pData == nullptr || !pData->hasUrls())
        return {};
    const QList<QUrl> urls = pData->urls();
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return {};
    return urls.constFirst().toLocalFile();
}

void AcceptFileDrops(QWidget& window, std::function<void(const QString&)> fnOpen)
{
    auto* pFilter = new CFileDropFilter(window, std::move(fnOpen));
    window.setAcceptDrops(true);
    window.installEventFilter(pFilter);
    // A drag goes to the control under it when that control takes drops (an
    // edit takes text), so the controls are watched too.
    for (QWidget* pChild : window.findChildren<QWidget*>())
        pChild->installEventFilter(pFilter);
}
