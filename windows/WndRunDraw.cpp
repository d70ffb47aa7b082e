/*
 * Turns each result or action into the texts of a list row, paints the row with the theme's fonts
 * and colours, and keeps the satellite's image in step with the selection. composeRowTexts picks
 * composeResultRow or composeActionRow by mode and strips bidirectional controls. onDrawItem
 * reuses rowTexts_ for every row and hands the texts to drawItem. drawItem lays out an optional
 * selection mark and an icon, then the title with right-aligned tips on the first line and the
 * description on the second, or all of it on one line in compact mode. computeItemHeight sizes
 * rows from the same fonts and gaps that drawItem uses, so the two must change together. Program
 * icons are cached per pixel size and stand in for items without an icon, both in rows and in the
 * satellite.
 */
#include "windows/WndRun.h"

#include "gui/CtrlList.h"
#include "gui/Font.h"
#include "gui/QtText.h"
#include "gui/WndClass.h"
#include "gui/WndMessage.h"
#include "windows/ItemIcons.h"
#include "windows/LaunchBoxHost.h"
#include "windows/WndSatellite.h"

#include <QPainter>

using namespace Gui;

namespace {

// Passed to loadIcon by programIcon; the icon it yields stands in for items with no icon of their
// own.
constexpr int programIconResource = 101;

// Theme colours are stored as ARGB values indexed by colour id; fromRgba keeps their alpha.
QColor colour(const Theme& theme, uint32_t id) {
    return QColor::fromRgba(theme.colours[id]);
}

// Categories whose target becomes the description when the item has no short description; files
// are handled apart because their path is elided in the middle.
bool showsTarget(uint32_t category) {
    return category == CatalogItem::keyword || category == CatalogItem::cmdline ||
           category == CatalogItem::url || category == CatalogItem::expression;
}

// Plugins name the items: a label must not rearrange what is drawn around it.
void dropBidiControls(WndRun::RowTexts& texts) {
    // Only the title and description are cleaned: the tips are built here from counts, digits and
    // fixed text.
    for (wstr* text : {&texts.title, &texts.desc})
        std::erase_if(*text, WndRun::isBidiControl);
}

} // namespace

// The normal height is the title line, a one-pixel gap and the small line, as drawItem stacks
// them, but at least 32 scaled pixels so that a 32-pixel icon fits. Compact rows have one line of
// at least 16 pixels. Both add the item padding plus 2 scaled pixels. Example at 96 DPI with a
// 16-pixel title font, a 13-pixel small font and padding 4: normal gives max(16+13+1, 32)+6 = 38,
// and compact gives max(16, 13, 16)+6 = 22.
int WndRun::computeItemHeight() {
    const int titleHeight = createThemeFont(ListTitleFont)->height();
    const int smallHeight = createThemeFont(Theme::Small)->height();
    const int pad = listItemPaddingHeight() + scaleY(2);
    if (theme()->compactResults)
        return std::max({titleHeight, smallHeight, scaleY(16)}) + pad;
    return std::max(titleHeight + smallHeight + scaleY(1), scaleY(32)) + pad;
}

bool WndRun::composeRowTexts(int row, RowTexts& texts) {
    // Every field is cleared first, because onDrawItem reuses one RowTexts, so a refused row
    // leaves no text from the row drawn before it.
    texts.title.clear();
    texts.desc.clear();
    texts.tips1.clear();
    texts.tips2.clear();
    texts.pathEllipsis = false;
    if (row < 0)
        return false;
    // The row's place among the visible rows: 0 for the top one, which is the place the dial
    // digits number. A topIndex of -1 counts as 0, and rows above the top get a negative position
    // and no digit.
    const int position = row - std::max(list_->topIndex(), 0);
    if (mode_ == ModeActions) {
        if (static_cast<std::size_t>(row) >= actions_.size())
            return false;
        composeActionRow(*actions_[row], position, texts);
        dropBidiControls(texts);
        return true;
    }
    // In modes 0, 1 and 3 the rows index results_.
    if (static_cast<std::size_t>(row) >= results_->size())
        return false;
    composeResultRow((*results_)[row]->item(), position, texts);
    dropBidiControls(texts);
    return true;
}

