#pragma once

// Damaged copies of a good compiled translation (".qm"), each named by what
// is wrong with it: the files that reach a device from a stick or an update
// and must never bring a start down.

#include <QByteArray>
#include <QDataStream>
#include <QList>
#include <QPair>
#include <QString>

namespace TranslationDamages {

// One block: tag, 32-bit big-endian length, the bytes.
inline QByteArray block(uchar tag, const QByteArray &content)
{
    QByteArray result;
    QDataStream out(&result, QIODevice::WriteOnly);
    out << quint8(tag) << quint32(content.size());
    result += content;
    return result;
}

// A dependencies block as the translator reads it: names of further
// translations (without ".qm"), looked up beside the file.
inline QByteArray dependencies(const QString &name)
{
    QByteArray names;
    QDataStream out(&names, QIODevice::WriteOnly);
    out << name;
    return block(0x96, names);
}

// good: a translation whose first block is the 5-byte language block, as
// lrelease writes it; installedAs: the base name it is installed under
// ("tqa45-English").
inline QList<QPair<QString, QByteArray>> make(const QByteArray &good, const QString &installedAs)
{
    QByteArray wrongMagic = good;
    wrongMagic[0] = char(wrongMagic.at(0) ^ 0x01);
    return {
            {QStringLiteral("dependency on itself"), good + dependencies(installedAs)},
            {QStringLiteral("dependency on another file"),
             good + dependencies(QStringLiteral("tqa45-German"))},
            {QStringLiteral("unknown block"), good + block(0x55, "abcd")},
            {QStringLiteral("unknown empty block"), good + block(0x01, QByteArray())},
            {QStringLiteral("cut in a block"), good.left(good.size() / 2)},
            {QStringLiteral("cut in a block header"), good.left(good.size() - 3)},
            {QStringLiteral("magic only"), good.left(16)},
            {QStringLiteral("cut in the magic"), good.left(9)},
            {QStringLiteral("wrong magic"), wrongMagic},
            {QStringLiteral("huge"), good + block(0x69, QByteArray(17 * 1024 * 1024, 'x'))},
    };
}

} // namespace TranslationDamages
