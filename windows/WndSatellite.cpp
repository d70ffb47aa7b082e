/*
 * Keeps a small frameless tool window beside a parent window, showing one image scaled to a size
 * limit and with its alpha repaired. An image enters through showImage and is fitted in fitSource.
 * resizeToImage then sizes the window, adding the theme margin when framed, and mapWhenWanted maps
 * it only while both wanted_ and shown_ are set. followParent recomputes the position from
 * placement_ and offset_; it runs on the parent's move and resize events through ParentWatch,
 * after resizes and during drags that move the parent itself. wndProc hands activation, keys,
 * double clicks and menus back to the parent, so the two behave as one window.
 */
#include "windows/WndSatellite.h"

#include "core/SysDisplay.h"
#include "gui/Monitors.h"
#include "gui/Theme.h"
#include "gui/WndClass.h"
#include "gui/WndMessage.h"
#include "windows/MainMenus.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

using namespace Gui;

// Keeps the satellite beside the parent whenever the parent moves or changes
// size, whoever moved it.
class WndSatellite::ParentWatch : public QObject {
public:
    explicit ParentWatch(WndSatellite& owner) : owner_(owner) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
            owner_.followParent();
        // Returning the base result lets the parent still handle its own move or resize; the
        // filter only watches.
        return QObject::eventFilter(watched, event);
    }

private:
    WndSatellite& owner_;
};