void WndRun::composeResultRow(const CatalogItemPtr& itemPtr, int position, RowTexts& texts) {
    const CatalogItem& item = *itemPtr;
    const Theme& t = *theme();
    const bool compact = t.compactResults;
    const CatalogItemPtr first = chain_.empty() ? nullptr : chain_.steps().front()->item;
    // In a chained search, results of the same base item as the chain's first step show only their
    // arguments, since the title band names that item already. Other results show the label, then
    // the separator and any arguments.
    if (mode_ == ModeChained && first && first->baseId() == item.baseId()) {
        texts.title = item.displayedArgs();
    } else {
        texts.title = item.label();
        if (!item.displayedArgs().empty())
            texts.title.append(separator_).append(item.displayedArgs());
    }
    // The description is the short description if there is one. Otherwise keywords, command lines,
    // URLs and expressions show their target, and files show their path, which drawItem elides in
    // the middle. Other categories get no description.
    if (!item.shortDesc().empty()) {
        texts.desc = item.shortDesc();
    } else if (showsTarget(item.category())) {
        texts.desc = item.target();
    } else if (item.category() == CatalogItem::file) {
        texts.desc = item.target();
        texts.pathEllipsis = true;
    }
    // Compact rows draw the description right after the title on the same line, hence the dash in
    // front of it.
    if (compact && !texts.desc.empty())
        texts.desc.insert(0, L" - ");

    // The actions list itself does not count actions.
    const std::size_t actions = (t.layout & Theme::ListActions) && mode_ != ModeActions
                                    ? host_.countItemActions(itemPtr)
                                    : 0;
    const uint64_t hits = (t.layout & Theme::ListHits) ? item.hitCount() : 0;
    const bool dial = (t.layout & Theme::ListDialNum) && position >= 0 && position <= 9;
    // Digits 1 to 9 go to the first nine visible rows and 0 to the tenth; digit is read only when
    // dial is true.
    const wchar_t digit = position == 9 ? L'0' : wchar_t(L'1' + position);
    // Compact rows have a single line, so every tip goes into tips1. For example, 3 actions, 12
    // hits and the second visible row give " >3 +12 #2".
    if (compact) {
        if (actions > 0)
            wstr::format(texts.tips1, L" >{}", actions);
        if (hits > 0)
            wstr::format(texts.tips1, L" +{}", hits);
        if (dial)
            texts.tips1.append(L" #").push_back(digit);
        return;
    }
    // Normal rows spread the tips over two lines. With 2 actions, 5 hits and the top row, tips2 is
    // " 2 actions" and tips1 is " +5 #1". With 5 hits and the top row but no actions, the hits
    // move down: tips1 is " #1" and tips2 is " +5".
    if (actions > 0)
        wstr::format(hits > 0 || dial ? texts.tips2 : texts.tips1, L" {} action{}", actions,
                     actions >= 2 ? L"s" : L"");
    if (hits > 0)
        wstr::format(actions > 0 || !dial ? texts.tips1 : texts.tips2, L" +{}", hits);
    if (dial)
        texts.tips1.append(L" #").push_back(digit);
}

// Action rows get no icon, counts or hits: only the label, the description and, in the top ten
// visible rows, the dial digit without a leading space.
void WndRun::composeActionRow(const CatalogAction& action, int position, RowTexts& texts) {
    texts.title = action.label();
    texts.desc = action.shortDesc();
    if (theme()->compactResults && !texts.desc.empty())
        texts.desc.insert(0, L" - ");
    if ((theme()->layout & Theme::ListDialNum) && position >= 0 && position <= 9) {
        texts.tips1 = L"#";
        texts.tips1.push_back(position == 9 ? L'0' : wchar_t(L'1' + position));
    }
}

void WndRun::onDrawItem(const DrawItemInfo& info) {
    // composeRowTexts has already checked the index against the rows, so results_ can be indexed
    // directly below.
    if (!info.painter || !composeRowTexts(info.index, rowTexts_))
        return;
    CatalogItemPtr item;
    if (mode_ != ModeActions)
        item = (*results_)[info.index]->item();
    drawItem(*info.painter, info.rect, info.selected, rowTexts_, item);
}

