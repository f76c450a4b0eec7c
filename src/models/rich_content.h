#pragma once

#include <QList>
#include <QString>

// How a plan description is shown: a feature list (the panels' JSON of {"feature", "support"}),
// HTML, Markdown lines, or plain text, tested in that order on the trimmed text.
namespace corvana {

struct RichContent
{
    enum class Kind { Empty, Features, Html, Markdown, Plain };

    struct Feature
    {
        QString text;
        bool supported = false;
        friend bool operator==(const Feature &, const Feature &) = default;
    };

    struct Line
    {
        enum class Type { Gap, Heading, Bullet, Text };
        Type type = Type::Text;
        // Heading: the plain heading text. Bullet and Text: styled text (Qt's StyledText:
        // escaped, with <b> and <i> for the inline emphasis); a bullet without its "• ".
        QString text;
        friend bool operator==(const Line &, const Line &) = default;
    };

    Kind kind = Kind::Empty;
    QList<Feature> features;
    QList<Line> lines;
    // Html: the markup as written; Plain: the trimmed text.
    QString text;

    [[nodiscard]] static RichContent parse(const QString &description);
    // One Markdown line's inline emphasis as styled text: **bold**, *italic*, the rest escaped.
    [[nodiscard]] static QString inlineMarkup(const QString &line);
};

} // namespace corvana
