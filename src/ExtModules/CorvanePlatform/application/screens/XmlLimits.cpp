/*
 * Walks the content once with a stream reader and stops at the first thing to refuse, reporting
 * the reader's position.
 */
#include "XmlLimits.h"

#include <QByteArray>
#include <QXmlStreamReader>

XmlLimitsProblem checkXmlLimits(const QByteArray &content, int maxDepth)
{
    QXmlStreamReader reader(content);
    XmlLimitsProblem problem;
    const auto fail = [&](const QString &reason) {
        problem.reason = reason;
        problem.line = reader.lineNumber();
        problem.column = reader.columnNumber();
        return problem;
    };
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty() ||
                !reader.notationDeclarations().isEmpty() ||
                reader.text().contains(QLatin1String("<!ENTITY"))) {
                return fail(QStringLiteral("entity declarations are not allowed"));
            }
            break;
        case QXmlStreamReader::StartElement:
            // The root counts as depth 1: with a bound of 2, a third nested element is refused.
            if (++depth > maxDepth)
                return fail(QStringLiteral("elements nested deeper than %1").arg(maxDepth));
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A parse error also ends the loop above, so it is picked up here. The refusals inside the
    // loop return earlier and leave wellFormed true.
    if (reader.hasError()) {
        fail(reader.errorString());
        problem.wellFormed = false;
    }
    return problem;
}