void WndRun::drawItem(QPainter& painter, const QRect& rect, bool selected, const RowTexts& texts,
                      const CatalogItemPtr& item) {
    const Theme& t = *theme();
    const bool compact = t.compactResults;
    // When the layout asks for a selection mark, its 2-pixel bar uses the warning colour for error
    // items and the accent otherwise. Its room is kept on every row, so texts do not shift when a
    // row is selected.
    painter.fillRect(rect, colour(t, selected ? Theme::ListItemSelectedBack : Theme::ListItemBack));
    QRect area = rect;
    if (t.layout & Theme::ListSelMark) {
        const int mark = scaleX(2);
        if (selected) {
            const bool error = item && item->category() == CatalogItem::error;
            painter.fillRect(QRect(rect.left(), rect.top(), mark, rect.height()),
                             colour(t, error ? Theme::Warn : Theme::Accent));
        }
        area.setLeft(rect.left() + mark + scaleX(1));
    } else {
        area.setLeft(rect.left() + 1);
    }
    area.adjust(listItemPaddingX(), 0, -listItemPaddingX(), 0);
    // Icons are drawn only on result rows, since item is null in the actions list. An item without
    // an icon yet gets the program icon until onIconsChanged repaints the row.
    if ((t.layout & Theme::ListIcon) && item) {
        const int size = compact ? scaleX(16) : scaleX(32);
        QImage icon = icons_.icon(item, size, false);
        if (icon.isNull())
            icon = programIcon(size);
        const QRect target(area.left(), rect.top() + (rect.height() - size) / 2, size, size);
        painter.drawImage(target, icon);
        area.setLeft(area.left() + size + scaleX(4));
    }
    const Font& titleFont = *createThemeFont(ListTitleFont);
    const Font& smallFont = *createThemeFont(Theme::Small);
    const int titleHeight = titleFont.height();
    const int smallHeight = smallFont.height();
    // Normal rows centre a block made of the title, a one-pixel gap and the small line; compact
    // rows use the whole row height as one line.
    const int blockHeight = compact ? rect.height() : titleHeight + scaleY(1) + smallHeight;
    const int top = rect.top() + (rect.height() - blockHeight) / 2;
    const QRect line1(area.left(), top, area.width(), compact ? blockHeight : titleHeight);
    const QRect line2(area.left(), top + titleHeight + scaleY(1), area.width(), smallHeight);
    const auto pick = [&](uint32_t normal, uint32_t chosen) {
        return colour(t, selected ? chosen : normal);
    };
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;

    painter.setFont(*smallFont.handle());
    painter.setPen(pick(Theme::ListItemTips, Theme::ListItemSelectedTips));
    // The tips are measured and drawn first so that the title gets only the width left of them.
    // For example, a 300-pixel line with 40-pixel tips1 leaves 260 pixels, and the title is elided
    // at the right to fit.
    const int tips1 = texts.tips1.empty() ? 0 : smallFont.textWidth(texts.tips1, 0);
    const int tips2 = texts.tips2.empty() ? 0 : smallFont.textWidth(texts.tips2, 0);
    if (tips1 > 0)
        painter.drawText(line1, flags | Qt::AlignRight, toQString(texts.tips1));
    if (tips2 > 0 && !compact)
        painter.drawText(line2, flags | Qt::AlignRight, toQString(texts.tips2));

    painter.setFont(*titleFont.handle());
    painter.setPen(pick(Theme::ListItemTitle, Theme::ListItemSelectedTitle));
    const int titleRoom = std::max(line1.width() - tips1, 0);
    const QString title =
        painter.fontMetrics().elidedText(toQString(texts.title), Qt::ElideRight, titleRoom);
    painter.drawText(QRect(line1.left(), line1.top(), titleRoom, line1.height()),
                     flags | Qt::AlignLeft, title);
    if (texts.desc.empty())
        return;
    const Qt::TextElideMode elide = texts.pathEllipsis ? Qt::ElideMiddle : Qt::ElideRight;
    QRect descRect(line2.left(), line2.top(), std::max(line2.width() - tips2, 0), line2.height());
    // Compact rows put the description on the first line after the title's drawn width, within
    // what is left of the title's room. That width is measured while the title font is still set.
    if (compact) {
        const int used = std::min(painter.fontMetrics().horizontalAdvance(title), titleRoom);
        descRect =
            QRect(line1.left() + used, line1.top(), std::max(titleRoom - used, 0), line1.height());
    }
    painter.setFont(*smallFont.handle());
    painter.setPen(pick(Theme::ListItemDesc, Theme::ListItemSelectedDesc));
    painter.drawText(
        descRect, flags | Qt::AlignLeft,
        painter.fontMetrics().elidedText(toQString(texts.desc), elide, descRect.width()));
}

// Each size is loaded once and kept for the window's lifetime; rows use 16 or 32 scaled pixels,
// and the satellite uses its own size.
QImage WndRun::programIcon(int size) {
    auto found = programIcons_.find(size);
    if (found != programIcons_.end())
        return found->second;
    QImage image = loadIcon(programIconResource, size).pixmap(size, size).toImage();
    programIcons_.emplace(size, image);
    return image;
}

void WndRun::updateIcons() {
    if (!satellite_ || !satelliteShownForMode())
        return;
    // The satellite shows the chain's last item when the chain has steps and that step holds an
    // item; otherwise it shows the selected result.
    CatalogItemPtr item = chain_.empty() || !chain_.steps().back()->item
                              ? selectedItem()
                              : chain_.steps().back()->item;
    QImage image;
    if (item) {
        const int size = scaleX(satelliteImageSize());
        image = icons_.icon(item, size, true);
        // The program's icon, as the item's row draws it while the item has
        // none of its own.
        if (image.isNull())
            image = programIcon(size);
    }
    // The satellite resizes for every new image: hand it over only on a change.
    const qint64 key = image.isNull() ? 0 : image.cacheKey();
    if (item == satelliteItem_ && key == satelliteImageKey_)
        return;
    satelliteItem_ = item;
    satelliteImageKey_ = key;
    satellite_->showImage(image.isNull() ? nullptr : std::make_shared<const QImage>(image));
}

void WndRun::onIconsChanged() {
    updateIcons();
    // Every row is repainted, so rows that drew the program icon ask ItemIcons again.
    if (list_)
        list_->invalidate(nullptr, false);
}
