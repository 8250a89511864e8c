// Builds a dialog's controls from its template, converting dialog units through the dialog font.
#pragma once

#include "ui/res/Resources.h"

#include <QFont>
#include <QRect>
#include <QSize>

class QDialog;
class QFontMetrics;
class QString;
class QWidget;

// Dialog units: a quarter of the font's average character width across, an
// eighth of its height down, the average taken over the 52 Latin letters and
// rounded as the dialog manager rounds it.
class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    QRect MapDialogRect(int x, int y, int cx, int cy) const;
    QSize MapSize(int cx, int cy) const;
    int BaseX() const { return m_nBaseX; }
    int BaseY() const { return m_nBaseY; }

private:
    int m_nBaseX;
    int m_nBaseY;
};

// A group box of a template, in its own coordinates: the frame, whose top line
// runs through the middle of the title, and the title, which breaks that line
// near its left end. Empty title rectangle for an untitled box.
QRect GroupBoxFrameRect(const QFontMetrics& fm, const QRect& box);
QRect GroupBoxTitleRect(const QFontMetrics& fm, const QString& strTitle);

// The template's font: its face where the system has it, otherwise a sans-serif face of its size.
QFont DialogFont(const DialogTemplate& dlgTemplate);

// Gives the dialog its caption, font and fixed client size, and creates the
// items in template order (which is their Tab order). An item with an id gets
// that id, in decimal, as its object name.
void CreateDialogItems(QDialog& dialog, const DialogTemplate& dlgTemplate);

// The item with that id, or null.
QWidget* GetDlgItem(const QWidget& dialog, int nId);
