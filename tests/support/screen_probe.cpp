/*
 * Reads colours from a QImage and groups them into runs, counts and clusters. A pixel outside the
 * image reads as an invalid colour, which matches no colour, and the searches build on that
 * comparison.
 */
#include "screen_probe.h"

#include <cstdlib>

namespace screen_probe {

QColor pixel(const QImage& image, int x, int y)
{
    if (!image.valid(x, y))
        return {};
    return QColor(image.pixel(x, y));
}

bool same_color(const QColor& a, const QColor& b, int tolerance)
{
    return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance
        && std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

int find_run(const QImage& image, int x, int from_y, int to_y, const QColor& color, int minimum)
{
    int run_start = -1;
    for (int y = from_y; y <= to_y; ++y) {
        // Only from_y to to_y - 1 are read; the pass at to_y counts as outside, so a run reaching
        // the end still closes. A run over rows 10 to 19 closes at y = 20 and, with minimum 10,
        // gives (10 + 19) / 2 = 14.
        const bool inside = y < to_y && same_color(pixel(image, x, y), color);
        if (inside && run_start < 0)
            run_start = y;
        if (!inside && run_start >= 0) {
            if (y - run_start >= minimum)
                return (run_start + y - 1) / 2;
            run_start = -1;
        }
    }
    return -1;
}

int count_differing(const QImage& image, const QRect& area, const QColor& background)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!same_color(pixel(image, x, y), background, 24))
                ++count;
    return count;
}

QList<QRect> text_clusters(const QImage& image, const QRect& area, const QColor& background, int gap)
{
    QList<QRect> clusters;
    int last_marked = -1000;
    for (int x = area.left(); x <= area.right(); ++x) {
        if (count_differing(image, QRect(x, area.top(), 1, area.height()), background) == 0)
            continue;
        // With gap 6, marked columns 10 and 16 share one box, while 17 after 10 starts another;
        // the start value of -1000 makes the first marked column open a box.
        if (x - last_marked > gap)
            clusters.append(QRect(x, area.top(), 1, area.height()));
        else
            clusters.last().setRight(x);
        last_marked = x;
    }
    return clusters;
}

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A trailing empty piece is dropped: "a\n" gives one line, "a\n\n" gives "a" and an empty
    // line.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace screen_probe
