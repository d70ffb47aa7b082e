/*
 * The launch box: a frameless top-level window holding a search line, a result list, a horizontal
 * size grip, a status line and a separate satellite window for the selected item's image.
 * Construction reads the settings, makes the Qt widget, then the children, and ends in applyTheme,
 * which reads the settings again, lays out and places the box. Placement works in two steps:
 * placeOnMonitor takes a rectangle from placementRect and lets fitRows grow it by the rows that
 * fit, and a size change then has layout put each child into its band. Showing and hiding tell the
 * plugins through the host, and a single-shot timer hides the box after it loses the focus.
 * movingOrSizing_ and dragEnding_ are shared by the mouse, move and sizing handlers to tell a move
 * by the user from one made by the program, so that only the former is recorded as geometry.
 */
#include "windows/WndRun.h"

#include "app/ConfigValues.h"
#include "catalog/AppIdentity.h"
#include "gui/CtrlEditPadded.h"
#include "gui/CtrlList.h"
#include "gui/CtrlSizeGrip.h"
#include "gui/Font.h"
#include "gui/QtText.h"
#include "gui/VirtualKey.h"
#include "gui/WndClass.h"
#include "gui/WndMessage.h"
#include "packages/PluginMsg.h"
#include "windows/LaunchBoxHost.h"
#include "windows/ModalBox.h"
#include "windows/WndSatellite.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <stdexcept>
#include <utility>

using namespace Gui;

namespace {

// The theme keeps each colour as one 32-bit value with alpha, indexed by the colour's id.
QColor colour(const Theme& theme, uint32_t id) {
    return QColor::fromRgba(theme.colours[id]);
}

// Every launch box is frameless; Qt::Tool is added only when the box must stay off the taskbar.
Qt::WindowFlags windowFlags(bool onTaskbar) {
    return Qt::Window | Qt::FramelessWindowHint | (onTaskbar ? Qt::WindowFlags() : Qt::Tool);
}

} // namespace

// The list's rows live in its viewport, which is no window of its own.
class WndRun::ListWatch : public QObject {
public:
    // Owned by the window through listWatch_ and installed on the list's viewport by
    // watchListViewport.
    explicit ListWatch(WndRun& owner) : owner_(owner) {}
    // Turns the viewport's Qt events into the window messages the list and its owner handle;
    // returning true keeps the event from the Qt view.
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // The vertical delta goes through intptr_t first, so a downward turn (a negative delta
            // such as -120) keeps its sign in the unsigned wParam.
            owner_.list_->sendMessage(MouseWheel,
                                      static_cast<uintptr_t>(intptr_t(wheel->angleDelta().y())),
                                      packPoint(wheel->position().toPoint()));
            // The view never scrolls by itself; it scrolls only through the list's handling of
            // MouseWheel.
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            return forward(static_cast<QMouseEvent*>(event));
        default:
            // Keys, paint and every other event go to the view unchanged.
            return false;
        }
    }

private:
    // Unless a click executes, a press of either button on a row arms a drag
    // of its item; moving the pointer far enough with that button held starts
    // it.
    bool forward(QMouseEvent* event) {
        const QPoint at = event->position().toPoint();
        const Qt::MouseButton button = event->button();
        // Only the left and right buttons can arm a drag; the middle button never does.
        const bool dragButton = button == Qt::LeftButton || button == Qt::RightButton;
        uint32_t message = MouseMove;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // In single-click mode the press executes its row, so nothing is armed.
            if (dragButton && !owner_.singleClick_) {
                armedButton_ = button;
                pressedAt_ = at;
            }
            // Every button but the right one is reported as a left press, the middle button
            // included.
            message = button == Qt::RightButton ? RButtonDown : LButtonDown;
            break;
        case QEvent::MouseButtonDblClick:
            // A double click is reported as a left one, whichever button made it.
            message = LButtonDblClk;
            break;
        case QEvent::MouseButtonRelease:
            // Only the release of the armed button disarms; releasing the other button leaves the
            // drag armed.
            if (button == armedButton_)
                armedButton_ = Qt::NoButton;
            // Left and middle releases are not forwarded and go to the view as they are; only the
            // right release becomes a message.
            if (button != Qt::RightButton)
                return false;
            message = RButtonUp;
            break;
        default:
            // Here the event is a move. The drag starts when the armed button is still held and
            // the pointer went startDragDistance or more in Manhattan length: with a distance of
            // 10 and a press at (5,5), a move to (12,8) gives 7 + 3 = 10 and starts it.
            if (armedButton_ != Qt::NoButton && (event->buttons() & armedButton_) &&
                (at - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
                // Disarmed first, so one press starts at most one drag, and the row dragged is the
                // one under the press, not under the pointer now.
                armedButton_ = Qt::NoButton;
                return owner_.dragRow(pressedAt_);
            }
            break;
        }
        // The owner's answer decides whether the view gets the event as well.
        const uintptr_t flags = modifierFlags(event->modifiers());
        return owner_.onListMouse(message, flags, packPoint(at));
    }

    WndRun& owner_;
    QPoint pressedAt_;
    Qt::MouseButton armedButton_ = Qt::NoButton;
};

