#pragma once
#include <QByteArray>
#include <QString>

// Returns `font` (a TrueType file) renamed to `family` with style "Regular"
// and weight 400: a stand-in for a system font of the same family as the
// scene's own but of another weight.
QByteArray renamed_regular_font(const QByteArray& font, const QString& family);
