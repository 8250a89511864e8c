// Window placement from and to a Qt window's geometry and state.
#include "ui/WindowPlacement.h"

#include <QWidget>

// Converts between a Qt window's geometry and state and the placement structure, so that a saved
// placement can be applied again later.
bool CQtWindowPlacement::GetWindowPlacement(WINDOWPLACEMENT* pPlacement) const
{
    const QRect rc = m_window.normalGeometry().isValid() ? m_window.normalGeometry() : m_window.geometry();
    pPlacement->flags = 0;
    pPlacement->showCmd = m_window.isMinimized()   ? SW_SHOWMINIMIZED
                          : m_window.isMaximized() ? SW_SHOWMAXIMIZED
                                                   : SW_SHOWNORMAL;
    pPlacement->ptMinPosition = {-1, -1};
    pPlacement->ptMaxPosition = {-1, -1};
    // QRect::right() is one less than left plus width, so the edges are computed: left 10 and
    // width 200 give 210, and SetWindowPlacement gets 200 back.
    pPlacement->rcNormalPosition = {rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()};
    return true;
}

bool CQtWindowPlacement::SetWindowPlacement(const WINDOWPLACEMENT* pPlacement)
{
    const RECT& rc = pPlacement->rcNormalPosition;
    m_window.setGeometry(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    // Only these two bits are replaced; others, such as full screen, stay.
    Qt::WindowStates state = m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (pPlacement->showCmd == SW_SHOWMINIMIZED)
        state |= Qt::WindowMinimized;
    else if (pPlacement->showCmd == SW_SHOWMAXIMIZED)
        state |= Qt::WindowMaximized;
    m_window.setWindowState(state);
    return true;
}
