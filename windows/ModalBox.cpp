#include "windows/ModalBox.h"

#include "app/App.h"
#include "core/MessageBox.h"
#include "gui/QtSession.h"
#include "gui/QtText.h"
#include "gui/Wnd.h"

#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace {

// The owners of the boxes open now, one entry a box.
std::vector<const Gui::Wnd*>& openOwners() {
    static std::vector<const Gui::Wnd*> owners;
    return owners;
}

QMessageBox::Icon iconOf(uint32_t style) {
    switch (style & MessageBox::MB_ICONMASK) {
    case MessageBox::MB_ICONERROR:
        return QMessageBox::Critical;
    case MessageBox::MB_ICONQUESTION:
        return QMessageBox::Question;
    case MessageBox::MB_ICONWARNING:
        return QMessageBox::Warning;
    case MessageBox::MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A box over a window that is not on screen (the main window never is) goes
// to the middle of that window's screen, not beside the window's corner.
class OwnedBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        const QWidget* owner = parentWidget();
        if (!owner || owner->isVisible() || !owner->screen())
            return;
        const QRect area = owner->screen()->availableGeometry();
        const QSize frame = frameGeometry().size();
        move(area.x() + (area.width() - frame.width()) / 2,
             area.y() + (area.height() - frame.height()) / 2);
    }
};

} // namespace

ModalBox::Scope::Scope(const Gui::Wnd* owner) : owner_(owner) {
    openOwners().push_back(owner);
}

ModalBox::Scope::~Scope() {
    auto& owners = openOwners();
    owners.erase(std::find(owners.begin(), owners.end(), owner_));
}

bool ModalBox::isOpenOver(const Gui::Wnd* owner) {
    const auto& owners = openOwners();
    return std::find(owners.begin(), owners.end(), owner) != owners.end();
}

int ModalBox::show(Gui::Wnd* owner, const wstr& text, uint32_t style) {
    Scope open(owner);
    if (!Gui::QtSession::hasDisplay())
        return MessageBox::ask(text, App::appTitle(), style);
    const bool okCancel = (style & MessageBox::MB_TYPEMASK) == MessageBox::MB_OKCANCEL;
    OwnedBox box(iconOf(style), Gui::toQString(App::appTitle()), Gui::toQString(text),
                 okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                 owner ? owner->hwnd() : nullptr);
    box.setTextFormat(Qt::PlainText);
    // It blocks its owner only: the LaunchBox asked for meanwhile takes the
    // keyboard, and the box waits behind it for its answer.
    box.setWindowModality(Qt::WindowModal);
    box.setDefaultButton(QMessageBox::Ok);
    if (okCancel)
        box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? MessageBox::IDOK : MessageBox::IDCANCEL;
}
