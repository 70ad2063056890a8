#pragma once
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <string>
#include <vector>

// Reading a screenshot of the scene: colours at points, filled runs and
// words of text, so that tests can find what the layout put where.
namespace screen_probe {

QColor pixel(const QImage& image, int x, int y);
// Equal within a small tolerance per channel.
bool same_color(const QColor& a, const QColor& b, int tolerance = 3);

// The middle of the first vertical run, at column x between from_y and
// to_y, of at least `minimum` pixels of `color`; -1 when there is none.
int find_run(const QImage& image, int x, int from_y, int to_y, const QColor& color, int minimum);

// How many pixels of `area` differ from `background` (text, icons).
int count_differing(const QImage& image, const QRect& area, const QColor& background);

// Bounding boxes, left to right, of the groups of columns in `area` that
// hold something other than `background`; groups closer than `gap` pixels
// belong together, so each box is one word or label.
QList<QRect> text_clusters(const QImage& image, const QRect& area, const QColor& background, int gap = 6);

// Lines of a text file, with LF or CR LF endings.
std::vector<std::string> split_lines(const std::string& text);

} // namespace screen_probe
