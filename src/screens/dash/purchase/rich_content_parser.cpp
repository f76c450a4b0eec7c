/*
 * Turns a description text into the nested map that QML lays out: contentOf() runs
 * RichContent::parse() and replaces its enum values with strings, and setText() keeps the result
 * for the content property.
 */
#include "screens/dash/purchase/rich_content_parser.h"

#include "models/rich_content.h"

#include <QVariantList>

namespace corvana {

void RichContentParser::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    m_content = contentOf(text);
    emit changed();
}

QVariantMap RichContentParser::contentOf(const QString &text)
{
    const RichContent content = RichContent::parse(text);
    // Both tables are indexed by the enum's integer value, so their order must match the enums of
    // RichContent, and a value added there needs an entry here or the lookup runs past the end.
    static const char *const kinds[] = {"empty", "features", "html", "markdown", "plain"};
    static const char *const lineTypes[] = {"gap", "heading", "bullet", "text"};
    QVariantList features;
    for (const auto &feature : content.features)
        features.append(
            QVariantMap{{QStringLiteral("text"), feature.text}, {QStringLiteral("supported"), feature.supported}});
    QVariantList lines;
    for (const auto &line : content.lines)
        lines.append(QVariantMap{{QStringLiteral("type"), QString::fromLatin1(lineTypes[int(line.type)])},
            {QStringLiteral("text"), line.text}});
    return {{QStringLiteral("kind"), QString::fromLatin1(kinds[int(content.kind)])},
        {QStringLiteral("features"), features}, {QStringLiteral("lines"), lines},
        {QStringLiteral("text"), content.text}};
}

} // namespace corvana
