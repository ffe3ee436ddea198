#pragma once

#include <QString>

class QByteArray;

// One reader for every XML file that comes from outside the device (a
// configuration import or backup, the help, a wizard, the live configuration
// when it is dumped): a bounded streaming pass that runs before any DOM
// parse. The DOM parser and the stream reader have no limits of their own:
// deep nesting exhausts the stack, thousands of attributes on one element
// cost quadratic time in the duplicate check, and entity declarations expand.
struct OutsideXmlBounds
{
    qint64 maxBytes = 8 * 1024 * 1024;
    int maxDepth = 64;
    int maxAttributes = 64;           // on one element
    qint64 maxElements = 1000 * 1000; // in the whole document
};

struct OutsideXmlProblem
{
    QString reason; // empty: the content may be handed to the DOM parser
    qint64 line = 0;
    qint64 column = 0;
    // False when the reason is the stream reader's own error (the content is
    // not well-formed), which a caller may leave to the DOM parser to report.
    bool wellFormed = true;
    bool ok() const { return reason.isEmpty(); }
};

// The pass over content already in memory. Bounds are checked by a lexical
// scan that costs one look at each character (so a bound is refused before
// the stream reader spends time on it); then the stream reader checks that
// the content is well-formed. A document type declaration with an internal
// subset (where entities are declared) is refused, and so is a UTF-16 or
// UTF-32 text without a byte-order mark.
OutsideXmlProblem checkOutsideXml(const QByteArray &content, const OutsideXmlBounds &bounds);

// The lexical scan of checkOutsideXml alone, for a reader that runs the
// stream reader itself right after (the configuration store).
OutsideXmlProblem checkOutsideXmlBounds(const QByteArray &content, const OutsideXmlBounds &bounds);

// Whether readOutsideFile follows a symbolic link at the file's own name.
enum class OutsideLinks { Follow, Refuse };

// Reads an outside file for checkOutsideXml: only a regular file (a FIFO, a
// device or a folder is refused before it is opened, and the file is opened
// without blocking), at most maxBytes (a larger file is refused, also one that
// grows while it is read). With OutsideLinks::Refuse a name that is a symbolic
// link is refused, also one put in place between the check and the open.
// False with the reason on any failure.
bool readOutsideFile(const QString &path, qint64 maxBytes, QByteArray *content, QString *reason,
                     OutsideLinks links = OutsideLinks::Follow);