WndSatellite::WndSatellite(Instance instance, std::shared_ptr<Theme> theme, Wnd& parent,
                           MainMenus* menus)
    : WndThemed(instance, std::move(theme)), parent_(parent), menus_(menus) {
    // Checked first because the widget below is created with the parent's widget as its owner.
    if (!parent.exists())
        throw std::runtime_error("Failed to create the satellite window (error 1400)");
    // A tool window of the LaunchBox: it stays above it, never takes the
    // focus and goes away with it.
    auto* widget = new QWidget(parent.hwnd(),
                               Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    // Together with WindowDoesNotAcceptFocus, showing the window leaves the focus with the parent.
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    createWindowClass(instance, L"quorvalent_wndcls_satellite")->createWindow(*this, widget);
    setTransparency(PerPixelAlpha, 255);
    // Created only after the window exists, because the filter calls followParent; watch_ owns the
    // filter object.
    watch_ = std::make_unique<ParentWatch>(*this);
    parent.hwnd()->installEventFilter(watch_.get());
}

WndSatellite::~WndSatellite() = default;

void WndSatellite::setPlacement(uint32_t flags, QPoint offset) {
    // framed() reads placement_, so it is taken before the assignment to tell whether the margin
    // appears or disappears.
    const bool wasFramed = framed();
    placement_ = flags;
    offset_ = offset;
    if (framed() != wasFramed)
        resizeToImage();
    followParent();
}

void WndSatellite::setMaxImageSize(QSize size) {
    if (size == maxImageSize_)
        return;
    maxImageSize_ = size;
    // Without a source there is nothing to refit; the new limit applies at the next showImage.
    if (exists() && source_)
        fitSource();
}

void WndSatellite::applyTheme() {
    if (!exists())
        return;
    resizeToImage();
    invalidate(nullptr, false);
}

namespace {

// The value moved into low..high; low when the range is empty (a window
// larger than the area starts at its left or top).
int clampInto(int value, int low, int high) {
    // Example: clampInto(5, 10, 3) gives min(5, 3) = 3, then max(10, 3) = 10, so low wins on an
    // empty range.
    return std::max(low, std::min(value, high));
}

// Where a satellite centred above the parent goes when the work area leaves
// no room above it: below, then to the right, then to the left.
QPoint placeWithin(const QRect& above, const QRect& parentFrame, const QRect& workArea) {
    const QSize size = above.size();
    // Example: work area rows 0..1079, height 100, parent top 1050: the limit is 980, so the side
    // candidates start at 980.
    const int besideTop =
        clampInto(parentFrame.top(), workArea.top(), workArea.bottom() + 1 - size.height());
    const QPoint candidates[] = {
        above.topLeft(),
        {above.left(), parentFrame.bottom() + 1},
        {parentFrame.right() + 1, besideTop},
        {parentFrame.left() - size.width(), besideTop},
    };
    // The first candidate lying wholly inside the area wins, in the order above, below, right,
    // left.
    for (const QPoint& at : candidates)
        if (workArea.contains(QRect(at, size)))
            return at;
    // When no candidate fits, the centred-above position is clamped into the area.
    return {clampInto(above.left(), workArea.left(), workArea.right() + 1 - size.width()),
            clampInto(above.top(), workArea.top(), workArea.bottom() + 1 - size.height())};
}

} // namespace

QPoint WndSatellite::placeBeside(uint32_t flags, QPoint offset, const QRect& parentFrame,
                                 QPoint clientOffset, QSize size, const QRect& workArea) {
    // The offset then counts from the client origin, e.g. past a title bar.
    if (flags & PlaceFromClientArea)
        offset += clientOffset;
    const QPoint corner = parentFrame.topLeft();
    if (flags & PlaceCentreAbove) {
        // Centred horizontally, and the x of the offset is ignored. Example: frame x 100, width
        // 400, satellite 64 wide gives x = 268. Its bottom edge lands offset.y below the parent's
        // top.
        const QRect above(corner.x() + (parentFrame.width() - size.width()) / 2,
                          corner.y() + offset.y() - size.height(), size.width(), size.height());
        // An empty work area means no monitor was found, and the position goes unchecked.
        return workArea.isEmpty() ? above.topLeft() : placeWithin(above, parentFrame, workArea);
    }
    if (flags & PlaceBottomRightAt)
        return corner + offset - QPoint(size.width(), size.height());
    // Every other flag value, PlaceTopLeft and 0 included, lands here.
    return corner + offset;
}

Bitmap WndSatellite::fitImage(const Bitmap& image, QSize limit) {
    if (!image)
        return nullptr;
    // An image already within the limit is returned as the same pointer, unscaled.
    if (image->width() <= limit.width() && image->height() <= limit.height())
        return image;
    // Example: 512x256 into 256x256 gives 256x128. expandedTo keeps a 1000x1 image fitted into
    // 32x32 at 32x1 rather than 32x0.
    const QSize fitted = image->size().scaled(limit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return scaleBitmap(image, fitted.width(), fitted.height());
}

QImage WndSatellite::repairAlpha(const QImage& image) {
    // After conversion every pixel is one 32-bit premultiplied ARGB word, read directly as
    // uint32_t.
    QImage fixed = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < fixed.height(); ++y) {
        auto* pixel = reinterpret_cast<uint32_t*>(fixed.scanLine(y));
        for (int x = 0; x < fixed.width(); ++x, ++pixel) {
            const uint32_t alpha = *pixel >> 24;
            // Colour with alpha 0 marks an image without real alpha; the pixel keeps its colour
            // and becomes opaque.
            if (alpha == 0 && *pixel != 0) {
                *pixel |= 0xFF000000u;
                continue;
            }
            const uint32_t red = (*pixel >> 16) & 0xFF;
            const uint32_t green = (*pixel >> 8) & 0xFF;
            const uint32_t blue = *pixel & 0xFF;
            // Valid premultiplied pixels have no channel above alpha and are left alone.
            if (std::max({red, green, blue}) <= alpha)
                continue;
            *pixel = alpha << 24 | (red * alpha / 255) << 16 | (green * alpha / 255) << 8 |
                     blue * alpha / 255;
        }
    }
    return fixed;
}

QSize WndSatellite::windowSizeFor(QSize imageSize) {
    // The window never falls below 1x1, even without an image.
    if (!framed())
        return imageSize.expandedTo(QSize(1, 1));
    // Example: a 64x64 image with margins of 4 gives 72x72.
    return imageSize + QSize(2 * controlMarginX(), 2 * controlMarginY());
}

void WndSatellite::resizeToImage() {
    // With no image shown, the size is 1x1 unframed or just the two margins when framed.
    const QSize wanted = windowSizeFor(shown_ ? shown_->size() : QSize(0, 0));
    if (wanted == hwnd()->size())
        return;
    hwnd()->resize(wanted);
    // A top-left placement ignores the size, so only the other two need placing again.
    if (placement_ & (PlaceBottomRightAt | PlaceCentreAbove))
        followParent();
}

void WndSatellite::showImage(Bitmap image) {
    // Pointers are compared, so passing the same Bitmap object, or null when none is set, changes
    // nothing.
    if (!exists() || image == source_)
        return;
    source_ = image;
    fitSource();
}

void WndSatellite::fitSource() {
    // The limit is kept at 96 DPI and converted here to device pixels.
    const QSize limit(scaleX(maxImageSize_.width()), scaleY(maxImageSize_.height()));
    Bitmap fitted = fitImage(source_, limit);
    // A null result, from no source or failed scaling, leaves shown_ null, and mapWhenWanted then
    // hides the window.
    shown_ = fitted ? std::make_shared<const QImage>(repairAlpha(*fitted)) : nullptr;
    resizeToImage();
    invalidate(nullptr, false);
    mapWhenWanted();
}

// Without an image there is nothing to show: no window, not even an empty
// frame of the theme's background.
void WndSatellite::mapWhenWanted() {
    if (!wanted_ || !shown_) {
        hwnd()->hide();
        return;
    }
    // Placed before showing, so the window never appears at a stale position.
    followParent();
    hwnd()->show();
}

bool WndSatellite::followParent(std::optional<QRect> parentFrame) {
    if (!exists() || !parent_.exists())
        return false;
    const QSize size = hwnd()->size();
    // A window without size yields no meaningful position, and the caller gets false.
    if (size.width() < 1 || size.height() < 1)
        return false;
    const QWidget& parent = *parent_.hwnd();
    // The client area's offset inside the frame, i.e. the size of the decorations above and left
    // of it.
    const QPoint clientOffset = parent.geometry().topLeft() - parent.frameGeometry().topLeft();
    const QRect frame = parentFrame.value_or(parent.frameGeometry());
    // Only a satellite centred above keeps to a work area; the others move
    // with the box, at every step of a drag.
    QRect workArea;
    if (placement_ & PlaceCentreAbove) {
        // Without a nearest monitor, workArea stays empty and placeBeside skips the work-area
        // checks.
        if (auto monitor = Monitors::nearest(Sys::enumMonitors(), toSysRect(frame)))
            workArea = toQRect(monitor->work);
    }
    const QPoint at = placeBeside(placement_, offset_, frame, clientOffset, size, workArea);
    // Moving only on a change avoids redundant move events.
    if (hwnd()->pos() != at)
        hwnd()->move(at);
    return true;
}

void WndSatellite::show(bool visible) {
    if (!exists())
        return;
    wanted_ = visible;
    if (!visible) {
        hwnd()->hide();
        // Dropping the image through showImage clears both source_ and shown_, so the next show
        // needs a new showImage before anything maps.
        showImage(nullptr);
        return;
    }
    getDpi(true);
    // Reapplying may switch the mode and with it framed(), which the override below turns into a
    // resize.
    applyTransparency(transparencyFlags(), transparencyAlpha());
    mapWhenWanted();
}

// The margin exists only outside per-pixel mode, so the size follows the mode.
bool WndSatellite::applyTransparency(uint32_t flags, uint8_t alpha) {
    const bool changed = WndThemed::applyTransparency(flags, alpha);
    // Only an actual change of mode can change the margin, so only then is the size recomputed.
    if (changed)
        resizeToImage();
    return changed;
}

int WndSatellite::minWidth() {
    // Example at 96 DPI with a margin of 4: 32 + 8 = 40 when framed, 32 otherwise.
    return scaleX(systemIconSize + (framed() ? 2 * theme()->controlMargin.x : 0));
}

int WndSatellite::minHeight() {
    return scaleY(systemIconSize + (framed() ? 2 * theme()->controlMargin.y : 0));
}

void WndSatellite::paint(QPainter& painter, const QRect& rect) {
    // Opaque path: the theme background, then the image inset by the margin, or at 0 inside the
    // parent's client area.
    if (!perPixel()) {
        WndThemed::paint(painter, rect);
        if (shown_)
            alphaBlendBitmap(shown_, painter, framed() ? controlMarginX() : 0,
                             framed() ? controlMarginY() : 0, 0, 0, 0);
        return;
    }
    // Source mode replaces old pixels with full transparency, rather than blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect, Qt::transparent);
    if (!shown_)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Theme opacity 0..255 maps to 0..1, e.g. 204 gives 0.8.
    painter.setOpacity(theme()->opacity / 255.0);
    painter.drawImage(0, 0, *shown_);
}

bool WndSatellite::onActivate(bool active) {
    // Activation from anything but a left press goes straight back to the parent; during a left
    // press the satellite keeps it so a drag can start.
    if (active && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        activateParent();
    return active;
}

void WndSatellite::activateParent() {
    if (parent_.exists())
        parent_.setForeground();
}

// The whole window is a handle that drags the LaunchBox, which the
// satellite then follows.
void WndSatellite::beginDrag() {
    if (!parent_.exists())
        return;
    dragging_ = true;
    dragCursor_ = QCursor::pos();
    // Later moves are computed from these two start points, not step by step, so small steps
    // cannot accumulate drift.
    dragParentStart_ = parent_.hwnd()->frameGeometry().topLeft();
}

void WndSatellite::dragTo(QPoint cursor) {
    if (!parent_.exists())
        return;
    // Example: parent started at (100,100) and cursor at (500,300); a cursor at (520,310) moves
    // the parent to (120,110).
    parent_.hwnd()->move(dragParentStart_ + (cursor - dragCursor_));
    followParent();
}

intptr_t WndSatellite::toParentPoint(intptr_t lParam) const {
    // The packed client point goes to screen coordinates, then into the parent's client
    // coordinates.
    const QPoint global = hwnd()->mapToGlobal(unpackPoint(lParam));
    return packPoint(parent_.hwnd()->mapFromGlobal(global));
}

intptr_t WndSatellite::wndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case Paint:
        // Also in per-pixel mode, where the themed window leaves painting alone.
        onPaint(reinterpret_cast<QPainter*>(wParam), reinterpret_cast<const QRect*>(lParam));
        return messageResult(0);
    case LButtonDown:
        beginDrag();
        return messageResult(0);
    case MouseMove:
        // Moves only while the left button is still held, so a lost button-up does not keep
        // dragging.
        if (dragging_ && (wParam & ButtonLeft))
            dragTo(QCursor::pos());
        return messageResult(0);
    case LButtonUp:
        // Releasing ends the drag and hands activation back to the parent.
        dragging_ = false;
        activateParent();
        return messageResult(0);
    case RButtonDown:
    case MButtonDown:
        activateParent();
        return messageResult(0);
    case RButtonUp:
        activateParent();
        // The tray menu pops up with the parent as its window, after the parent is reactivated.
        if (menus_ && parent_.exists())
            menus_->showTrayMenu(&parent_);
        return messageResult(0);
    case LButtonDblClk:
        if (parent_.exists())
            parent_.sendMessage(message, wParam, toParentPoint(lParam));
        return messageResult(0);
    case KeyDown:
    case KeyUp:
    case Char:
        if (parent_.exists())
            return messageResult(parent_.sendMessage(message, wParam, lParam));
        return messageResult(0);
    case Destroy:
        // The images are released here, then the message still reaches the base class through the
        // break.
        source_.reset();
        shown_.reset();
        break;
    default:
        break;
    }
    return WndThemed::wndProc(message, wParam, lParam);
}
