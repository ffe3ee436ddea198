#pragma once

// A configuration file as the device keeps it, of a given number of values:
// groups of 20 values of the four types. bench_config loads and writes such
// files; bench_vlfstartup starts the device program on one.

#include <QByteArray>

inline constexpr int kValuesPerGroup = 20;

// The file's text; values are rounded down to whole groups.
inline QByteArray makeConfigFile(int values)
{
    QByteArray xml = "<!DOCTYPE XML-Configuration>\n<config>\n";
    for (int g = 0; g < values / kValuesPerGroup; ++g) {
        xml += "  <key name=\"Group" + QByteArray::number(g) + "\">\n";
        for (int v = 0; v < kValuesPerGroup; ++v) {
            const QByteArray name = "Value" + QByteArray::number(v);
            switch (v % 4) {
            case 0:
                xml += "    <value name=\"" + name +
                       "\" type=\"long\" min=\"0\" max=\"1000\" step=\"1\">" +
                       QByteArray::number(v) + "</value>\n";
                break;
            case 1:
                xml += "    <value name=\"" + name + "\" type=\"string\">text " +
                       QByteArray::number(v) + "</value>\n";
                break;
            case 2:
                xml += "    <value name=\"" + name + "\" type=\"double\">" +
                       QByteArray::number(v, 'f', 16) + "</value>\n";
                break;
            default:
                xml += "    <value name=\"" + name + "\" type=\"bool\">true</value>\n";
                break;
            }
        }
        xml += "  </key>\n";
    }
    xml += "</config>\n";
    return xml;
}
