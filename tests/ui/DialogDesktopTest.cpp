// The dialog on a desktop: group box frames drawn through their titles, and files dropped onto it.
#include "UiTestSupport.h"

#include "platform/FileError.h"
#include "ui/DialogTemplate.h"
#include "ui/DisassemblerApp.h"
#include "ui/DisassemblerDlg.h"
#include "ui/FileDrop.h"
#include "ui/res/Resources.h"

#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

// The dialog with its error box read by the test.
class CDropDlg : public CDisassemblerDlg {
public:
    using CDisassemblerDlg::CDisassemblerDlg;
    QStringList m_errors;

protected:
    void ReportFileError(const CFileError& error) override
    {
        m_errors << QString::fromStdString(error.FileName() + " | " + error.Cause());
    }
};

// The fields Browse and a drop fill in, as the user sees them.
QStringList Fields(const CDropDlg& dlg)
{
    QStringList fields;
    for (int nId : {IDC_SOURCE_FILE, IDC_ASM_FILE, IDC_START, IDC_END, IDC_OFFSET})
        fields << qobject_cast<QLineEdit*>(dlg.GetDlgItem(nId))->text();
    return fields << dlg.m_strDefFile << dlg.m_strPickedPath;
}

// Drags the data onto the widget and drops it there, as the window system
// delivers a drag; false when the widget refuses the drag.
bool DragAndDrop(QWidget& target, QMimeData& data, Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
{
    const QPointF pos(target.width() / 2.0, target.height() / 2.0);
    QDragEnterEvent enter(pos.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(pos, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    // The dialog fills its fields once the drop is over.
    QCoreApplication::processEvents();
    // Never a move: the source would delete the image.
    return drop.isAccepted() && drop.dropAction() != Qt::MoveAction;
}

// Rows of the picture that hold anything but the background colour between
// columns x0 and x1.
QList<int> InkRows(const QImage& image, QRgb background, int x0, int x1)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (image.pixel(x, y) != background) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

} // namespace

class DialogDesktopTest : public QObject {
    Q_OBJECT
private slots:
    void groupBoxTitlesSitInTheFrameLine();
    void droppedFileFillsTheFieldsAsBrowseDoes_data();
    void droppedFileFillsTheFieldsAsBrowseDoes();
    void otherDragsAreRefused_data();
    void otherDragsAreRefused();
    void droppedFileThatCannotBeReadIsReported();
};

void DialogDesktopTest::groupBoxTitlesSitInTheFrameLine()
{
    CScratchStore store;
    CDisassemblerApp app;
    CDropDlg dlg(app);
    const QList<QGroupBox*> boxes = dlg.findChildren<QGroupBox*>();
    QCOMPARE(boxes.size(), 2);
    for (QGroupBox* pBox : boxes) {
        const QFontMetrics fm = pBox->fontMetrics();
        const QRect title = GroupBoxTitleRect(fm, pBox->title());
        QVERIFY(!title.isEmpty());
        QImage image(pBox->size(), QImage::Format_RGB32);
        const QRgb background = qRgb(0x12, 0x34, 0x56);
        image.fill(background);
        pBox->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

        // The frame's top line, looked for right of the title, runs through the title's rows.
        const QList<int> frameRows = InkRows(image, background, title.right() + 4, pBox->width() - 5);
        QVERIFY2(!frameRows.isEmpty(), qPrintable(pBox->title()));
        const int nFrameTop = frameRows.constFirst();
        QVERIFY2(nFrameTop > title.top() && nFrameTop < title.bottom(),
                 qPrintable(QStringLiteral("%1: frame at row %2, title rows %3 to %4")
                                .arg(pBox->title())
                                .arg(nFrameTop)
                                .arg(title.top())
                                .arg(title.bottom())));
        // The title is drawn, and the line leaves a gap for it.
        const QList<int> titleRows = InkRows(image, background, title.left(), title.right());
        QVERIFY2(!titleRows.isEmpty() && titleRows.constFirst() < nFrameTop, qPrintable(pBox->title()));

        // No control of the dialog lies across that line (the Lines label once did).
        const int nLineY = pBox->y() + nFrameTop;
        for (QWidget* pItem : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect r = pItem->geometry();
            if (pItem == pBox || r.right() < pBox->x() || r.left() > pBox->geometry().right())
                continue;
            QVERIFY2(!(r.top() <= nLineY && r.bottom() >= nLineY),
                     qPrintable(QStringLiteral("'%1' crosses the frame of '%2'")
                                    .arg(pItem->property("text").toString(), pBox->title())));
        }
    }
}

void DialogDesktopTest::droppedFileFillsTheFieldsAsBrowseDoes_data()
{
    QTest::addColumn<int>("target");
    QTest::newRow("dialog") << 0;
    QTest::newRow("Source File edit") << IDC_SOURCE_FILE;
    QTest::newRow("Disassembled File edit") << IDC_ASM_FILE;
    QTest::newRow("Browse button") << IDC_BROWSE;
}

void DialogDesktopTest::droppedFileFillsTheFieldsAsBrowseDoes()
{
    QFETCH(int, target);
    CScratchStore store;
    const QString strImage = store.Folder() + "/game.bin";
    WriteWholeFile(strImage, QByteArray(0x40, '\0'));
    CDisassemblerApp app;
    app.m_nStartAddress = 0x80010000;

    // Browse hands the picked file to the same function.
    CDropDlg browsed(app);
    browsed.FillFromImage(strImage);

    CDropDlg dropped(app);
    QWidget* pTarget = target == 0 ? static_cast<QWidget*>(&dropped) : dropped.GetDlgItem(target);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(strImage)});
    data.setText(QUrl::fromLocalFile(strImage).toString()); // file managers add the URL as text too
    QVERIFY(DragAndDrop(*pTarget, data));
    QCOMPARE(Fields(dropped), Fields(browsed));
    QCOMPARE(Fields(dropped).at(1), store.Folder() + "/game.asm");
    QVERIFY(dropped.m_errors.isEmpty());
}

