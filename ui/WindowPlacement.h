// A Qt top-level window seen through the placement the registry key stores.
#pragma once

#include "ui/RegistryKey.h"

class QWidget;

class CQtWindowPlacement : public CPlacementWindow {
public:
    explicit CQtWindowPlacement(QWidget& window) : m_window(window) {}
    // The normal (restored) frame-less geometry as left, top, right, bottom;
    // the minimized and maximized positions are not the window's to choose
    // here and read as -1.
    bool GetWindowPlacement(WINDOWPLACEMENT* pPlacement) const override;
    bool SetWindowPlacement(const WINDOWPLACEMENT* pPlacement) override;

private:
    QWidget& m_window;
};
