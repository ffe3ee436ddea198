#pragma once

#include <QImage>
#include <QString>

// Decoded PNG pictures of the compiled-in bundles, shared by everything that
// shows them (widgets, menu icons): each file is decoded once per process and
// handed out as an implicitly shared copy, so a screen built again, or forty
// menu rows with the same icon, cost a lookup instead of a decode. Only
// QImage is kept (no window-system object), so the cache may outlive the
// application object. Bounded by the decoded size; the least recently used
// pictures go first. Any thread.
namespace PictureCache {

// Decoded bytes kept at most (all pictures of both bundles take about 4 MB).
constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

// The picture of the PNG file at path, decoded on first use; null when the
// file is missing or unreadable. A miss is not remembered, so a bundle
// registered later is still found.
QImage png(const QString &path);

// Forgets every picture (a test that registers other bundles under the same
// names calls it).
void clear();

} // namespace PictureCache
