#pragma once

#include <QString>

#include <functional>

class QFont;

// The search and the remembered answers behind every fitting of a text to a
// box (FontSizes::fitPointSize, the jog dial's text strip). Measuring a text
// at a size costs a font engine the first time that size is used, which with
// a desktop's font configuration is a costly match of its own: the search
// measures as few sizes as it can, and each text is fitted once per font and
// box. GUI thread only.
namespace FontFitting {

// The largest size from `from` down to the minimum (at least 1) for which
// fits is true, else the minimum; `from` itself when it is below the
// minimum. The sizes that fit must form a range from the lowest up (text
// grows with the size). guess, when given, is asked once `from` failed and
// names the size to try first; it saves measurements and never changes the
// answer.
int largestFitting(int from, int minimumSize, const std::function<bool(int)> &fits,
                   const std::function<int()> &guess = nullptr);

// Everything of a font that its measurements depend on, as part of a key.
QString fontKey(const QFont &font);

// The answer remembered under the key, else fit's answer, which is then
// remembered. The key must name everything the fitting depends on (fontKey
// for the font, the text, the box and the rule). A bounded number of answers
// is kept; all are forgotten when the application's fonts change, since the
// same description may then resolve to another face.
int remembered(const QString &key, const std::function<int()> &fit);

void forgetAll();

} // namespace FontFitting
