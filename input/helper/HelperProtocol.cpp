// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/helper/HelperProtocol.h"

#include <algorithm>
#include <charconv>

namespace InputHelperProtocol {

char RecordFor(InputKind kind)
{
    switch (kind) {
    case InputKind::Key:
        return kKey;
    case InputKind::Click:
        return kClick;
    case InputKind::Scroll:
        return kScroll;
    case InputKind::Ignored:
        break;
    }
    return 0;
}

InputKind KindOfRecord(char record)
{
    switch (record) {
    case kKey:
        return InputKind::Key;
    case kClick:
        return InputKind::Click;
    case kScroll:
        return InputKind::Scroll;
    default:
        return InputKind::Ignored;
    }
}

std::string RepeatLine(const RepeatCommand& command)
{
    if (!command.enabled)
        return "repeat off\n";
    const int delay = std::clamp(command.delayMs, 1, kMaxMs);
    const int interval = std::clamp(command.intervalMs, 1, kMaxMs);
    return "repeat " + std::to_string(delay) + " " + std::to_string(interval) + "\n";
}

namespace {
// A decimal number of 1 to 5 digits without sign or leading zero, within 1..kMaxMs.
std::optional<int> parseMs(std::string_view text)
{
    if (text.empty() || text.size() > 5 || text.front() == '0')
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxMs)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<RepeatCommand> ParseRepeatLine(std::string_view line)
{
    constexpr std::string_view prefix = "repeat ";
    if (line.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view rest = line.substr(prefix.size());
    if (rest == "off")
        return RepeatCommand{false, 660, 40};
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto delay = parseMs(rest.substr(0, space));
    const auto interval = parseMs(rest.substr(space + 1));
    if (!delay || !interval)
        return std::nullopt;
    return RepeatCommand{true, *delay, *interval};
}

} // namespace InputHelperProtocol
