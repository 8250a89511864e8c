// Dialog templates turned into Qt widgets at their dialog-unit positions.
#include "ui/DialogTemplate.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <qdrawutil.h>

namespace {

// A group box as the dialog's template means it: the rectangle includes the
// title, an etched frame line runs through the title's middle and the title
// sits in a gap of that line. Qt's styles put the frame below the title (and
// Fusion's frame primitive moves itself down by a title's height whatever
// rectangle it is given), which leaves the titles above their frames and the
// frames across the controls placed just under the titles: so the frame is
// drawn here, in the palette's shades.
class CGroupBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect titleRect = GroupBoxTitleRect(fontMetrics(), title());
        painter.save();
        if (!titleRect.isEmpty())
            painter.setClipRegion(QRegion(rect()).subtracted(titleRect));
        qDrawShadeRect(&painter, GroupBoxFrameRect(fontMetrics(), rect()), palette(), true);
        painter.restore();
        style()->drawItemText(&painter, titleRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(), isEnabled(),
                              title(), QPalette::WindowText);
    }
};

int MulDiv(int a, int b, int c)
{
    return static_cast<int>((static_cast<long long>(a) * b + c / 2) / c);
}

QWidget* CreateItem(QDialog& dialog, const DialogItem& item)
{
    const QString strText = QString::fromLatin1(item.pszText);
    switch (item.kind) {
    case ItemKind::Edit: {
        auto* pEdit = new QLineEdit(&dialog);
        pEdit->setReadOnly((item.nStyle & kReadOnly) != 0);
        return pEdit;
    }
    case ItemKind::DefPushButton:
    case ItemKind::PushButton: {
        auto* pButton = new QPushButton(strText, &dialog);
        // Enter presses the default button, whichever button has the focus.
        pButton->setAutoDefault(false);
        pButton->setDefault(item.kind == ItemKind::DefPushButton);
        return pButton;
    }
    case ItemKind::Label: {
        auto* pLabel = new QLabel(strText, &dialog);
        pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return pLabel;
    }
    case ItemKind::GroupBox: return new CGroupBox(strText, &dialog);
    case ItemKind::Progress: {
        auto* pProgress = new QProgressBar(&dialog);
        pProgress->setRange(0, 100);
        pProgress->setValue(0);
        pProgress->setTextVisible(false);
        return pProgress;
    }
    case ItemKind::CheckBox: return new QCheckBox(strText, &dialog);
    case ItemKind::Icon: {
        auto* pIcon = new QLabel(&dialog);
        pIcon->setPixmap(QIcon(QString::fromLatin1(kIconPaths[0])).pixmap(32, 32));
        return pIcon;
    }
    }
    return nullptr;
}

} // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    const int cx = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    m_nBaseX = (cx / 26 + 1) / 2;
    m_nBaseY = fm.height();
}

QRect CDialogUnits::MapDialogRect(int x, int y, int cx, int cy) const
{
    const int left = MulDiv(x, m_nBaseX, 4);
    const int top = MulDiv(y, m_nBaseY, 8);
    const int right = MulDiv(x + cx, m_nBaseX, 4);
    const int bottom = MulDiv(y + cy, m_nBaseY, 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize CDialogUnits::MapSize(int cx, int cy) const
{
    return QSize(MulDiv(cx, m_nBaseX, 4), MulDiv(cy, m_nBaseY, 8));
}

QRect GroupBoxFrameRect(const QFontMetrics& fm, const QRect& box)
{
    return box.adjusted(0, fm.height() / 2 - 1, 0, 0);
}

QRect GroupBoxTitleRect(const QFontMetrics& fm, const QString& strTitle)
{
    if (strTitle.isEmpty())
        return {};
    // A blank pixel either side keeps the frame line off the letters.
    const QSize text = fm.size(Qt::TextShowMnemonic, strTitle);
    return QRect(fm.averageCharWidth(), 0, text.width() + 2, text.height());
}

QFont DialogFont(const DialogTemplate& dlgTemplate)
{
    QFont font(QString::fromLatin1(dlgTemplate.pszFaceName), dlgTemplate.nPointSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void CreateDialogItems(QDialog& dialog, const DialogTemplate& dlgTemplate)
{
    dialog.setWindowTitle(QString::fromLatin1(dlgTemplate.pszCaption));
    const QFont font = DialogFont(dlgTemplate);
    dialog.setFont(font);
    const CDialogUnits units(font);
    dialog.setFixedSize(units.MapSize(dlgTemplate.cx, dlgTemplate.cy));

    for (size_t i = 0; i < dlgTemplate.nItems; ++i) {
        const DialogItem& item = dlgTemplate.pItems[i];
        QWidget* pItem = CreateItem(dialog, item);
        pItem->setGeometry(units.MapDialogRect(item.x, item.y, item.cx, item.cy));
        if (item.nId != IDC_STATIC)
            pItem->setObjectName(QString::number(item.nId));
        // A control that is no Tab stop still takes the focus when clicked.
        if (item.kind != ItemKind::Label && item.kind != ItemKind::GroupBox && item.kind != ItemKind::Icon)
            pItem->setFocusPolicy((item.nStyle & kTabStop) != 0 ? Qt::StrongFocus : Qt::ClickFocus);
        if (item.kind == ItemKind::Label || item.kind == ItemKind::GroupBox || item.kind == ItemKind::Icon) {
            // Static items never take clicks meant for the controls they frame.
            pItem->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (item.kind == ItemKind::GroupBox)
            pItem->lower();
    }
}

QWidget* GetDlgItem(const QWidget& dialog, int nId)
{
    return dialog.findChild<QWidget*>(QString::number(nId), Qt::FindDirectChildrenOnly);
}
