#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

class QTranslator;

// The one way into the program for a compiled translation (".qm"): the user
// interface's language and the log's English texts both load through here.
//
// QTranslator trusts a file: it follows the offsets of its lookup tables
// without bounds, and it loads every file a dependencies block names (a file
// naming itself recursed until the stack ran out, at every start). A file is
// therefore read once, as a regular file within MaxFileSize, checked, and the
// translator is loaded from those same bytes, which it keeps.
//
// Accepted blocks are the ones the program's own translations hold: the
// lookup tables (hashes, messages, contexts), the plural rules and the
// language name. Dependencies and every other block are refused.
namespace TranslationLoader {

constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
// The small blocks: a plural rule set and a language name.
constexpr quint32 MaxNumerusRulesSize = 256;
constexpr quint32 MaxLanguageSize = 64;

// Whether the bytes are a translation the translator can use without reading
// outside them or loading anything else; the reason when not.
bool isUsable(const QByteArray &content, QString *reason = nullptr);
bool isUsableFile(const QString &path, QString *reason = nullptr);

// The checked translation of the file, or null with the reason.
std::unique_ptr<QTranslator> load(const QString &path, QString *reason = nullptr);

} // namespace TranslationLoader
