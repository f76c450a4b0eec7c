/*
 * Converts a description text into the value types QML reads, replacing the parser's enums with
 * strings. setText() reparses only when the text differs.
 */
#include "screens/dash/purchase/rich_content_parser.h"

#include "models/rich_content.h"

namespace corvana {

void RichContentParser::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged();
    RichContentView content = contentOf(text);
    // Two different texts can give equal views; then only textChanged is sent and the layout
    // stays.
    if (content != m_content) {
        m_content = std::move(content);
        emit contentChanged();
    }
}

RichContentView RichContentParser::contentOf(const QString &text)
{
    const RichContent content = RichContent::parse(text);
    // Both tables are indexed by enum value, so their order must match the enums and a new
    // enumerator needs an entry.
    static const char *const kinds[] = {"empty", "features", "html", "markdown", "plain"};
    static const char *const lineTypes[] = {"gap", "heading", "bullet", "text"};
    RichContentView view;
    view.kind = QString::fromLatin1(kinds[int(content.kind)]);
    for (const auto &feature : content.features)
        view.features.append({feature.text, feature.supported});
    for (const auto &line : content.lines)
        view.lines.append({QString::fromLatin1(lineTypes[int(line.type)]), line.text});
    view.text = content.text;
    return view;
}

} // namespace corvana
