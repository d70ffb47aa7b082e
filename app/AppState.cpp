/*
 * Stores and restores the LaunchBox and console window geometry, one record per monitor set-up, in
 * a JSON state file. load reads format 101 (or the older 100) into runStates and consoleStates.
 * The capture methods record a window's place under the current monitor description, and the apply
 * methods return the matching record, or derive one from the front record by scaling it onto the
 * primary monitor. Each change calls scheduleSave, which arms an application timer whose handler
 * calls save; savePending writes what is still due. keepFile_ stops saves from replacing a file
 * that failed to load until a later capture clears it.
 */
#include "app/AppState.h"

#include <json/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <unistd.h>

#include "app/AppConfig.h"
#include "app/AppServices.h"
#include "core/Logger.h"
#include "core/SysFile.h"
#include "core/SysTime.h"
#include "core/Utf.h"
#include "files/DataFs.h"

namespace {

using RunState = AppState::GeometryState<AppState::WndRunGeoState>;
using ConsoleState = AppState::GeometryState<AppState::WndConsoleGeoState>;

void warn(wstr message) {
    logMessage(Logger::Warning, std::move(message));
}

wstr fromUtf8(const std::string& text) {
    return wstr::fromUtf8(text.c_str());
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647 and -3000000000 becomes INT32_MIN.
int32_t clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// value × scale, rounded by adding 0.5 and truncating, kept within 32 bits.
int32_t scaled(int64_t value, double scale) {
    // Example: value 7 and scale 1.5 give 10.5 + 0.5 = 11, which truncates to 11; value 7 and
    // scale 1.3 give 9.1 + 0.5 = 9.6, which truncates to 9.
    double result = std::trunc(double(value) * scale + 0.5);
    // A NaN product, such as 0 times an infinite scale, maps to 0. Infinite results are saturated
    // by the clamp below.
    if (std::isnan(result))
        return 0;
    return static_cast<int32_t>(std::clamp<double>(result, INT32_MIN, INT32_MAX));
}

// The right and bottom edges are summed in 64 bits and then saturated. For example, x = 2147483000
// with width 1000 gives right = INT32_MAX.
Sys::Rect rectOf(int32_t x, int32_t y, int64_t width, int64_t height) {
    return {x, y, clamp32(x + width), clamp32(y + height)};
}

// The geometry setting of the LaunchBox or the console, when the
// application runs with settings.
bool isPersistent(bool console) {
    // Without an application or a loaded configuration, geometry counts as not persistent, so
    // nothing is captured.
    std::shared_ptr<AppServices> app = AppServices::instance();
    std::shared_ptr<const AppConfig> config = app ? app->config() : nullptr;
    if (!config)
        return false;
    const GeometrySetting& setting = console ? config->consoleGeometry : config->geometry;
    return setting.mode == GeometrySetting::Persistent;
}

// The element's ".monitors" when it describes a monitor set; empty (after a
// warning for a malformed text) when the element is to be skipped.
wstr monitorsOf(const Json::Value& element) {
    wstr text = fromUtf8(element[".monitors"].asString());
    std::vector<Monitors::Record> records;
    if (!Monitors::parseDescription(text, records)) {
        wstr message;
        warn(wstr::format(message, L"Invalid .monitors value found in state file: \"{}\"", text));
        return {};
    }
    // A value that parses but is not a JSON string still makes the element be skipped, without a
    // warning.
    return element[".monitors"].isString() ? text : wstr();
}

// "size" as a number, or the first value of a "WxH" text; 0 otherwise.
int32_t widthOf(const Json::Value& size) {
    // A text "640x480" yields 640 and a text "100" yields 100. Any other JSON type yields 0.
    if (size.isInt())
        return size.asInt();
    return size.isString() ? AppState::parsePoint(fromUtf8(size.asString())).x : 0;
}

// A point member when it is a text.
bool readPoint(const Json::Value& object, const char* name, AppState::Point& point) {
    const Json::Value& value = object[name];
    if (!value.isString())
        return false;
    point = AppState::parsePoint(fromUtf8(value.asString()));
    return true;
}

std::shared_ptr<RunState> readRunElement(const Json::Value& element) {
    auto entry = std::make_shared<RunState>();
    entry->monitors = monitorsOf(element);
    if (entry->monitors.empty() || !readPoint(element, "pos", entry->pos))
        return nullptr;
    // A stored width below 100, or a missing one, is read as 100.
    entry->size = std::max(widthOf(element["size"]), 100);
    // A strip 2 pixels high at the box's position and width picks the monitor of the recorded set
    // that it overlaps most. When it overlaps none (-1), the element is dropped.
    int64_t index = Monitors::indexByLargestOverlap(
        entry->monitors, rectOf(entry->pos.x, entry->pos.y, entry->size, 2));
    if (index < 0)
        return nullptr;
    entry->monitorIndex = static_cast<uint64_t>(index);
    return entry;
}

std::shared_ptr<ConsoleState> readConsoleElement(const Json::Value& element) {
    auto entry = std::make_shared<ConsoleState>();
    entry->monitors = monitorsOf(element);
    if (entry->monitors.empty())
        return nullptr;
    // The flag is set only when the value is a JSON boolean true. A text "true" or a number reads
    // as false.
    entry->maximized = element["maximized"].isBool() && element["maximized"].asBool();
    // max_pos is optional and keeps its default when absent. The normal position and size below
    // are required.
    readPoint(element, "max_pos", entry->maxPos);
    if (!readPoint(element, "normal_pos", entry->normalPos) ||
        !readPoint(element, "normal_size", entry->normalSize))
        return nullptr;
    int64_t index = Monitors::indexByLargestOverlap(
        entry->monitors,
        rectOf(entry->normalPos.x, entry->normalPos.y, entry->normalSize.x, entry->normalSize.y));
    if (index < 0)
        return nullptr;
    entry->monitorIndex = static_cast<uint64_t>(index);
    return entry;
}

Json::Value runElement(const RunState& entry) {
    Json::Value element(Json::objectValue);
    element[".monitors"] = wstr::toUtf8(entry.monitors);
    element["pos"] = wstr::toUtf8(AppState::formatPoint(entry.pos.x, entry.pos.y));
    element["size"] = entry.size;
    return element;
}

Json::Value consoleElement(const ConsoleState& entry) {
    Json::Value element(Json::objectValue);
    element[".monitors"] = wstr::toUtf8(entry.monitors);
    element["maximized"] = entry.maximized;
    element["normal_pos"] =
        wstr::toUtf8(AppState::formatPoint(entry.normalPos.x, entry.normalPos.y));
    element["normal_size"] =
        wstr::toUtf8(AppState::formatPoint(entry.normalSize.x, entry.normalSize.y));
    element["max_pos"] = wstr::toUtf8(AppState::formatPoint(entry.maxPos.x, entry.maxPos.y));
    return element;
}

// Derived entries live only in memory, so the file holds captured geometry only. A derived entry
// is written once a capture sets its derived flag to false.
template <typename T, typename F>
Json::Value arrayOf(const AppState::StateList<T>& list, F element) {
    Json::Value array(Json::arrayValue);
    for (const auto& entry : list)
        if (!entry->derived)
            array.append(element(*entry));
    return array;
}

// Derives a position: relative to the source's monitor, scaled, placed on
// the primary monitor, which need not sit at 0,0.
template <typename T>
AppState::Point derivePoint(const AppState::Point& point,
                            const AppState::BestGeometryState<T>& best) {
    // Example: the source monitor is at 1920,0 and 1920 wide, and the primary is at 0,0 and 2560
    // wide, so scaleX is about 1.333. Then x = 2000 becomes 80 × 1.333 = 106.7, rounded to 107,
    // plus 0, which gives 107.
    return {scaled(int64_t(point.x) - best.origin.x, best.scaleX) + best.target.x,
            scaled(int64_t(point.y) - best.origin.y, best.scaleY) + best.target.y};
}

// Moves a rectangle that lies on no current monitor into the work area of
// its nearest one.
Sys::Rect onSomeMonitor(const wstr& description, Sys::Rect rect) {
    if (Monitors::indexByLargestOverlap(description, rect) < 0)
        Monitors::fitRectToWorkArea(rect);
    return rect;
}

} // namespace

// The monitor description must be ready before load, because readFormat100 and the capture methods
// read it.
AppState::AppState() {
    monitors.describe();
}

// --- Loading ---------------------------------------------------------------------

void AppState::load(const wstr& path) {
    path_ = path;
    keepFile_ = false;
    Sys::removeLeftoverSideFiles(path_);
    // Each list is cleared and a save is scheduled before reading. A successful load is therefore
    // written back in the current format, and a missing file leaves empty lists, which save turns
    // into a delete.
    runStates.clear();
    scheduleSave();
    consoleStates.clear();
    scheduleSave();
    try {
        loadFile();
    } catch (const std::exception& e) {
        wstr message;
        warn(wstr::format(message, L"Error while loading state from \"{}\". Error: {}", path_,
                          fromUtf8(e.what())));
        // A file that threw while loading is kept as it is: saves skip it until a capture clears
        // keepFile_.
        keepFile_ = true;
    }
}

void AppState::loadFile() {
    std::string text;
    try {
        Utf::ReadResult read = Utf::readTextFile(text, path_, maxFileSize);
        // An oversized file leaves keepFile_ false, so the pending save replaces it. Any other
        // result that is not Read returns quietly with empty lists.
        if (read == Utf::ReadResult::TooLarge) {
            wstr message;
            warn(wstr::format(message,
                              L"State file {} is larger than {} bytes: it is ignored "
                              L"and will be replaced",
                              path_, maxFileSize));
        }
        if (read != Utf::ReadResult::Read)
            return;
    } catch (const std::exception& e) {
        wstr message;
        warn(wstr::format(message, L"Error while reading state file {}. {}", path_,
                          fromUtf8(e.what())));
        // A file that cannot be read is deleted, so the next save starts afresh.
        deleteFile();
        return;
    }
    if (text.empty())
        return;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::istringstream input(text);
    Json::Value parsed;
    std::string errors;
    if (!Json::parseFromStream(builder, input, &parsed, &errors)) {
        wstr message;
        warn(wstr::format(message, L"Failed to parse state file {}. {}", path_, fromUtf8(errors)));
        // Unparsable JSON is deleted as well. Unlike an unknown format or a bad structure, it is
        // not kept.
        deleteFile();
        return;
    }
    // Read through a const reference: looking up a member must not add it.
    const Json::Value& root = parsed;
    int error = 0;
    // Members are looked up only on an object; for any other root the header is the null
    // singleton.
    const Json::Value& header = root.isObject() ? root[".header"] : Json::Value::nullSingleton();
    // The first failed check sets the code that the warning below reports together with the
    // application version.
    if (!root.isObject())
        error = 365;
    else if (!root.isMember(".header"))
        error = 366;
    else if (!header.isObject())
        error = 367;
    else if (!header.isMember("format"))
        error = 368;
    else if (!header["format"].isUInt())
        error = 369;
    else if (header["format"].asUInt() == fileFormat)
        readFormat101(root, error);
    else if (header["format"].asUInt() == 100)
        readFormat100(root);
    else {
        wstr message;
        warn(wstr::format(message, L"Failed to load state file {}. Unknown format version \"{}\".",
                          path_, header["format"].asUInt()));
        // A file of an unknown format version is left untouched: no save overwrites it while
        // keepFile_ is set.
        keepFile_ = true;
        return;
    }
    // readFormat101 may already have loaded launchbox entries before failing on "console". Those
    // entries stay in use, but keepFile_ protects the file on disk.
    if (error == 0)
        return;
    std::shared_ptr<AppServices> app = AppServices::instance();
    wstr message;
    warn(wstr::format(message,
                      L"Failed to load state file {}. Invalid value or structure (error #{}/{}).",
                      path_, error, app ? app->appVersion() : wstr()));
    keepFile_ = true;
}

bool AppState::readFormat101(const Json::Value& root, int& error) {
    const Json::Value& geometry = root["geometry"];
    // A missing "geometry" member, or one that is not an object, loads nothing and counts as no
    // error.
    if (!geometry.isObject())
        return true;
    const Json::Value& launchbox = geometry["launchbox"];
    // A missing member reads as null, and iterating null visits nothing; only a present value of
    // the wrong type is an error.
    if (geometry.isMember("launchbox") && !launchbox.isArray()) {
        error = 443;
        return false;
    }
    // Each element that fails validation is dropped on its own; the other elements still load.
    for (const Json::Value& element : launchbox)
        if (auto entry = readRunElement(element))
            runStates.push_back(entry);
    const Json::Value& console = geometry["console"];
    if (geometry.isMember("console") && !console.isArray()) {
        error = 506;
        return false;
    }
    for (const Json::Value& element : console)
        if (auto entry = readConsoleElement(element))
            consoleStates.push_back(entry);
    return true;
}

void AppState::readFormat100(const Json::Value& root) {
    // Format 100 held a single object per window and no monitor set. The entry is given the
    // current description and the default monitorIndex. Unlike format 101, a width of 0 or below
    // drops it and there is no minimum of 100.
    const Json::Value& launchbox = root["launchbox"];
    if (launchbox.isObject() && launchbox["pos"].isString()) {
        auto entry = std::make_shared<RunState>();
        entry->pos = parsePoint(fromUtf8(launchbox["pos"].asString()));
        entry->size = widthOf(launchbox["size"]);
        entry->monitors = monitors.description();
        if (entry->size > 0)
            runStates.push_back(entry);
    }
    const Json::Value& console = root["console"];
    if (console.isObject()) {
        auto entry = std::make_shared<ConsoleState>();
        entry->monitors = monitors.description();
        entry->maximized = console["maximized"].isBool() && console["maximized"].asBool();
        readPoint(console, "max_pos", entry->maxPos);
        if (readPoint(console, "normal_pos", entry->normalPos) &&
            readPoint(console, "normal_size", entry->normalSize))
            consoleStates.push_back(entry);
    }
}

// --- Capturing ---------------------------------------------------------------------

template <typename T>
std::shared_ptr<AppState::GeometryState<T>> AppState::entryForCurrentMonitors(StateList<T>& list,
                                                                              bool& created) {
    // Only an entry whose description matches (compareDescriptions > 0) is reused. Otherwise a new
    // entry is put at the front, which findBestGeometry later uses as the source.
    created = false;
    for (const auto& entry : list)
        if (Monitors::compareDescriptions(entry->monitors, monitors.description()) > 0)
            return entry;
    created = true;
    list.push_front(std::make_shared<GeometryState<T>>());
    return list.front();
}

void AppState::captureRunGeometry(const Sys::Rect& windowRect) {
    if (!isPersistent(false))
        return;
    Monitors::MonitorPtr monitor = monitors.fromRect(windowRect);
    if (!monitor)
        return;
    bool created = false;
    auto entry = entryForCurrentMonitors(runStates, created);
    const Point pos{windowRect.left, windowRect.top};
    // The width is computed in 64 bits, so edges far apart saturate instead of overflowing.
    const int32_t size = clamp32(int64_t(windowRect.right) - windowRect.left);
    // The box is kept at every hide: a place already recorded is not saved again.
    if (!created && !entry->derived && entry->monitorIndex == monitor->index && entry->pos == pos &&
        entry->size == size)
        return;
    // The derived flag is cleared so that this entry is written to the file. Clearing keepFile_
    // lets a capture replace a file that failed to load.
    entry->monitors = monitors.description();
    entry->monitorIndex = monitor->index;
    entry->derived = false;
    entry->pos = pos;
    entry->size = size;
    keepFile_ = false;
    scheduleSave();
}

void AppState::captureConsoleGeometry(const ConsoleWindow& window, bool keepNormalRect) {
    if (!isPersistent(true) || !window.isVisible())
        return;
    Monitors::MonitorPtr monitor = monitors.fromRect(window.rect());
    WindowPlacement placement;
    if (!monitor || !window.placement(placement))
        return;
    bool created = false;
    auto entry = entryForCurrentMonitors(consoleStates, created);
    entry->monitors = monitors.description();
    entry->monitorIndex = monitor->index;
    entry->derived = false;
    // When the entry already exists and keepNormalRect is true, only the monitor and the maximized
    // flag change; the stored normal rectangle and maximized position stay.
    if (created || !keepNormalRect) {
        const Sys::Rect& r = placement.normalRect;
        entry->normalPos = {r.left, r.top};
        entry->normalSize = {clamp32(int64_t(r.right) - r.left),
                             clamp32(int64_t(r.bottom) - r.top)};
        entry->maxPos = placement.maxPosition;
    }
    entry->maximized = placement.showCmd == WindowPlacement::showMaximized;
    keepFile_ = false;
    scheduleSave();
}

// --- Applying ----------------------------------------------------------------------

template <typename T>
std::shared_ptr<AppState::BestGeometryState<T>> AppState::findBestGeometry(StateList<T>& list) {
    // Without a monitor (a transient display state) nothing can be compared:
    // the stored set-ups stay, and nothing is derived.
    std::vector<Monitors::Record> current;
    Monitors::MonitorPtr primary = monitors.primary();
    // Returns null when the list is empty, when there is no primary monitor, or when the current
    // description does not parse.
    if (list.empty() || !primary || !Monitors::parseDescription(monitors.description(), current))
        return nullptr;
    auto best = std::make_shared<BestGeometryState<T>>();
    for (auto it = list.begin(); it != list.end();) {
        // A result above 0 returns the matching record with no source, so nothing is derived. A
        // result of 0 skips a different set-up. A negative result marks an invalid stored
        // description, which is erased.
        int same = Monitors::compareDescriptions((*it)->monitors, monitors.description());
        if (same > 0) {
            best->state = *it;
            return best;
        }
        if (same == 0) {
            ++it;
            continue;
        }
        wstr message;
        warn(wstr::format(message, L"Invalid geometry description setup found: \"{}\" (deleting)",
                          (*it)->monitors));
        it = list.erase(it);
    }
    if (list.empty())
        return nullptr;
    // The front entry is the most recently created set-up, and it becomes the source for scaling.
    best->source = list.front();
    std::vector<Monitors::Record> records;
    Monitors::parseDescription(best->source->monitors, records);
    // A stored monitorIndex beyond the parsed records falls back to record 0.
    const Monitors::Record& from =
        records[best->source->monitorIndex < records.size() ? best->source->monitorIndex : 0];
    best->origin = {from.left, from.top};
    const Sys::Rect& to = primary->info->monitor;
    best->target = {to.left, to.top};
    int64_t fromWidth = int64_t(from.right) - from.left;
    int64_t fromHeight = int64_t(from.bottom) - from.top;
    // A source width or height of zero or less keeps a scale of 1.0 instead of dividing by it.
    best->scaleX = fromWidth > 0 ? double(int64_t(to.right) - to.left) / double(fromWidth) : 1.0;
    best->scaleY = fromHeight > 0 ? double(int64_t(to.bottom) - to.top) / double(fromHeight) : 1.0;
    auto derived = std::make_shared<GeometryState<T>>();
    derived->monitors = monitors.description();
    derived->derived = true;
    // The derived entry goes to the front with the current description. The next call under the
    // same monitors matches it directly, without deriving again.
    list.push_front(derived);
    best->state = derived;
    return best;
}

Sys::Rect AppState::applyRunGeometry(int32_t height) {
    auto best = findBestGeometry(runStates);
    // With no usable record the box is placed at 0,0, 400 pixels wide, with the caller's height.
    if (!best)
        return {0, 0, 400, height};
    RunState& state = *best->state;
    if (best->source) {
        const RunState& source = *best->source;
        state.pos = derivePoint(source.pos, *best);
        state.size = scaled(source.size, best->scaleX);
    }
    Sys::Rect rect =
        onSomeMonitor(monitors.description(), rectOf(state.pos.x, state.pos.y, state.size, height));
    // The height is never stored: the caller's height replaces whatever the fitted rectangle had.
    return rectOf(rect.left, rect.top, int64_t(rect.right) - rect.left, height);
}

AppState::WindowPlacement AppState::applyConsoleGeometry(int32_t minWidth, int32_t minHeight) {
    WindowPlacement placement;
    // The default rectangle is one pixel larger than the minimums: 300 × 200 gives 0,0,301,201.
    placement.normalRect = rectOf(0, 0, int64_t(minWidth) + 1, int64_t(minHeight) + 1);
    auto best = findBestGeometry(consoleStates);
    if (!best)
        return placement;
    ConsoleState& state = *best->state;
    if (best->source) {
        const ConsoleState& source = *best->source;
        state.normalPos = derivePoint(source.normalPos, *best);
        state.maxPos = derivePoint(source.maxPos, *best);
        state.normalSize = {scaled(source.normalSize.x, best->scaleX),
                            scaled(source.normalSize.y, best->scaleY)};
        state.maximized = source.maximized;
    }
    Sys::Rect rect =
        onSomeMonitor(monitors.description(), rectOf(state.normalPos.x, state.normalPos.y,
                                                     state.normalSize.x, state.normalSize.y));
    int64_t width = int64_t(rect.right) - rect.left;
    int64_t height = int64_t(rect.bottom) - rect.top;
    placement.showCmd =
        state.maximized ? WindowPlacement::showMaximized : WindowPlacement::showNormal;
    placement.maxPosition = state.maxPos;
    // The fitted size is raised to the minimums, so a stored 250-pixel width with minWidth 300
    // becomes 300.
    placement.normalRect = rectOf(rect.left, rect.top, minWidth > width ? minWidth : width,
                                  minHeight > height ? minHeight : height);
    return placement;
}

// --- Saving ------------------------------------------------------------------------

void AppState::scheduleSave() {
    // Without an application only the flag is set, and savePending still writes at shutdown.
    savePending_ = true;
    if (std::shared_ptr<AppServices> app = AppServices::instance())
        app->setTimer(saveTimerId, saveDelayMs);
}

void AppState::savePending() {
    if (savePending_)
        save();
}

void AppState::save() {
    // The pending flag clears even when nothing is written: an empty path before load, or
    // keepFile_.
    savePending_ = false;
    if (path_.empty() || keepFile_)
        return;
    if (runStates.empty() && consoleStates.empty()) {
        // With no entries at all, the file is removed instead of being written empty.
        deleteFile();
        return;
    }
    try {
        writeFile();
    } catch (const std::exception& e) {
        wstr message;
        warn(wstr::format(message, L"Error while saving state to \"{}\". Error: {}", path_,
                          fromUtf8(e.what())));
    }
}

void AppState::writeFile() {
    std::shared_ptr<AppServices> app = AppServices::instance();
    wstr creator;
    wstr::format(creator, L"{} v{}", DataFs::appTitle(), app ? app->appVersionString() : wstr());
    Json::Value root(Json::objectValue);
    Json::Value& header = root[".header"];
    header["creator"] = wstr::toUtf8(creator);
    header["creator_url"] = wstr::toUtf8(DataFs::appWebsite());
    header["format"] = fileFormat;
    header["modified"] = wstr::toUtf8(Sys::isoTimestamp(false));
    header["type"] = "state";
    // A list holding only derived entries is written as an empty array.
    if (!runStates.empty())
        root["geometry"]["launchbox"] = arrayOf(runStates, runElement);
    if (!consoleStates.empty())
        root["geometry"]["console"] = arrayOf(consoleStates, consoleElement);
    std::string text = Json::StyledWriter().write(root);
    Sys::writeFile(path_, text.data(), text.size());
}

// The result is ignored, so a file that is already gone is not an error.
void AppState::deleteFile() {
    ::unlink(wstr::toUtf8(path_).c_str());
}

// --- Points --------------------------------------------------------------------------

wstr AppState::formatPoint(int32_t x, int32_t y) {
    wstr text;
    return wstr::format(text, L"{}x{}", x, y);
}

AppState::Point AppState::parsePoint(const wstr& text) {
    // Tokens are split on space, tab, 'x' and '*', so "640x480" and "640 * 480" both give 640,480.
    // "640" gives 640,0, and a token that is not an integer reads as 0.
    std::vector<wstr> tokens = wstr::tokenize(text, L" \tx*");
    auto value = [&](std::size_t i) {
        if (i >= tokens.size() || !wstr::isInteger(tokens[i]))
            return 0;
        return clamp32(wstr::toInt64(tokens[i], 0));
    };
    return {value(0), value(1)};
}
