/*
 * Sorts a plan description into one kind and fills only the fields that kind uses. The first test
 * that succeeds in parse decides, and text that passes none of them stays plain. Only Markdown is
 * split into lines, with bullets and text lines going through inlineMarkup, which escapes the
 * source text before adding its own tags.
 */
#include "models/rich_content.h"

#include "base/json_read.h"

#include <QRegularExpression>

namespace corvana {

namespace {

// An empty result tells parse that this is no feature list, so "[]" or an array without one usable
// entry goes on to the later tests and ends as plain text.
QList<RichContent::Feature> featuresOf(const QString &text)
{
    QList<RichContent::Feature> features;
    const QByteArray utf8 = text.toUtf8();
    const auto parsed = json::tryParse(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!parsed || !parsed->is_array())
        return features;
    for (const auto &item : *parsed) {
        if (!item.is_object())
            continue;
        const json::Value *feature = json::member(item, "feature");
        if (!feature)
            continue;
        const QString featureText = json::qtext(feature).trimmed();
        if (featureText.isEmpty())
            continue;
        features.append(RichContent::Feature{featureText, json::isTrue(json::member(item, "support"))});
    }
    return features;
}

bool looksLikeHtml(const QString &text)
{
    // A letter must follow "<" directly, so "a < b" or "<3" does not count as HTML.
    static const QRegularExpression tag(QStringLiteral("<[a-zA-Z][^>]*>"));
    return tag.match(text).hasMatch();
}

bool looksLikeMarkdown(const QString &text)
{
    // Multiline mode lets ^ match at every line start, so one marked line anywhere is enough. The
    // blank after the marker keeps "-5" from counting as a bullet.
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-*+]\\s"), QRegularExpression::MultilineOption);
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s"), QRegularExpression::MultilineOption);
    return text.contains(QLatin1String("**")) || bullet.match(text).hasMatch() || heading.match(text).hasMatch();
}

// Only the end is cut, because leading blanks are indentation that keepLeadingBlanks turns into
// visible space. This also drops the "\r" of CRLF line ends.
QString rightTrimmed(const QString &line)
{
    qsizetype end = line.size();
    while (end > 0 && line.at(end - 1).isSpace())
        --end;
    return line.left(end);
}

// Leading blanks survive styled text only as non-breaking spaces.
QString keepLeadingBlanks(const QString &escaped)
{
    qsizetype n = 0;
    while (n < escaped.size() && (escaped.at(n) == QLatin1Char(' ') || escaped.at(n) == QLatin1Char('\t')))
        ++n;
    if (n == 0)
        return escaped;
    QString lead;
    for (qsizetype i = 0; i < n; ++i)
        lead += escaped.at(i) == QLatin1Char('\t') ? QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;")
                                                   : QStringLiteral("&nbsp;");
    return lead + escaped.mid(n);
}

} // namespace

QString RichContent::inlineMarkup(const QString &line)
{
    // The two-star form has to come first, or "**b**" would match as italic "*b". The lazy groups
    // end at the nearest closing marker, so "**a** and **b**" gives two bold parts.
    static const QRegularExpression emphasis(QStringLiteral("\\*\\*(.+?)\\*\\*|\\*(.+?)\\*"));
    QString out;
    qsizetype at = 0;
    auto it = emphasis.globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        out += line.mid(at, match.capturedStart() - at).toHtmlEscaped();
        // The start of group 1 is -1 when the italic alternative matched.
        if (match.capturedStart(1) >= 0)
            out += QStringLiteral("<b>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</b>");
        else
            out += QStringLiteral("<i>") + match.captured(2).toHtmlEscaped() + QStringLiteral("</i>");
        at = match.capturedEnd();
    }
    out += line.mid(at).toHtmlEscaped();
    // This runs after escaping, which would otherwise turn the "&" of each "&nbsp;" into "&amp;".
    return keepLeadingBlanks(out);
}

RichContent RichContent::parse(const QString &description)
{
    RichContent content;
    const QString text = description.trimmed();
    if (text.isEmpty())
        return content;

    content.features = featuresOf(text);
    if (!content.features.isEmpty()) {
        content.kind = Kind::Features;
        return content;
    }
    if (looksLikeHtml(text)) {
        content.kind = Kind::Html;
        content.text = text;
        return content;
    }
    if (!looksLikeMarkdown(text)) {
        content.kind = Kind::Plain;
        content.text = text;
        return content;
    }

    content.kind = Kind::Markdown;
    static const QRegularExpression heading(QStringLiteral("^(#{1,3})\\s+(.+)"));
    static const QRegularExpression bullet(QStringLiteral("^[-*+]\\s+(.+)"));
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = rightTrimmed(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (!content.lines.isEmpty())
                content.lines.append(Line{Line::Type::Gap, QString()});
            continue;
        }
        if (const auto m = heading.match(trimmed); m.hasMatch()) {
            // Unlike bullets and text lines, a heading skips inlineMarkup, so "## A **b**" keeps
            // its stars. Four or more hashes fail the pattern and become a text line.
            content.lines.append(Line{Line::Type::Heading, m.captured(2)});
            continue;
        }
        if (const auto m = bullet.match(trimmed); m.hasMatch()) {
            content.lines.append(Line{Line::Type::Bullet, inlineMarkup(m.captured(1))});
            continue;
        }
        // Takes the line with its indentation, not the trimmed copy used for matching.
        content.lines.append(Line{Line::Type::Text, inlineMarkup(line)});
    }
    return content;
}

} // namespace corvana
