#pragma once

#include <QString>

class QByteArray;

// What a reader of an outside XML file (help, wizard) checks before it hands
// the content to the DOM parser, which has no limits of its own: no entity or
// notation declarations, and no element nesting deeper than the reader's
// bound.
struct XmlLimitsProblem
{
    QString reason; // empty: the content may be parsed
    qint64 line = 0;
    qint64 column = 0;
    // False when the reason is the stream reader's own error (the content is
    // not well-formed); a reader may leave that to the DOM parser instead.
    bool wellFormed = true;
};

XmlLimitsProblem checkXmlLimits(const QByteArray &content, int maxDepth);
