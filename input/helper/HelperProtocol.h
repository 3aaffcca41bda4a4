// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What passes between the app and zorbel-input-helper, the privileged program that reads the
// input devices on a Wayland session. Free of Qt: both sides compile this file.
//
// Helper to app, on the helper's standard output: one byte per record, nothing else ever.
//   'r'  once, before any other record: the helper reads the devices of seat0 (hot-plug
//        included) and counts from now on.
//   'k'  a key press, or one auto-repeat of a held key; never a modifier key.
//   'c'  a mouse-button press (a tap on a touchpad included).
//   's'  one scroll event (a wheel step, or one frame of a finger or continuous scroll);
//        the app groups them into gestures, as it does for every other source.
// A record carries no key code, key name, button number, position, time or device: every
// key gives the same byte, so which keys were typed cannot be told from the stream.
//
// App to helper, on the helper's standard input: ASCII lines, each at most kMaxLineLength
// bytes with its newline, telling the keyboard's auto-repeat as the desktop has it:
//   "repeat <delay ms> <interval ms>\n"   repeats start one delay after a press, then come
//                                         once per interval (the rate is 1000 / interval)
//   "repeat off\n"                        held keys do not repeat
// Numbers are decimal, 1 to 65535 (the X keyboard extension's range). The helper starts with
// the X server's defaults (660 ms, 40 ms) until told otherwise, and ignores any other line.
// End of file on its standard input, or its standard output closing, ends the helper.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "input/InputKind.h"

namespace InputHelperProtocol {

inline constexpr char kReady = 'r';
inline constexpr char kKey = 'k';
inline constexpr char kClick = 'c';
inline constexpr char kScroll = 's';

// The record for a counted kind; 0 for InputKind::Ignored (nothing is written).
char RecordFor(InputKind kind);
// The kind a record stands for; Ignored for the ready record and for any unknown byte.
InputKind KindOfRecord(char record);

inline constexpr std::size_t kMaxLineLength = 64;
inline constexpr int kMaxMs = 65535;

struct RepeatCommand {
    bool enabled = true;
    int delayMs = 660;
    int intervalMs = 40;
    bool operator==(const RepeatCommand&) const = default;
};

// The line (with its newline) that tells the helper these settings; values are clamped to
// the range above.
std::string RepeatLine(const RepeatCommand& command);
// One line without its newline; nullopt when it is not a well-formed repeat command.
std::optional<RepeatCommand> ParseRepeatLine(std::string_view line);

// Cuts a byte stream into lines. A line longer than kMaxLineLength is dropped whole, up to
// and including its newline, so a stream that never ends a line cannot grow the buffer.
class LineReader {
public:
    template <typename OnLine> void feed(const char* data, std::size_t size, OnLine&& onLine)
    {
        for (std::size_t i = 0; i < size; ++i) {
            const char ch = data[i];
            if (ch == '\n') {
                if (!m_overlong)
                    onLine(std::string_view(m_line));
                m_line.clear();
                m_overlong = false;
            } else if (!m_overlong) {
                if (m_line.size() + 1 >= kMaxLineLength) {
                    m_overlong = true;
                    m_line.clear();
                } else {
                    m_line.push_back(ch);
                }
            }
        }
    }

    // A line longer than any the app sends has begun: what comes in is not the app's.
    bool overlong() const { return m_overlong; }

private:
    std::string m_line;
    bool m_overlong = false;
};

} // namespace InputHelperProtocol