// The rows' mouse events reach the viewport, not the QListView itself, so the filter goes there.
void WndRun::watchListViewport() {
    listWatch_ = std::make_unique<ListWatch>(*this);
    static_cast<QListView*>(list_->hwnd())->viewport()->installEventFilter(listWatch_.get());
}

// The order counts: readSettings comes before the window exists, and show_on_taskbar is read only
// here, since readSettings leaves it to applyTaskbarStyle.
WndRun::WndRun(Instance instance, std::shared_ptr<Theme> theme, LaunchBoxHost& host,
               ItemIcons& icons)
    : WndThemed(instance, std::move(theme)), host_(host), icons_(icons),
      results_(std::make_shared<CatalogResults>()) {
    readSettings();
    if (auto config = host_.config())
        showOnTaskbar_ = config->showOnTaskbar;
    // The separator is the Small font's separatorChar with a space on each side; a separatorChar
    // of '|' gives " | ".
    separator_ = L" ";
    separator_ += wchar_t(this->theme()->fonts[Theme::Small].separatorChar);
    separator_ += L" ";
    // No Qt parent: an owner that is never shown would keep the box unmapped.
    auto* widget = new QWidget(nullptr, windowFlags(showOnTaskbar_));
    createWindowClass(instance, L"quorvalent_wndcls_run")->createWindow(*this, widget);
    // exists() is false when the window class could not attach the widget; the message is passed
    // on as UTF-8.
    if (!exists()) {
        wstr text;
        throw std::runtime_error(
            wstr::toUtf8(wstr::format(text, L"Failed to create the LaunchBox (error {})", 87)));
    }
    widget->setWindowTitle(toQString(AppIdentity::get().title));
    // The size holds only until createChildren ends in applyTheme, which lays out and places the
    // box.
    widget->setGeometry(0, 0, 100, 100);
    createChildren();
}

// The timer goes first, because its timeout lambda calls back into this object; all the children
// are released before the window itself closes.
WndRun::~WndRun() {
    focusTimer_.reset();
    satellite_.reset();
    grip_.reset();
    list_.reset();
    edit_.reset();
    close(0);
}

// The settings each reload takes again. show_on_taskbar is not among them:
// applyTaskbarStyle compares it with the window's type to change that.
void WndRun::readSettings() {
    // Without a configuration every value stays as it was.
    auto config = host_.config();
    if (!config)
        return;
    autoWidth_ = config->autoWidth;
    // At least one result: a setting of 0 or -5 gives 1.
    maxResults_ = static_cast<std::size_t>(std::max(config->maxResults, 1));
    singleClick_ = config->singleClick;
}

// The order counts: the item height comes before the list, the satellite before the top row's
// layout asks for its box, and applyTheme comes last because it uses every child.
void WndRun::createChildren() {
    const Theme& t = *theme();
    if (t.opacity < 255)
        setTransparency(ConstantAlpha, t.opacity);
    itemHeight_ = computeItemHeight();
    satellite_ = std::make_unique<WndSatellite>(instance(), theme(), *this, host_.mainMenus());
    titleFontSlot_ = Theme::Large;
    edit_ = std::make_unique<CtrlEditPadded>(*this, this, 0, textboxPaddingX(), textboxPaddingX());
    connectSearchBox();
    list_ = std::make_unique<CtrlList>(*this, this, CtrlList::ListNotify);
    auto* view = static_cast<QListView*>(list_->hwnd());
    view->setFrameShape(QFrame::NoFrame);
    // The search line keeps the keyboard focus; mouse tracking gives the viewport moves with no
    // button held, which ListWatch forwards.
    view->setFocusPolicy(Qt::NoFocus);
    view->setMouseTracking(true);
    watchListViewport();
    status_ = AppIdentity::get().title + L" " + AppIdentity::get().version;
    grip_ = std::make_unique<CtrlSizeGrip>(*this, CtrlSizeGrip::GripHorizontal,
                                           colour(t, Theme::Faded), colour(t, Theme::Background));
    focusTimer_ = std::make_unique<QTimer>();
    focusTimer_->setSingleShot(true);
    QObject::connect(focusTimer_.get(), &QTimer::timeout, [this] { onFocusTimer(); });
    applyTheme();
}

void WndRun::connectSearchBox() {
    auto* line = static_cast<QLineEdit*>(edit_->hwnd());
    line->setFrame(false);
    line->setAcceptDrops(true);
    // textChanged fires on programmatic changes too, so setText in showPasted and showRetained
    // starts a search just as typing does; line as the context object ends the connection along
    // with the widget.
    QObject::connect(line, &QLineEdit::textChanged, line, [this] { onSearchTextChanged(nullptr); });
    installPasteMenu();
}

