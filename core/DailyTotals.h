// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMap>
#include <QString>

// Merit of each day, keyed by the day's "yyyy-MM-dd".
using DailyTotals = QMap<QString, qint64>;
