/*
 * Decodes raw file bytes into UTF-8, and from there into wstr, choosing the encoding from a
 * byte-order mark: UTF-32 or UTF-16 in either byte order, or UTF-8, whose mark is dropped.
 * Unmarked bytes are kept as they are when they form valid UTF-8, and are otherwise read as
 * Windows-1252. Malformed marked text throws std::runtime_error naming the source. readTextFile
 * maps the file, tells unreadable, empty and oversized files apart, and passes the mapped view to
 * decodeTextToUtf8.
 */
#include "core/Utf.h"

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>
#include <sys/stat.h>
#include <utf8.h>
#include <vector>

#include "core/MappedFile.h"

namespace Utf {
namespace {

bool startsWith(const uint8_t* bytes, size_t count, std::initializer_list<uint8_t> mark) {
    if (count < mark.size())
        return false;
    // count was checked against mark.size(), so reading bytes[i] stays inside the buffer.
    size_t i = 0;
    for (uint8_t b : mark) {
        if (bytes[i++] != b)
            return false;
    }
    return true;
}

uint32_t unitAt(const uint8_t* p, size_t width, bool bigEndian) {
    uint32_t unit = 0;
    for (size_t i = 0; i < width; ++i) {
        // Example: bytes 0x12 0x34 give 0x1234 big-endian and 0x3412 little-endian.
        size_t shift = bigEndian ? (width - 1 - i) * 8 : i * 8;
        unit |= uint32_t(p[i]) << shift;
    }
    return unit;
}

std::string nameOf(const wstr& name) {
    return wstr::toUtf8(name);
}

void decodeUtf32(std::string& out, const uint8_t* payload, size_t count, bool bigEndian,
                 const wstr& name) {
    auto fail = [&] {
        return std::runtime_error(
            fmt::format("Invalid UTF-32 encoding detected in \"{}\"", nameOf(name)));
    };
    // A byte count that is not a multiple of four means the text was cut short.
    if (count % 4 != 0)
        throw fail();
    try {
        // utf8::append throws on values that are not code points, such as surrogates or anything
        // above 0x10FFFF; that is reported as the same encoding error.
        for (size_t i = 0; i < count; i += 4)
            utf8::append(unitAt(payload + i, 4, bigEndian), std::back_inserter(out));
    } catch (const utf8::exception&) {
        throw fail();
    }
}

void decodeUtf16(std::string& out, const uint8_t* payload, size_t count, bool bigEndian,
                 const wstr& name) {
    auto fail = [&] {
        return std::runtime_error(
            fmt::format("Invalid UTF-16 encoding detected in \"{}\"", nameOf(name)));
    };
    // A last byte alone is a unit cut short: the text was truncated.
    if (count % 2 != 0)
        throw fail();
    size_t units = count / 2;
    for (size_t i = 0; i < units; ++i) {
        uint32_t unit = unitAt(payload + 2 * i, 2, bigEndian);
        // A trail surrogate with no lead before it is malformed.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            throw fail();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t trail = i + 1 < units ? unitAt(payload + 2 * (i + 1), 2, bigEndian) : 0;
            if (trail < 0xDC00 || trail > 0xDFFF)
                throw fail();
            // Folds a lead and a trail into one code point. Example: 0xD83D and 0xDE00 give
            // 0x360F400 + 0xDE00 - 0x35FDC00 = 0x1F600.
            unit = (unit << 10) + trail - 0x35FDC00;
            ++i;
        }
        utf8::append(unit, std::back_inserter(out));
    }
}

void decodeMarkedUtf8(std::string& out, const uint8_t* bytes, size_t count, const wstr& name) {
    const char* begin = reinterpret_cast<const char*>(bytes);
    // The mark itself is valid UTF-8, so the whole buffer is checked, and the reported offset
    // counts from the start of the file, mark included.
    const char* bad = utf8::find_invalid(begin, begin + count);
    if (bad != begin + count)
        throw std::runtime_error(fmt::format(
            "Invalid UTF-8 encoding detected in \"{}\" at offset {}", nameOf(name), bad - begin));
    out.assign(begin + 3, begin + count);
}

// Windows-1252 through the one converter of wstr, which never fails on it
// (its five undefined bytes become the C1 controls of the same value). That
// conversion gives nothing for a text starting with NUL and drops trailing
// NULs: both are kept aside and put back.
void decodeAnsi(std::string& out, const uint8_t* bytes, size_t count) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    // Example: "\0A\0\0" gives first 1 and end 2, so the output is one NUL, "A", then two NULs.
    // With all NULs, first is count and end is 0, so only the leading NULs are written.
    const size_t first = std::min(text.find_first_not_of('\0'), count);
    const size_t end = text.find_last_not_of('\0') + 1; // 0 when all NUL
    out.assign(first, '\0');
    if (end > first)
        out += wstr::toUtf8(
            wstr::fromMultiByte(text.data() + first, int64_t(end - first), wstr::codePageAnsi));
    out.append(count - std::max(first, end), '\0');
}

} // namespace

void decodeTextToUtf8(std::string& out, const uint8_t* bytes, size_t count, const wstr& name) {
    out.clear();
    // The UTF-32 little-endian mark begins with the UTF-16 little-endian one, so it must be tested
    // first; FF FE 00 00 is therefore always read as UTF-32.
    if (startsWith(bytes, count, {0xFF, 0xFE, 0x00, 0x00}))
        return decodeUtf32(out, bytes + 4, count - 4, false, name);
    if (startsWith(bytes, count, {0x00, 0x00, 0xFE, 0xFF}))
        return decodeUtf32(out, bytes + 4, count - 4, true, name);
    if (startsWith(bytes, count, {0xFF, 0xFE}))
        return decodeUtf16(out, bytes + 2, count - 2, false, name);
    if (startsWith(bytes, count, {0xFE, 0xFF}))
        return decodeUtf16(out, bytes + 2, count - 2, true, name);
    if (startsWith(bytes, count, {0xEF, 0xBB, 0xBF}))
        return decodeMarkedUtf8(out, bytes, count, name);
    const char* begin = reinterpret_cast<const char*>(bytes);
    // Empty input leaves out empty without throwing.
    if (count == 0)
        return;
    // Valid UTF-8, which includes plain ASCII, is copied unchanged; only invalid bytes lead to the
    // Windows-1252 reading.
    if (utf8::is_valid(begin, begin + count))
        out.assign(begin, begin + count);
    else
        decodeAnsi(out, bytes, count);
}

void decodeText(wstr& out, const uint8_t* bytes, size_t count, const wstr& name) {
    std::string utf8;
    decodeTextToUtf8(utf8, bytes, count, name);
    out = wstr::fromMultiByte(utf8.data(), static_cast<int64_t>(utf8.size()), wstr::codePageUtf8);
}

ReadResult readTextFile(std::string& out, const wstr& path, uint64_t maxSize) {
    out.clear();
    MappedFile file;
    if (!file.open(path, maxSize)) {
        if (file.error() != 0)
            return ReadResult::Unreadable;
        // Nothing was read: the file is empty, or larger than allowed.
        struct stat st;
        // If stat fails as well, the file is reported as Empty.
        bool hasBytes = stat(wstr::toUtf8(path).c_str(), &st) == 0 && st.st_size > 0;
        return hasBytes ? ReadResult::TooLarge : ReadResult::Empty;
    }
    // The path serves as the name in any decoding error.
    decodeTextToUtf8(out, file.view(), file.viewSize(), path);
    return ReadResult::Read;
}

} // namespace Utf