// Called on construction and after each configuration reload; it sets the colours and fonts again,
// reads the settings again and places the box anew.
void WndRun::applyTheme() {
    const Theme& t = *theme();
    if (!(t.layout & Theme::StatusBar))
        status_.clear();
    QPalette palette = edit_->hwnd()->palette();
    palette.setColor(QPalette::Base, colour(t, Theme::TextboxBack));
    palette.setColor(QPalette::Text, colour(t, Theme::Foreground));
    edit_->hwnd()->setPalette(palette);
    edit_->setPadding(textboxPaddingX(), textboxPaddingX());
    auto config = host_.config();
    edit_->setWordDelimiters(config ? config->wordSeparators : wstr());
    // The same palette goes on to the list, so the rows take the Foreground text colour with
    // ListItemBack behind them.
    palette.setColor(QPalette::Base, colour(t, Theme::ListItemBack));
    list_->hwnd()->setPalette(palette);
    static_cast<QListView*>(list_->hwnd())
        ->setVerticalScrollBarPolicy((t.layout & Theme::ListScrollbar) ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
    grip_->setColours(colour(t, Theme::Faded), colour(t, Theme::Background));
    // The settings come before the cursor choice, which depends on singleClick_.
    readSettings();
    // A click on a row executes it in single-click mode: the rows show a hand.
    QWidget* rows = static_cast<QListView*>(list_->hwnd())->viewport();
    if (singleClick_)
        rows->setCursor(Qt::PointingHandCursor);
    else
        rows->unsetCursor();
    itemHeight_ = computeItemHeight();
    applySatelliteTheme();
    // A fully opaque theme turns the window's transparency off.
    if (t.opacity < 255)
        setTransparency(ConstantAlpha, t.opacity);
    else
        setTransparency(0, 255);
    updateStatus();
    rebuildFonts();
    // Without force, the window flags change only when show_on_taskbar differs from the window's
    // current type.
    applyTaskbarStyle(false);
    // The box's height follows the bands laid out with the theme's margins
    // and fonts: those first, then the place, then the bands at that size.
    layout(0, 0);
    placeOnMonitor(true);
    layout(0, 0);
    syncSatellite();
    invalidate(nullptr, true);
}

// Stay-on-top is synced only while visible; showMode syncs it on each showing.
void WndRun::applyTaskbarStyle(bool force) {
    auto config = host_.config();
    QWidget* widget = hwnd();
    if (!config || !widget)
        return;
    const bool visible = widget->isVisible();
    if (visible && widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != config->alwaysOnTop)
        setTopmost(config->alwaysOnTop);
    if (!force && config->showOnTaskbar == showOnTaskbar_)
        return;
    showOnTaskbar_ = config->showOnTaskbar;
    // Changing the flags drops the current stay-on-top hint unless it is carried over explicitly.
    const bool onTop = widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    widget->setWindowFlags(windowFlags(showOnTaskbar_) |
                           (onTop ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
    // In Qt, setWindowFlags hides the widget, so a visible box is shown again, without taking the
    // focus from whatever has it.
    if (visible) {
        widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
        widget->show();
        widget->setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

// ShowNever wins over every mode; otherwise the satellite is shown in every mode with ShowAlways,
// and only in chained and actions modes without it.
bool WndRun::satelliteShownForMode() const {
    const uint32_t show = theme()->satelliteShow;
    if (show == Theme::ShowNever)
        return false;
    return show == Theme::ShowAlways || mode_ == ModeChained || mode_ == ModeActions;
}

bool WndRun::satelliteBoxed() const {
    return theme()->satellitePos == Theme::TopLeft || expanded_;
}

// A boxed image takes the fixed box size; a free one takes the theme's size.
int WndRun::satelliteImageSize() const {
    return satelliteBoxed() ? satelliteBoxSize : static_cast<int>(theme()->satelliteSize);
}

// The satellite sits in the box kept at the top left, as large as the box
// at most, or centred above at the theme's size.
void WndRun::applySatelliteTheme() {
    if (satelliteBoxed())
        satellite_->setPlacement(WndSatellite::PlaceTopLeft | WndSatellite::PlaceFromClientArea,
                                 {controlMarginX(), controlMarginY()});
    else
        satellite_->setPlacement(WndSatellite::PlaceCentreAbove, {0, 0});
    const int size = satelliteImageSize();
    satellite_->setMaxImageSize(QSize(size, size));
    satellite_->applyTheme();
    // The icon at the new size, not the old one scaled.
    updateIcons();
}

// The width reserved for the satellite left of the top row: 0 unless it is both shown and boxed,
// else the box size through scaleX.
int WndRun::satelliteBox() {
    if (!satelliteShownForMode() || !satelliteBoxed())
        return 0;
    return scaleX(satelliteBoxSize);
}

void WndRun::syncSatellite() {
    showSatellite(isVisible() && satelliteShownForMode());
}

// An unchanged value returns before any relayout; boxing depends on expanded_, so the placement is
// applied again before the layout.
void WndRun::setExpanded(bool expanded) {
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    applySatelliteTheme();
    layout(0, 0);
}

void WndRun::showSatellite(bool visible) {
    if (!satellite_)
        return;
    // The remembered item and image key are reset, with -1 as the key, so nothing from the last
    // showing is taken as current.
    if (!visible) {
        satellite_->showImage(nullptr);
        satelliteItem_.reset();
        satelliteImageKey_ = -1;
        satellite_->show(false);
        return;
    }
    // The placement comes before showing, and followParent then puts the satellite against the box
    // where it stands now.
    applySatelliteTheme();
    satellite_->show(true);
    satellite_->followParent();
    updateIcons();
}

// --- Placement ---------------------------------------------------------------------

int WndRun::baseHeight() {
    // The box's height without rows: the top row's bottom (its y already holds the top margin)
    // plus a margin, plus a Small line and a margin when there is a status bar. With a margin of
    // 4, an edit at y 4 that is 30 high and a Small height of 14, that is 38, or 56 with the
    // status bar.
    const int my = controlMarginY();
    int height =
        my + std::max(titleRect_.y() + titleRect_.height(), editRect_.y() + editRect_.height());
    if (theme()->layout & Theme::StatusBar)
        height += my + createThemeFont(Theme::Small)->height();
    return height;
}

// The work area of the monitor that holds the rectangle's centre, else of
// the primary monitor.
Sys::Rect WndRun::workAreaOf(const Sys::Rect& rect) {
    // Bounds are half-open. A rectangle (100,100)-(500,300) has its centre at (300,200).
    const int32_t cx = rect.left + (rect.right - rect.left) / 2;
    const int32_t cy = rect.top + (rect.bottom - rect.top) / 2;
    std::optional<Sys::Rect> primary;
    for (const auto& monitor : Sys::enumMonitors()) {
        const Sys::Rect& m = monitor->monitor;
        if (cx >= m.left && cx < m.right && cy >= m.top && cy < m.bottom)
            return monitor->work;
        // The first monitor is taken until one flagged primary appears; with no monitor at all an
        // 800 by 600 area at the origin is used.
        if (monitor->primary || !primary)
            primary = monitor->work;
    }
    return primary.value_or(Sys::Rect{0, 0, 800, 600});
}

Sys::Rect WndRun::placementRect(bool reposition, int minWidth, int base, bool& record) {
    auto config = host_.config();
    const Sys::Rect current = toSysRect(hwnd()->geometry());
    // An expanded box spans the whole width of its work area at the top, base pixels high.
    if (expanded_) {
        const Sys::Rect work = workAreaOf(current);
        return {work.left, work.top, work.right, work.top + base};
    }
    // Without repositioning the box keeps its place and width, at least minWidth; the height falls
    // back to base except while the user moves or sizes it.
    if (!reposition) {
        const int width = std::max(current.right - current.left, minWidth);
        const int height = movingOrSizing_ ? current.bottom - current.top : base;
        Sys::Rect rect{current.left, current.top, current.left + width, current.top + height};
        fitRectToMonitor(rect);
        return rect;
    }
    const GeometrySetting geometry = config ? config->geometry : GeometrySetting{};
    // Persistent geometry reuses the stored rectangle, grown to the minimum width and the base
    // height.
    if (geometry.mode == GeometrySetting::Persistent) {
        if (auto stored = host_.storedGeometry()) {
            Sys::Rect rect = *stored;
            rect.right = rect.left + std::max(rect.right - rect.left, minWidth);
            rect.bottom = rect.top + std::max(rect.bottom - rect.top, base);
            fitRectToMonitor(rect);
            return rect;
        }
    }
    // The pointer is read once: a box at the mouse goes where its work area
    // was found.
    const GeometryWorkArea placed = geometryWorkArea(geometry);
    const Sys::Rect work = placed.area;
    const std::optional<ScreenPoint> cursor = placed.cursor;
    const int workWidth = work.right - work.left;
    // With a 1920 wide work area and autoWidth_ at 40, the width is 768, unless minWidth is
    // larger.
    const int width = std::max(autoWidth_ * workWidth / 100, minWidth);
    Sys::Rect rect;
    if (geometry.mode == GeometrySetting::MousePos && cursor) {
        rect.left = cursor->x - width / 2;
        rect.top = cursor->y - base / 2;
        rect.right = rect.left + width;
        rect.bottom = rect.top + base;
        // Centred on the pointer, then pushed back inside the work area.
        clampRect(rect, work);
        return rect;
    }
    // Otherwise centred across, a quarter of the way down: in a 1920 by 1080 area at the origin, a
    // 768 wide box goes to left 576, top 270.
    rect.left = work.left + (workWidth - width) / 2;
    rect.top = work.top + (work.bottom - work.top) / 4;
    rect.right = rect.left + width;
    rect.bottom = rect.top + base;
    (void)record;
    return rect;
}

// Grows the rectangle by the rows that fit between it and the bottom of the
// work area. When not even one row fits, the box moves up so that one does;
// a box placed at the mouse moves up (not past the work area's top) so that
// all the rows it may show fit, as it is kept inside the work area.
void WndRun::fitRows(Sys::Rect& rect, int base, const Sys::Rect& work, bool& record) {
    // With no rows, or no row height yet, the rectangle keeps its height.
    const std::size_t rows = mode_ == ModeActions ? actions_.size() : results_->size();
    if (rows == 0 || itemHeight_ <= 0)
        return;
    auto config = host_.config();
    // Without a configuration at most 10 rows are shown; an expanded box, or a setting below 1,
    // has no cap.
    const int maxHeight = config ? config->maxHeight : 10;
    const bool capped = !expanded_ && maxHeight >= 1;
    const int margin = controlMarginY();
    // The whole rows that fit between the band of base plus a margin and the work area's bottom.
    const auto fitting = [&] { return (work.bottom - (rect.top + base + margin)) / itemHeight_; };
    int wanted = 1;
    // At the mouse, the box wants room for all its rows up to the cap, not just one.
    if (config && config->geometry.mode == GeometrySetting::MousePos)
        wanted = static_cast<int>(std::min<std::size_t>(rows, capped ? maxHeight : rows));
    if (fitting() < wanted && !movingOrSizing_) {
        const int height = rect.bottom - rect.top;
        // Moved up just far enough, but never above the work area's top; with persistent geometry
        // the new place is recorded.
        rect.top = std::max(work.bottom - (base + margin + 1 + wanted * itemHeight_), work.top);
        rect.bottom = rect.top + height;
        record = config && config->geometry.mode == GeometrySetting::Persistent;
    }
    // At least one row even when none fits. With the work area's bottom at 1040, a top at 900,
    // base 60, margin 4 and 20 pixel rows, (1040 - 964) / 20 = 3 rows fit; 8 results show 3, and
    // the bottom becomes 900 + 60 + 4 + 1 + 60 = 1025.
    int available = std::max(fitting(), 1);
    if (capped)
        available = std::min(available, maxHeight);
    const int shown = static_cast<int>(std::min<std::size_t>(available, rows));
    rect.bottom = rect.top + base + margin + 1 + shown * itemHeight_;
}

// Nothing happens before the window exists.
void WndRun::placeOnMonitor(bool reposition) {
    if (!exists())
        return;
    bool record = false;
    const int base = baseHeight();
    Sys::Rect rect = placementRect(reposition, minWidth(), base, record);
    // Before the first layout the rectangles are empty and baseHeight would be wrong, so the bands
    // are laid out at the new width first and the bottom is taken again.
    if (editRect_.width() <= 0) {
        layout(rect.right - rect.left, 100);
        rect.bottom = rect.top + baseHeight();
    }
    // The work area is taken from the final rectangle, which may stand on another monitor than the
    // one it came from.
    fitRows(rect, baseHeight(), workAreaOf(rect), record);
    // From here on the window is where the program put it.
    dragEnding_ = false;
    hwnd()->setGeometry(toQRect(rect));
    if (record)
        host_.captureGeometry(rect);
}

// setExpanded lays out at the old size; the box then takes its new place, and the bands are laid
// out at that size.
void WndRun::toggleExpanded() {
    setExpanded(!expanded_);
    placeOnMonitor(true);
    layout(0, 0);
}

// --- Layout ------------------------------------------------------------------------------

void WndRun::layoutTopRow(int width, int& top) {
    const int mx = controlMarginX();
    const int my = controlMarginY();
    const int box = satelliteBox();
    // The top row starts after the satellite box and a margin when there is one.
    const int left = box > 0 ? mx + box + mx : mx;
    const int room = std::max(width - mx - left, 0);
    uint32_t slot = Theme::Large;
    int titleWidth = 0;
    // In actions and history modes the title takes the whole row; the search line is hidden there.
    if (!title_.empty() && (mode_ == ModeActions || mode_ == ModeHistory)) {
        titleWidth = room;
    } else if (!title_.empty()) {
        // Otherwise the title gets two fifths of the row at most: with a room of 500 the limit is
        // 200, and a Large title 260 wide falls back to Normal; at 180 it keeps that width, at 230
        // it is cut to 200 and elided when painted.
        const int limit = room * 2 / 5;
        titleWidth = createThemeFont(slot)->textWidth(title_, 0);
        if (titleWidth > limit) {
            slot = Theme::Normal;
            titleWidth = createThemeFont(slot)->textWidth(title_, 0);
        }
        titleWidth = std::min(titleWidth, limit);
    }
    const bool slotChanged = slot != titleFontSlot_;
    titleFontSlot_ = slot;
    // The search line always uses the title's font slot; it is set only when the slot or the font
    // differs.
    if (slotChanged || edit_->getFont() != *createThemeFont(slot)->handle())
        edit_->setFont(*createThemeFont(slot)->handle(), false);
    const int editHeight = createThemeFont(slot)->height() + textboxPaddingHeight();
    const int titleHeight = title_.empty() ? 0 : createThemeFont(slot)->height();
    // The row is as high as its highest part: the title, the padded search line or the scaled
    // satellite box.
    top = std::max({titleHeight, editHeight, box > 0 ? scaleY(satelliteBoxSize) : 0});
    titleRect_ = QRect(left, my, titleWidth, top);
    const int editLeft = titleWidth > 0 ? left + titleWidth + mx : left;
    editRect_ = QRect(editLeft, my, std::max(width - mx - editLeft, 0), top);
    const bool searchable = mode_ == ModeSearch || mode_ == ModeChained;
    const bool wasHidden = edit_->hwnd()->isHidden();
    // The search line is centred vertically in the row.
    edit_->hwnd()->setGeometry(editLeft, my + (top - editHeight) / 2, editRect_.width(),
                               editHeight);
    edit_->hwnd()->setVisible(searchable);
    // A search line that has just come back takes the focus while the box is visible.
    if (searchable && wasHidden && isVisible())
        edit_->setFocus();
}

void WndRun::layoutList(int width, int height, int top) {
    const int mx = controlMarginX();
    const int my = controlMarginY();
    const int listTop = my + top + my;
    // The list ends a margin above the status line, or a margin above the bottom when there is
    // none.
    const int listBottom = statusRect_.height() > 0 ? statusRect_.top() - my : height - my;
    listRect_ = QRect(mx, listTop, std::max(width - 2 * mx, 0), listBottom - listTop);
    QWidget* view = list_->hwnd();
    // Without room for a row the list is hidden and the rest is skipped.
    if (listRect_.height() <= 0) {
        view->hide();
        return;
    }
    // Updates are off while the list moves and shows, so it paints once at its new place.
    view->setUpdatesEnabled(false);
    view->setGeometry(listRect_);
    view->show();
    view->setUpdatesEnabled(true);
    const int selected = list_->currentIndex();
    if (selected >= 0 && itemHeight_ > 0) {
        const int visibleRows = std::max(listRect_.height() / itemHeight_, 1);
        const int topRow = list_->topIndex();
        // A selection out of sight is brought into view: with 5 visible rows, top row 0 and
        // selection 7, row 7 becomes the top; a selection within the first 5 scrolls back to the
        // top.
        if (selected < topRow || selected >= topRow + visibleRows)
            list_->setTopIndex(selected < visibleRows ? 0 : selected);
    }
}

void WndRun::layout(int clientWidth, int clientHeight) {
    if (!exists() || !edit_)
        return;
    // 0 by 0 means the window's current size.
    if (clientWidth == 0 && clientHeight == 0) {
        clientWidth = hwnd()->width();
        clientHeight = hwnd()->height();
    }
    const uint32_t slotBefore = titleFontSlot_;
    int top = 0;
    layoutTopRow(clientWidth, top);
    const int mx = controlMarginX();
    const int my = controlMarginY();
    statusRect_ = QRect();
    if (theme()->layout & Theme::StatusBar) {
        const int smallHeight = createThemeFont(Theme::Small)->height();
        // The status line ends where the search line ends.
        statusRect_ = QRect(mx, clientHeight - my - smallHeight,
                            editRect_.x() + editRect_.width() - mx, smallHeight);
    }
    const int gripLeft = editRect_.x() + editRect_.width();
    // The grip takes the strip from the search line's right edge to the window's right edge, full
    // height.
    grip_->hwnd()->setGeometry(gripLeft, 0, std::max(clientWidth - gripLeft, 0), clientHeight);
    layoutList(clientWidth, clientHeight, top);
    if (satellite_ && satellite_->isVisible())
        satellite_->followParent();
    // A new font slot changes the row's height, so the box is placed again where it stands.
    if (slotBefore != titleFontSlot_)
        placeOnMonitor(false);
}

// --- Showing and hiding ---------------------------------------------------------------------

void WndRun::show(bool visible) {
    showMode(visible, ShowSearch);
}

// Hiding takes every mode through hideWindow; showing places the box anew each time.
void WndRun::showMode(bool visible, uint32_t showMode) {
    if (!exists())
        return;
    if (!visible) {
        hideWindow();
        return;
    }
    // Taken before anything changes: a box already shown and recently active is not announced to
    // the plugins again.
    const bool wasShown = isVisible() && isRecentlyActive();
    if (host_.hasPackageManager() && !wasShown) {
        // A deactivation still pending is cancelled before the activation goes out.
        host_.cancelMessages(PluginMsg::kindDeactivated);
        host_.broadcastMessage(PluginMsg::kindActivated, PluginMsg::Data::none());
    }
    movingOrSizing_ = false;
    placeOnMonitor(true);
    layout(0, 0);
    WndThemed::show(true);
    auto config = host_.config();
    if (config && hwnd()->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != config->alwaysOnTop)
        setTopmost(config->alwaysOnTop);
    edit_->setFocus();
    // What the box shows then depends on the way it was called: the history list, the clipboard
    // text or the last search.
    showSatellite(satelliteShownForMode());
    if (showMode == ShowHistory)
        refreshList(ModeHistory, false);
    else if (showMode == ShowPaste)
        showPasted(wasShown);
    else
        showRetained();
}

void WndRun::showPasted(bool wasShown) {
    // Spaces are normalised and the text is cut to maxPasteLength characters.
    wstr text = normalizeSpaces(host_.clipboardText());
    if (text.size() > maxPasteLength)
        text.resize(maxPasteLength);
    CatalogItemPtr selected = selectedItem();
    // A second paste-showing of the same text, with a selection that is not an error item,
    // executes that selection instead of searching again.
    if (wasShown && mode_ == ModeSearch && !text.empty() && edit_->getText() == text && selected &&
        selected->category() != CatalogItem::error) {
        executeSelection(0);
        return;
    }
    lastText_.clear();
    lastItem_.reset();
    // setText starts the search through textChanged; selecting all lets typing replace the pasted
    // text.
    edit_->setText(text);
    edit_->selectAll();
}

void WndRun::showRetained() {
    auto config = host_.config();
    const int32_t retain = config ? config->retainLastSearch : RetainNo;
    // Any other setting leaves the search line as it is.
    if (retain != RetainSelected && retain != RetainUnselected)
        return;
    wstr text;
    // The swap leaves lastText_ empty.
    text.swap(lastText_);
    edit_->setText(text);
    // RetainSelected selects the text so typing replaces it; RetainUnselected puts the caret after
    // it.
    if (retain == RetainSelected)
        edit_->selectAll();
    else
        edit_->moveCaretToEnd();
    edit_->invalidate(nullptr, true);
}

void WndRun::hideWindow() {
    focusTimer_->stop();
    // keepGeometry acts only while the window is visible, so it has to come before hiding.
    keepGeometry();
    rememberLastSearch();
    if (host_.hasPackageManager()) {
        // Suggestions and an activation still pending are dropped before the window hides; the
        // deactivation is broadcast only once it is hidden.
        host_.cancelMessages(PluginMsg::kindSuggest);
        host_.cancelMessages(PluginMsg::kindActivated);
    }
    resetSearch();
    invalidate(nullptr, true);
    showSatellite(false);
    WndThemed::show(false);
    if (host_.hasPackageManager())
        host_.broadcastMessage(PluginMsg::kindDeactivated, PluginMsg::Data::none());
}

// Activation stops a pending hide; losing the focus starts one, after 1 ms or 500 ms by the
// setting. The answer is always false.
bool WndRun::onActivate(bool active) {
    if (active) {
        focusTimer_->stop();
        updateStatus();
        if (edit_->hwnd()->isVisible())
            edit_->setFocus();
        return false;
    }
    auto config = host_.config();
    const int32_t mode = config ? config->hideOnFocusLost : FocusLostNo;
    if (mode == FocusLostImmediate)
        focusTimer_->start(1);
    else if (mode == FocusLostDelayed)
        focusTimer_->start(500);
    return false;
}

void WndRun::onFocusTimer() {
    auto config = host_.config();
    // The conditions are checked again on the timeout, since the window or the setting may have
    // changed while the timer ran.
    if (!isVisible() || !config || config->hideOnFocusLost == FocusLostNo)
        return;
    // The window manager holds the keyboard while the user drags the box.
    if (movingOrSizing_)
        return;
    QWidget* active = QApplication::activeWindow();
    // The focus on the box or its satellite keeps the box shown.
    if (active == hwnd() || (satellite_ && active == satellite_->hwnd()))
        return;
    // A confirmation or the About box asked from here takes the focus for a
    // while; the box stays to take the answer. A question of another window,
    // left open behind the box, is no reason to stay.
    const QWidget* modal = QApplication::activeModalWidget();
    if (ModalBox::isOpenOver(this) || (modal && modal->parentWidget() == hwnd()))
        return;
    show(false);
}

// --- Moving and sizing ---------------------------------------------------------------------

// Dragging by the body: the window system moves the window once the pointer
// moved with the button held. Started on the press, a click would leave the
// window manager waiting in its move for a release it already missed.
void WndRun::moveByTheBody(QPoint cursor) {
    // Called only with bodyPressedAt_ set. A pointer still at the press point is no move yet.
    if (cursor == *bodyPressedAt_)
        return;
    // The press is consumed, so one press starts at most one move; without startSystemMove nothing
    // moves.
    bodyPressedAt_.reset();
    QWindow* window = hwnd()->windowHandle();
    if (window && window->startSystemMove()) {
        movingOrSizing_ = true;
        // A box moved by the user is no longer expanded.
        setExpanded(false);
    }
}

void WndRun::onMoved() {
    // std::exchange consumes dragEnding_, so only the first move after a drag ends is recorded.
    if (!isVisible() || !(movingOrSizing_ || std::exchange(dragEnding_, false)))
        return;
    recordGeometry(hwnd()->geometry());
}

// Persistent geometry keeps the place and width the box has when it hides,
// whoever gave them to it: the grip, the keys, the window manager. An
// expanded box fills its work area only until the next showing.
void WndRun::keepGeometry() {
    auto config = host_.config();
    // Only for persistent geometry, and never for an expanded box.
    if (!isVisible() || expanded_ || !config ||
        config->geometry.mode != GeometrySetting::Persistent)
        return;
    host_.captureGeometry(toSysRect(hwnd()->geometry()));
}

void WndRun::recordGeometry(const QRect& frame) {
    // A recorded geometry always collapses the box first.
    setExpanded(false);
    host_.captureGeometry(toSysRect(frame));
}

// --- Messages -------------------------------------------------------------------------------

void WndRun::onFontsChanged() {
    itemHeight_ = computeItemHeight();
    // Built as in the constructor, from the new Small font.
    separator_ = L" ";
    separator_ += wchar_t(theme()->fonts[Theme::Small].separatorChar);
    separator_ += L" ";
    if (edit_)
        edit_->setFont(*createThemeFont(titleFontSlot_)->handle(), false);
    if (list_)
        list_->setCount(list_->count());
}

void WndRun::onDpiChanged(const QRect&) {
    rebuildFonts();
    // The fonts' new sizes change the box's height; a box left off every
    // monitor goes back to its usual place.
    placeOnMonitor(Sys::windowMonitor(hwnd()) == 0);
    layout(0, 0);
    invalidate(nullptr, true);
}

intptr_t WndRun::wndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case Size: {
        // Each size change lays the bands out at the new client size.
        const QSize size = unpackSize(lParam);
        layout(size.width(), size.height());
        invalidate(nullptr, true);
        return 0;
    }
    case Close:
        // Closing only hides the box; the window itself stays.
        show(false);
        return 0;
    case Move:
        // Records the geometry when the window system moved the box for the user.
        onMoved();
        return 0;
    case DrawItem:
        onDrawItem(*reinterpret_cast<DrawItemInfo*>(lParam));
        return 1;
    case MeasureItem:
        // Every row has the same height, itemHeight_.
        reinterpret_cast<MeasureItemInfo*>(lParam)->height = itemHeight_;
        return 1;
    case LButtonDblClk:
        toggleExpanded();
        return 0;
    case LButtonDown:
        // A click is no drag: the move waits for the pointer to go somewhere.
        bodyPressedAt_ = hwnd()->mapToGlobal(unpackPoint(lParam));
        return 0;
    case MouseMove:
        if (bodyPressedAt_ && (wParam & ButtonLeft))
            moveByTheBody(hwnd()->mapToGlobal(unpackPoint(lParam)));
        return WndThemed::wndProc(message, wParam, lParam);
    case LButtonUp:
        bodyPressedAt_.reset();
        // The window system hands the button's release back when the move
        // by the body ends; the window's last position comes after it.
        if (std::exchange(movingOrSizing_, false))
            dragEnding_ = true;
        return WndThemed::wndProc(message, wParam, lParam);
    case RButtonDown:
        // The right button on the body opens the host's tray menu.
        host_.showTrayMenu(*this);
        return 0;
    case KeyDown:
    case KeyUp:
    case Char:
        return onKey(nullptr, message, wParam, lParam);
    case Command:
        if (list_ && reinterpret_cast<QWidget*>(lParam) == list_->hwnd() &&
            (wParam >> 16) == ListSelChange) {
            if (theme()->layout & Theme::ListDialNum)
                list_->invalidate(nullptr, false);
            // In search and history modes another selection drops the whole chain.
            if (mode_ == ModeSearch || mode_ == ModeHistory) {
                while (!chain_.empty())
                    chain_.pop();
                updateIcons();
            }
            updateStatus();
        }
        return 0;
    case EnterSizeMove:
        movingOrSizing_ = true;
        return WndThemed::wndProc(message, wParam, lParam);
    case Sizing:
        movingOrSizing_ = true;
        // Each sizing step records the new frame, which also collapses an expanded box.
        recordGeometry(*reinterpret_cast<const QRect*>(lParam));
        return WndThemed::wndProc(message, wParam, lParam);
    case CaptureChanged:
    case ExitSizeMove:
        // The move or sizing ends with the capture's loss as well as with its exit.
        movingOrSizing_ = false;
        return WndThemed::wndProc(message, wParam, lParam);
    default:
        return WndThemed::wndProc(message, wParam, lParam);
    }
}

void WndRun::paint(QPainter& painter, const QRect& rect) {
    WndThemed::paint(painter, rect);
    const Theme& t = *theme();
    // The title is painted in the search line's font slot, cut with an ellipsis at its rectangle's
    // width.
    if (!title_.empty() && rect.intersects(titleRect_)) {
        painter.setFont(*createThemeFont(titleFontSlot_)->handle());
        painter.setPen(colour(t, Theme::Title));
        const QString text =
            painter.fontMetrics().elidedText(toQString(title_), Qt::ElideRight, titleRect_.width());
        painter.drawText(titleRect_, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
    // The status text goes right-aligned in the Small font, elided at the right when too long.
    if ((t.layout & Theme::StatusBar) && !status_.empty()) {
        painter.setFont(*createThemeFont(Theme::Small)->handle());
        painter.setPen(colour(t, Theme::Status));
        const QString text = painter.fontMetrics().elidedText(toQString(status_), Qt::ElideRight,
                                                              statusRect_.width());
        painter.drawText(statusRect_, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
    }
}
