#pragma once

#include "core/Wstr.h"

#include <cstdint>

namespace Gui {
class Wnd;
}

// A modal message box owned by one of the program's windows (a confirmation
// of the tray menu, a question of the LaunchBox): a QMessageBox over the
// owner on a display, the program's message box service (MessageBox::ask)
// without one. While one is open over a window, isOpenOver() tells that
// window (the LaunchBox) that losing the focus to it is no reason to hide.
// User-interface thread only.
class ModalBox {
public:
    // Shows the text captioned with the product name; style and answer as
    // MessageBox's (MB_OK or MB_OKCANCEL, an icon). owner may be null.
    static int show(Gui::Wnd* owner, const wstr& text, uint32_t style);
    // A box owned by that window is open.
    static bool isOpenOver(const Gui::Wnd* owner);

private:
    // Counts a box as open over its owner for its lifetime.
    class Scope {
    public:
        explicit Scope(const Gui::Wnd* owner);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const Gui::Wnd* owner_;
    };
};