void DialogDesktopTest::otherDragsAreRefused_data()
{
    const QString strImage = QDir::tempPath() + "/game.bin";
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::DropActions>("actions");
    const Qt::DropActions copy = Qt::CopyAction;
    QTest::newRow("text") << QList<QUrl>() << "80010000" << copy;
    QTest::newRow("remote file") << QList<QUrl>{QUrl("https://example.org/game.bin")} << "" << copy;
    QTest::newRow("two files") << QList<QUrl>{QUrl::fromLocalFile(strImage), QUrl::fromLocalFile(strImage + "2")} << ""
                               << copy;
    QTest::newRow("move only") << QList<QUrl>{QUrl::fromLocalFile(strImage)} << "" << Qt::DropActions(Qt::MoveAction);
}

void DialogDesktopTest::otherDragsAreRefused()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(Qt::DropActions, actions);
    CScratchStore store;
    CDisassemblerApp app;
    CDropDlg dlg(app);
    const QStringList before = Fields(dlg);
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QVERIFY(!DragAndDrop(dlg, data, actions));
    QCOMPARE(Fields(dlg), before);
    QVERIFY(dlg.m_errors.isEmpty());
}

void DialogDesktopTest::droppedFileThatCannotBeReadIsReported()
{
    CScratchStore store;
    CDisassemblerApp app;
    CDropDlg dlg(app);
    const QStringList before = Fields(dlg);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(store.Folder())});
    QVERIFY(DragAndDrop(dlg, data));
    QCOMPARE(dlg.m_errors, QStringList({store.Folder() + " | Is a directory"}));
    QCOMPARE(Fields(dlg), before);
}

QTEST_MAIN(DialogDesktopTest)
#include "DialogDesktopTest.moc"
