#pragma once

#include <QList>
#include <QString>
#include <QUrl>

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
    // Html: the markup after safeHtml; Plain: the trimmed text.
    QString text;

    // Images drawn from descriptions and notices are shown at most this wide and high, and
    // their downloads stop at this many bytes.
    static constexpr int kMaxImageSide = 1200;
    static constexpr qint64 kMaxImageBytes = 2 * 1024 * 1024;

    [[nodiscard]] static RichContent parse(const QString &description);

    // The panel's markup rebuilt from an allow-list, so that drawing it fetches nothing it
    // should not: formatting tags and their plain attributes stay; <img> only with a src that
    // isAllowedRemoteUrl accepts (its size capped), links only to such addresses; scripts,
    // style sheets, frames, comments, background images and url() in styles go. Every tag
    // and attribute is written out anew, so what the renderer reads is what was checked.
    [[nodiscard]] static QString safeHtml(const QString &html);

    // A picture or link outside text may point at: http or https to a host on the public
    // network. Loopback, private, link-local, carrier-grade NAT, multicast and unspecified
    // addresses are refused, and so are names that only ever mean this machine or the local
    // network (localhost, *.local, *.lan, *.internal, *.home.arpa, names without a dot).
    [[nodiscard]] static bool isAllowedRemoteUrl(const QUrl &url);
    // One Markdown line's inline emphasis as styled text: **bold**, *italic*, the rest escaped.
    [[nodiscard]] static QString inlineMarkup(const QString &line);
};

} // namespace corvana
