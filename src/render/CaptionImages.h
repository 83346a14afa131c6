#pragma once

#include <QImage>
#include <QString>

namespace tavelo {

struct EditSettings;

// The key of a caption picture in the process-wide cache: the trimmed text, the font size (with at
// least one fractional digit), bold, the text colour, box on or off, the box colour and the output
// size, joined by "|" ("Hello|44.0|true|…|1920x1080").
QString captionKey(const QString& text, const EditSettings& settings, int width, int height);

// The caption picture for an output of width × height pixels (premultiplied ARGB32, sRGB): the
// trimmed text in the UI family, centred and word-wrapped within 84 % of the output width, on a
// rounded box or with a dark outline as the settings say. Never larger than the output: a caption
// that would be taller keeps the lines that fit, from its first. Null for text that is empty after
// trimming or a size that gives no picture. Pictures come from a process-wide cache.
QImage captionImage(const QString& text, const EditSettings& settings, int width, int height);

} // namespace tavelo
