// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "core/MeritKinds.h"

// The JSON text of the store's large values, written by hand: the ledger's days are tens of
// thousands of values, written out at every save, and building them as a tree of QJsonValues
// for QJsonDocument to serialize would take several times as long as the disk does.
// Entries are written the way the file is indented, one to a line inside a top-level value.
namespace JsonText {

// Between two entries of one object.
inline constexpr char kSeparator[] = ",\n        ";

void appendNumber(QByteArray& out, qint64 n);
// A JSON string, escaped where needed (day keys and years never are).
void appendString(QByteArray& out, const QString& s);

// One entry each: "yyyy-MM-dd": n; "yyyy-MM-dd": {"keys": n, "clicks": n, "scrolls": n};
// "yyyy": [[24 counts] x 7].
void appendDayTotal(QByteArray& out, const QString& day, qint64 total);
void appendDayKinds(QByteArray& out, const QString& day, const KindCounts& kinds);
void appendPunchCard(QByteArray& out, int year, const PunchCard& card);

// The object of the entries in runs (each run its entries joined by kSeparator; empty runs are
// left out): "{}" when there are none.
QByteArray Object(const QList<QByteArray>& runs);

} // namespace JsonText
