// Runs the outside-XML pre-pass over arbitrary bytes with bounds taken from
// the input, and the DOM parser over what it lets through: nothing may crash,
// and a document that passes holds no element nested deeper and none with
// more attributes than the bounds allow.

#include "OutsideXml.h"

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QVector>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    OutsideXmlBounds bounds;
    bounds.maxDepth = 1 + data[0] % 16;
    bounds.maxAttributes = data[1] % 8;
    bounds.maxBytes = 64 * 1024;
    bounds.maxElements = 4096;
    const QByteArray content(reinterpret_cast<const char *>(data + 2), int(size - 2));
    const OutsideXmlProblem problem = checkOutsideXml(content, bounds);
    if (!problem.ok())
        return 0;
    QDomDocument document;
    if (!document.setContent(content, false))
        return 0;
    // Walked without recursion: depth and attributes of every element.
    QVector<QPair<QDomNode, int>> open {{document.documentElement(), 1}};
    while (!open.isEmpty()) {
        const auto [node, depth] = open.takeLast();
        if (!node.isElement())
            continue;
        if (depth > bounds.maxDepth || node.attributes().count() > bounds.maxAttributes)
            std::abort();
        for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
            open.append({child, depth + 1});
    }
    return 0;
}
