// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MeritKinds.h"

qint64& KindCounts::operator[](MeritKind kind)
{
    switch (kind) {
    case MeritKind::Click:
        return clicks;
    case MeritKind::Scroll:
        return scrolls;
    case MeritKind::Key:
        break;
    }
    return keys;
}

qint64 KindCounts::operator[](MeritKind kind) const
{
    return const_cast<KindCounts&>(*this)[kind];
}

bool KindsAddUp(const KindCounts& kinds, qint64 total)
{
    // In 128 bits: three counts near the 64-bit limit must not wrap into a false match.
    const __int128 sum = __int128(kinds.keys) + __int128(kinds.clicks) + __int128(kinds.scrolls);
    return sum == __int128(total);
}

std::optional<KindCounts> KnownKinds(const DailyKinds& kinds, const DailyTotals& totals, const QString& key)
{
    const auto it = kinds.constFind(key);
    if (it == kinds.constEnd() || !KindsAddUp(*it, totals.value(key, 0)))
        return std::nullopt;
    return *it;
}
