// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <charconv>

namespace JsonText {

void appendNumber(QByteArray& out, qint64 n)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, result.ptr - buf);
}

void appendString(QByteArray& out, const QString& s)
{
    bool plain = true;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f || u == u'"' || u == u'\\') {
            plain = false;
            break;
        }
    }
    if (plain) {
        out += '"';
        for (QChar c : s)
            out += char(c.unicode());
        out += '"';
        return;
    }
    const QByteArray quoted = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact); // ["..."]
    out += quoted.mid(1, quoted.size() - 2);
}

void appendDayTotal(QByteArray& out, const QString& day, qint64 total)
{
    appendString(out, day);
    out += ": ";
    appendNumber(out, total);
}

void appendDayKinds(QByteArray& out, const QString& day, const KindCounts& kinds)
{
    appendString(out, day);
    out += ": {\"keys\": ";
    appendNumber(out, kinds.keys);
    out += ", \"clicks\": ";
    appendNumber(out, kinds.clicks);
    out += ", \"scrolls\": ";
    appendNumber(out, kinds.scrolls);
    out += '}';
}

void appendPunchCard(QByteArray& out, int year, const PunchCard& card)
{
    appendString(out, QString::number(year));
    out += ": [";
    for (int weekday = 0; weekday < PunchCard::kWeekdays; ++weekday) {
        out += weekday == 0 ? "\n            [" : ",\n            [";
        for (int hour = 0; hour < PunchCard::kHours; ++hour) {
            if (hour > 0)
                out += ", ";
            appendNumber(out, card.at(weekday, hour));
        }
        out += ']';
    }
    out += "\n        ]";
}

QByteArray Object(const QList<QByteArray>& runs)
{
    qsizetype size = 8;
    for (const QByteArray& run : runs)
        size += run.size() + qsizetype(sizeof kSeparator);
    QByteArray out;
    out.reserve(size);
    out += "{\n        ";
    bool any = false;
    for (const QByteArray& run : runs) {
        if (run.isEmpty())
            continue;
        if (any)
            out += kSeparator;
        out += run;
        any = true;
    }
    if (!any)
        return QByteArrayLiteral("{}");
    out += "\n    }";
    return out;
}

} // namespace JsonText
