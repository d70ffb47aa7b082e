/*
 * Parses and prints several configuration values (focus-lost mode, search retention, flashing,
 * window geometry) and picks the screen work area a window is placed in. The parsers trim and
 * lower-case their input and match it against fixed word lists through wordIndex, and the printers
 * map the values back to words. geometryWorkArea turns a GeometrySetting into a monitor's work
 * area from Sys::enumMonitors, chosen by a fixed number, the cursor or the foreground window, with
 * the primary monitor as fallback. The one-argument overload gathers the cursor and window itself
 * and calls the three-argument one.
 */
#include "app/ConfigValues.h"

#include "core/Logger.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <set>

namespace {

using MonitorList = std::vector<std::shared_ptr<Sys::MonitorInfo>>;

wstr trimmedLower(const wstr& text) {
    wstr copy = wstr::trimCopy(text);
    return wstr::toLower(copy);
}

// Gives the position of the trimmed, lower-cased text in the word list, or -1; e.g. " Delayed "
// against {no, immediate, delayed, yes} gives 2.
int32_t wordIndex(const wstr& text, std::initializer_list<const wchar_t*> words) {
    wstr word = trimmedLower(text);
    int32_t index = 0;
    for (const wchar_t* candidate : words) {
        if (word == candidate)
            return index;
        ++index;
    }
    return -1;
}

// Said once for each number: the window goes to the primary monitor at
// every showing.
void warnMissingMonitor(uint32_t number, std::size_t count) {
    static std::set<uint32_t> warned;
    if (!warned.insert(number).second)
        return;
    wstr text;
    logMessage(Logger::Warning,
               wstr::format(text,
                            L"There is no monitor {} (monitors: {}); the primary monitor is "
                            L"used instead",
                            number, count));
}

int64_t overlapArea(const Sys::Rect& a, const Sys::Rect& b) {
    // Computed in 64 bits so that far-apart coordinates cannot overflow; e.g. a =
    // (0,0)-(1920,1080) and b = (1800,100)-(2200,500) give w 120, h 400, area 48000, while
    // disjoint rectangles give a non-positive side and so 0.
    int64_t w = int64_t(std::min(a.right, b.right)) - std::max(a.left, b.left);
    int64_t h = int64_t(std::min(a.bottom, b.bottom)) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Returns the monitor flagged primary, else the first one listed, else null when the list is
// empty.
std::shared_ptr<Sys::MonitorInfo> primaryOf(const MonitorList& monitors) {
    for (const auto& monitor : monitors)
        if (monitor->primary)
            return monitor;
    return monitors.empty() ? nullptr : monitors.front();
}

// The monitor the window overlaps most, else the primary one.
std::shared_ptr<Sys::MonitorInfo> monitorOfWindow(const MonitorList& monitors,
                                                  const std::optional<Sys::Rect>& window) {
    std::shared_ptr<Sys::MonitorInfo> best;
    // Starting at 0 with a strict comparison, only a positive overlap picks a monitor, and the
    // first of equal overlaps wins; with no window every area is 0 and the primary is used.
    int64_t bestArea = 0;
    for (const auto& monitor : monitors) {
        int64_t area = window ? overlapArea(monitor->monitor, *window) : 0;
        if (area > bestArea) {
            best = monitor;
            bestArea = area;
        }
    }
    return best ? best : primaryOf(monitors);
}

// The monitor under the point, else the primary one.
std::shared_ptr<Sys::MonitorInfo> monitorOfPoint(const MonitorList& monitors, ScreenPoint point) {
    for (const auto& monitor : monitors) {
        const Sys::Rect& r = monitor->monitor;
        // Half-open test: a point on a monitor's right or bottom edge is not on that monitor, so
        // on a shared border it goes to the neighbouring one.
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return monitor;
    }
    return primaryOf(monitors);
}

} // namespace

int32_t parseFocusLostMode(const wstr& text) {
    // "yes" is read the same as "delayed"; any unknown word gives 3.
    switch (wordIndex(text, {L"no", L"immediate", L"delayed", L"yes"})) {
    case 0:
        return FocusLostNo;
    case 1:
        return FocusLostImmediate;
    case 2:
    case 3:
        return FocusLostDelayed;
    default:
        return 3;
    }
}

int32_t parseRetainLastSearch(const wstr& text) {
    // The three words map to their indexes 0 to 2; any other text goes to parseBool, and a
    // negative result counts as no match.
    int32_t index = wordIndex(text, {L"no", L"selected", L"unselected"});
    if (index >= 0)
        return index;
    int asBool = parseBool(trimmedLower(text));
    return asBool >= 0 ? asBool : 3;
}

int32_t parseFlashOn(const wstr& text) {
    switch (wordIndex(text, {L"never", L"info", L"warn", L"err"})) {
    case 0:
        return FlashNever;
    case 1:
        return FlashInfo;
    case 2:
        return FlashWarn;
    case 3:
        return FlashErr;
    default:
        return 1001;
    }
}

wstr focusLostModeToString(int32_t mode) {
    // Indexed by the mode value, so only 0 to 2 have a word; any other value prints as an empty
    // string.
    static const wchar_t* const words[] = {L"no", L"immediate", L"delayed"};
    return mode >= 0 && mode < 3 ? words[mode] : L"";
}

wstr retainLastSearchToString(int32_t mode) {
    static const wchar_t* const words[] = {L"no", L"selected", L"unselected"};
    return mode >= 0 && mode < 3 ? words[mode] : L"";
}

wstr flashOnToString(int32_t flashOn) {
    switch (flashOn) {
    case FlashInfo:
        return L"info";
    case FlashWarn:
        return L"warning";
    case FlashErr:
        return L"error";
    case FlashNever:
        return L"never";
    default:
        return L"";
    }
}

bool parseGeometrySetting(const wstr& text, GeometrySetting& setting) {
    static const std::initializer_list<std::pair<const wchar_t*, int32_t>> words = {
        {L"auto", GeometrySetting::Auto},
        {L"persistent", GeometrySetting::Persistent},
        {L"active_monitor", GeometrySetting::ActiveMonitor},
        {L"mouse_monitor", GeometrySetting::MouseMonitor},
        {L"mouse_pos", GeometrySetting::MousePos},
    };
    // Reset first, so every false return leaves the mode Invalid and the monitor 0.
    setting = {GeometrySetting::Invalid, 0};
    wstr word = trimmedLower(text);
    for (const auto& [candidate, mode] : words) {
        if (word == candidate) {
            setting.mode = mode;
            return true;
        }
    }
    static const std::wstring_view prefix = L"monitor_";
    // Accepts "monitor_" only when digits follow: a bare "monitor_" or "monitor_x" fails.
    if (!word.starts_with(prefix) || word.size() == prefix.size() ||
        !wstr::isUnsigned(word.c_str() + prefix.size()))
        return false;
    uint64_t number = wstr::toUInt64(word, prefix.size());
    // Values past 32 bits fail; "monitor_3" becomes Auto with monitor 3, and "monitor_0" becomes
    // the same setting as "auto".
    if (errno != 0 || number > UINT32_MAX)
        return false;
    setting = {GeometrySetting::Auto, static_cast<uint32_t>(number)};
    return true;
}

wstr geometryToString(const GeometrySetting& setting) {
    wstr text;
    switch (setting.mode) {
    case GeometrySetting::Auto:
        // Monitor 0 means no fixed monitor, so it prints as plain "auto", which parses back to the
        // same setting.
        return setting.monitor ? wstr::format(text, L"monitor_{}", setting.monitor) : L"auto";
    case GeometrySetting::ActiveMonitor:
        return L"active_monitor";
    case GeometrySetting::MouseMonitor:
        return L"mouse_monitor";
    case GeometrySetting::MousePos:
        return L"mouse_pos";
    case GeometrySetting::Persistent:
        return L"persistent";
    default:
        return L"auto";
    }
}

GeometryWorkArea geometryWorkArea(const GeometrySetting& setting, std::optional<ScreenPoint> cursor,
                                  std::optional<Sys::Rect> foregroundWindow) {
    GeometryWorkArea result;
    MonitorList monitors = Sys::enumMonitors();
    // Without a cursor position, or for an Invalid setting, only the primary monitor's work area
    // is used.
    if (cursor && setting.mode != GeometrySetting::Invalid) {
        std::shared_ptr<Sys::MonitorInfo> monitor;
        switch (setting.mode) {
        case GeometrySetting::Auto:
            // Monitor numbers are 1-based: with three monitors, monitor 2 returns monitors[1]'s
            // work area; a number past the count is warned about and falls back to the primary.
            if (setting.monitor == 0)
                result.mode = GeometrySetting::Auto;
            else if (setting.monitor <= monitors.size())
                return {monitors[setting.monitor - 1]->work, GeometrySetting::Auto, std::nullopt};
            else
                warnMissingMonitor(setting.monitor, monitors.size());
            break;
        case GeometrySetting::ActiveMonitor:
            monitor = monitorOfWindow(monitors, foregroundWindow);
            break;
        case GeometrySetting::MouseMonitor:
        case GeometrySetting::MousePos:
            monitor = monitorOfPoint(monitors, *cursor);
            break;
        // Persistent, and any other mode not listed, keeps its mode but takes the primary
        // monitor's work area.
        default:
            result.mode = setting.mode;
            break;
        }
        if (monitor)
            return {monitor->work, setting.mode, std::nullopt};
    }
    std::shared_ptr<Sys::MonitorInfo> primary = primaryOf(monitors);
    // With no monitors at all, the area is the rectangle from 0,0 to 800,600.
    result.area = primary ? primary->work : Sys::Rect{0, 0, 800, 600};
    return result;
}

GeometryWorkArea geometryWorkArea(const GeometrySetting& setting) {
    std::optional<ScreenPoint> cursor;
    if (auto point = Sys::cursorPos())
        cursor = ScreenPoint{point->x, point->y};
    std::optional<Sys::Rect> active;
    // The foreground window is asked for only in the one mode that uses it.
    if (setting.mode == GeometrySetting::ActiveMonitor)
        active = Sys::activeWindowRect();
    GeometryWorkArea result = geometryWorkArea(setting, cursor, active);
    // The inner overload's monitor paths return no cursor, so it is set here on every result.
    result.cursor = cursor;
    return result;
}
