/*
 * Rewrites a TrueType file in memory so it reports a new family, style "Regular" and weight 400.
 * renamed_regular_font walks the table directory, writes 400 into the OS/2 table in place, and
 * builds a new name table with name_table. That table is appended, and the name record is pointed
 * at it; the old name bytes stay unused in the file.
 */
#include "rival_font.h"

#include <QtEndian>
#include <utility>
#include <vector>

namespace {

void put16(QByteArray& bytes, int at, quint16 value)
{
    qToBigEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, int at, quint32 value)
{
    qToBigEndian(value, bytes.data() + at);
}

quint16 get16(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 get32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// A name table of Windows Unicode records only.
QByteArray name_table(const std::vector<std::pair<quint16, QString>>& names)
{
    // The header takes 6 bytes and each record 12, with strings after them; for the six names
    // passed below, strings_at is 6 + 72 = 78.
    const int count = static_cast<int>(names.size());
    const int strings_at = 6 + 12 * count;
    QByteArray table(strings_at, '\0');
    QByteArray strings;
    put16(table, 2, static_cast<quint16>(count));
    put16(table, 4, static_cast<quint16>(strings_at));
    for (int i = 0; i < count; ++i) {
        QByteArray text;
        // Each character is written as two bytes, high byte first, so "Regular" takes 14 bytes.
        for (const QChar c : names[i].second) {
            text.append(static_cast<char>(c.unicode() >> 8));
            text.append(static_cast<char>(c.unicode() & 0xFF));
        }
        const int record = 6 + 12 * i;
        put16(table, record, 3);
        put16(table, record + 2, 1);
        put16(table, record + 4, 0x409);
        put16(table, record + 6, names[i].first);
        put16(table, record + 8, static_cast<quint16>(text.size()));
        // The offset counts from the start of the string area: it is the area's length before this
        // string is appended.
        put16(table, record + 10, static_cast<quint16>(strings.size()));
        strings.append(text);
    }
    return table + strings;
}

} // namespace

QByteArray renamed_regular_font(const QByteArray& font, const QString& family)
{
    QByteArray result = font;
    // The table count sits at byte 4, and 16-byte records start at byte 12, each with its table
    // offset at +8 and length at +12. Offsets are read from the unchanged `font`, and appending to
    // `result` moves no earlier byte, so the tables can come in either order.
    const int tables = get16(font, 4);
    for (int i = 0; i < tables; ++i) {
        const int record = 12 + 16 * i;
        const QByteArray tag = font.mid(record, 4);
        if (tag == "OS/2") {
            put16(result, static_cast<int>(get32(font, record + 8)) + 4, 400);
        } else if (tag == "name") {
            // The new table goes at the end; readers find it by its record.
            while (result.size() % 4 != 0)
                result.append('\0');
            const QByteArray names = name_table({{1, family}, {2, "Regular"}, {4, family + " Regular"},
                {6, QString(family).remove(' ') + "-Regular"}, {16, family}, {17, "Regular"}});
            put32(result, record + 8, static_cast<quint32>(result.size()));
            put32(result, record + 12, static_cast<quint32>(names.size()));
            result.append(names);
        }
    }
    return result;
}
