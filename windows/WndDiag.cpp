/*
 * A window that shows the diagnostic report in a read-only multiline box. When it is shown without
 * having been active a moment before, it gathers facts from the host and the system and writes
 * DiagReport::build's text into the box. Hiding it clears the box. Keys typed in the box come to
 * onKey: F5 rebuilds the detailed report, F6 rebuilds the short one and copies it, F1 opens About,
 * Esc hides, and Ctrl+A selects all. On Size messages the box fills the client area inside a
 * scaled margin.
 */
#include "windows/WndDiag.h"

#include "app/App.h"
#include "core/SysDisplay.h"
#include "core/SysInfo.h"
#include "core/SysTime.h"
#include "gui/Font.h"
#include "gui/Theme.h"
#include "gui/VirtualKey.h"
#include "gui/WndClass.h"
#include "gui/WndMessage.h"
#include "platform/Error.h"
#include "platform/KeyboardLayout.h"

#include <QPalette>
#include <QWidget>

#include <stdexcept>

using namespace Gui;

namespace {

// Unscaled units; wndProc scales it with scaleX and scaleY.
constexpr int margin = 5;
// F5 and F6 are taken as offsets from F1, which relies on the function keys having consecutive
// codes.
constexpr uint32_t keyF5 = VkF1 + 4;
constexpr uint32_t keyF6 = VkF1 + 5;

void paintBox(Wnd& box, const Theme& theme) {
    QPalette palette = box.hwnd()->palette();
    const QColor back = QColor::fromRgb(theme.colours[Theme::Background]);
    palette.setColor(QPalette::Base, back);
    palette.setColor(QPalette::Window, back);
    palette.setColor(QPalette::Text, QColor::fromRgb(theme.colours[Theme::Foreground]));
    box.hwnd()->setPalette(palette);
}

// A name the system may fail to tell: the failure's text instead.
template <typename Query> wstr nameOrError(Query query) {
    // Any std::exception becomes its message text, which the report then shows in place of the
    // name.
    try {
        return query();
    } catch (const std::exception& e) {
        return wstr::fromUtf8(e.what());
    }
}

} // namespace

WndDiag::WndDiag(Host& host, std::shared_ptr<Theme> theme, Instance instance)
    : WndThemed(instance, std::move(theme)), host_(host) {
    createWindowClass(instance, L"quorvalent_wndcls_diagnostic")->createWindow(*this, new QWidget);
    if (!exists())
        throw std::runtime_error("Failed to create diagnostic window (error 87)");
    setText(L"Diagnostic - " + App::appTitle());
    // A placeholder size; placeDefault() sets the real one.
    hwnd()->setGeometry(0, 0, 100, 100);
    box_ = std::make_unique<CtrlEdit>(*this, this, CtrlEdit::EditMultiline);
    box_->setReadOnly(true);
    // box_ must exist before this, because applyTheme paints and sets the font of the box too.
    applyTheme();
    placeDefault();
}

WndDiag::~WndDiag() {
    // The box's widget is a child of the window's: it goes first.
    box_.reset();
}

void WndDiag::show(bool visible) {
    if (!exists())
        return;
    if (!visible) {
        WndThemed::show(false);
        // The next show rebuilds the report from fresh facts.
        box_->clear();
        return;
    }
    // A window that was active a moment ago keeps the report it already shows.
    const bool current = isRecentlyActive();
    WndThemed::show(true);
    if (!current)
        buildReport();
}

void WndDiag::applyTheme() {
    paintBox(*this, *theme());
    paintBox(*box_, *theme());
    rebuildFonts();
    onFontsChanged();
    invalidate(nullptr, true);
}

// The report is read from its header down.
void WndDiag::buildReport() {
    auto facts = gatherFacts(detailed_);
    // Without package statistics the box keeps whatever text it already has.
    if (!facts)
        return;
    box_->setText(DiagReport::build(*facts, detailed_));
    box_->moveCaretToStart();
}

std::optional<DiagReport::Facts> WndDiag::gatherFacts(bool detailed) {
    DiagReport::Facts facts;
    // statsSeconds times only the package and catalog statistics; for example, 25000 counts at a
    // frequency of 1000000 gives 0.025 s.
    const int64_t start = Sys::perfCounter();
    std::optional<PackageManager::FullStats> packages = host_.packageStats();
    if (!packages)
        return std::nullopt;
    facts.packages = std::move(*packages);
    facts.catalog = host_.catalogStats();
    facts.statsSeconds = double(Sys::perfCounter() - start) / double(Sys::perfFrequency);
    facts.productName = App::appTitle();
    facts.versionString = App::appVersionString();
    facts.portable = host_.portable();
    // true asks for UTC, which the short report uses.
    facts.timestamp = Sys::isoTimestamp(!detailed);
    facts.uptimeSeconds = Sys::processUptimeMs() / 1000.0;
    facts.system = Sys::windowsVersionString();
    // Clears the last error so a stale one is not reported. If the name is empty and the error is
    // still zero, 2 is stored so keyboardError is never 0 while keyboardLayout is empty.
    Platform::setLastError(0);
    const std::string layout = Platform::keyboardLayoutName();
    if (!layout.empty())
        facts.keyboardLayout = wstr::fromUtf8(layout.c_str());
    else if (!(facts.keyboardError = Platform::lastError()))
        facts.keyboardError = 2;
    facts.monitors = host_.monitorLines();
    const Gui::UserIconTheme::Choice theme = host_.iconTheme();
    facts.iconTheme = wstr::fromUtf8(theme.name.c_str());
    facts.iconThemeSource = wstr::fromUtf8(theme.source.c_str());
    const DataFs::Folders folders = host_.folders();
    facts.officialPackages = folders.defaultPackages;
    // The short report leaves the machine, the user and the folders empty.
    if (detailed) {
        facts.machineName = nameOrError([] { return Sys::computerName(); });
        facts.userName = nameOrError([] { return Sys::userName(); });
        facts.profileDir = folders.profile;
        facts.localDir = folders.local;
    }
    return facts;
}

intptr_t WndDiag::wndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == Size && box_) {
        // The box fills the client area minus the margin on each side, clamped at zero. For
        // example, with a client of 400×300 and a scaled margin of 5, the box sits at (5,5) and is
        // 390×290.
        const QSize client = unpackSize(lParam);
        const int mx = scaleX(margin);
        const int my = scaleY(margin);
        box_->hwnd()->setGeometry(mx, my, std::max(client.width() - 2 * mx, 0),
                                  std::max(client.height() - 2 * my, 0));
        return messageResult(0);
    }
    return WndThemed::wndProc(message, wParam, lParam);
}

void WndDiag::onFontsChanged() {
    const std::shared_ptr<Font> font = createThemeFont(Theme::Mono);
    // Without a monospaced font, the box keeps its current font.
    if (font && font->handle())
        box_->setFont(*font->handle(), true);
}

bool WndDiag::onActivate(bool active) {
    // Moving the focus to the box on activation sends the keys through onChildMessage.
    if (active)
        box_->setFocus();
    return WndThemed::onActivate(active);
}

intptr_t WndDiag::onChildMessage(Wnd& child, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Keys that onKey handles never reach the box; all other messages go to the child's own
    // procedure.
    if ((message == KeyDown || message == Char) && onKey(message, wParam))
        return 0;
    return child.wndProc(message, wParam, lParam);
}

bool WndDiag::onKey(uint32_t message, uintptr_t wParam) {
    if (message == Char) {
        switch (wParam) {
        // Character 1 is Ctrl+A. Tab (9) and Enter (13) are swallowed so the box does nothing with
        // them.
        case 1:
            box_->selectAll();
            return true;
        case 9:
        case 13:
            return true;
        case VkEscape:
            show(false);
            return true;
        default:
            return false;
        }
    }
    switch (wParam) {
    case VkF1:
        host_.showAbout(*this);
        return true;
    case keyF5:
        // detailed_ stays as set, so later shows build the same kind of report.
        detailed_ = true;
        buildReport();
        return true;
    case keyF6:
        detailed_ = false;
        buildReport();
        // The clipboard gets the short report, and detailed_ stays false afterwards.
        host_.setClipboardText(box_->getText());
        return true;
    default:
        return false;
    }
}

// Two thirds of the primary monitor's work area, centred, at least the
// minimum size.
void WndDiag::placeDefault() {
    // 800×600 is the fallback when no monitor is primary; if several claim to be primary, the last
    // one wins.
    Sys::Rect area{0, 0, 800, 600};
    for (const auto& monitor : Sys::enumMonitors())
        if (monitor->primary)
            area = monitor->work;
    const int areaWidth = area.right - area.left;
    const int areaHeight = area.bottom - area.top;
    // For example, a 1920×1080 work area at (0,0) gives a 1280×720 window at (320,180), unless the
    // minimum size is larger.
    const int width = std::max(areaWidth * 2 / 3, minWidth());
    const int height = std::max(areaHeight * 2 / 3, minHeight());
    hwnd()->move(area.left + (areaWidth - width) / 2, area.top + (areaHeight - height) / 2);
    hwnd()->resize(width, height);
}
