/*
 * Sorts a description into a feature list, HTML, Markdown or plain text and prepares each for
 * display. RichContent::parse() tries the kinds in that order and stops at the first that fits.
 * HTML goes through safeHtml(), which walks the text from one '<' to the next, has readTag() take
 * each tag apart and rebuiltTag() write it anew from the permitted names and attributes, with link
 * and image addresses put to isAllowedRemoteUrl(). Markdown is cut into typed lines, whose
 * emphasis inlineMarkup() turns into escaped markup. The only shared state is constant tables and
 * compiled expressions.
 */
#include "models/rich_content.h"

#include "base/json_read.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>

namespace corvana {

namespace {

// An empty result tells parse() that the text is no feature list and the next kind is to be tried.
// That covers invalid JSON, JSON that is no array, and an array in which no object has a non-empty
// "feature".
QList<RichContent::Feature> featuresOf(const QString &text)
{
    QList<RichContent::Feature> features;
    // The parser is given a view into these bytes, so they need a named variable that outlives the
    // call.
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

// A letter must follow '<' directly, so "<b>" counts, while "a < b" and "<5 GB>" do not.
bool looksLikeHtml(const QString &text)
{
    static const QRegularExpression tag(QStringLiteral("<[a-zA-Z][^>]*>"));
    return tag.match(text).hasMatch();
}

// A bullet or heading mark counts only at the start of a line and with a blank after it: "- fast"
// is a bullet, "-5" is not. A "**" counts anywhere.
bool looksLikeMarkdown(const QString &text)
{
    static const QRegularExpression bullet(QStringLiteral("^\\s*[-*+]\\s"), QRegularExpression::MultilineOption);
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s"), QRegularExpression::MultilineOption);
    return text.contains(QLatin1String("**")) || bullet.match(text).hasMatch() || heading.match(text).hasMatch();
}

// Only the end is cut, since parse() needs the leading blanks of text lines for their indentation.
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
    // The argument must already be escaped, because the references added here would be spoiled by
    // a later escaping. Escaping leaves blanks alone, so the count is still that of the source
    // line.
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

// ---- Markup from outside --------------------------------------------------------------------

// Tags drawn as formatting; anything else is left out (its text stays).
const QSet<QString> &allowedTags()
{
    // Entries must be in lower case, as readTag() lowers each name before it is looked up; the
    // same holds for the two sets below.
    static const QSet<QString> tags{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"),
        QStringLiteral("s"), QStringLiteral("em"), QStringLiteral("strong"), QStringLiteral("p"), QStringLiteral("br"),
        QStringLiteral("div"), QStringLiteral("span"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("ul"), QStringLiteral("ol"),
        QStringLiteral("li"), QStringLiteral("table"), QStringLiteral("thead"), QStringLiteral("tbody"),
        QStringLiteral("tfoot"), QStringLiteral("tr"), QStringLiteral("td"), QStringLiteral("th"),
        QStringLiteral("caption"), QStringLiteral("font"), QStringLiteral("img"), QStringLiteral("hr"),
        QStringLiteral("blockquote"), QStringLiteral("pre"), QStringLiteral("code"), QStringLiteral("tt"),
        QStringLiteral("sub"), QStringLiteral("sup"), QStringLiteral("small"), QStringLiteral("big"),
        QStringLiteral("center"), QStringLiteral("strike"), QStringLiteral("del"), QStringLiteral("ins"),
        QStringLiteral("dl"), QStringLiteral("dt"), QStringLiteral("dd"), QStringLiteral("q"), QStringLiteral("cite"),
        QStringLiteral("nobr")};
    return tags;
}

// Tags whose content is not text to show (or loads something): left out with everything inside.
const QSet<QString> &droppedWithContent()
{
    static const QSet<QString> tags{QStringLiteral("script"), QStringLiteral("style"), QStringLiteral("head"),
        QStringLiteral("title"), QStringLiteral("iframe"), QStringLiteral("object"), QStringLiteral("embed"),
        QStringLiteral("svg"), QStringLiteral("math"), QStringLiteral("noscript"), QStringLiteral("template"),
        QStringLiteral("textarea"), QStringLiteral("select"), QStringLiteral("audio"), QStringLiteral("video")};
    return tags;
}

// Attributes that only shape text; src, href and style are checked on their own.
const QSet<QString> &plainAttributes()
{
    static const QSet<QString> names{QStringLiteral("align"), QStringLiteral("valign"), QStringLiteral("color"),
        QStringLiteral("size"), QStringLiteral("face"), QStringLiteral("colspan"), QStringLiteral("rowspan"),
        QStringLiteral("width"), QStringLiteral("height"), QStringLiteral("border"), QStringLiteral("cellpadding"),
        QStringLiteral("cellspacing"), QStringLiteral("dir"), QStringLiteral("alt"), QStringLiteral("title"),
        QStringLiteral("start"), QStringLiteral("type"), QStringLiteral("bgcolor"), QStringLiteral("name")};
    return names;
}

// Character references as the renderer reads them in attribute values.
QString decodeReferences(const QString &value)
{
    // Decoding comes before the address and style checks, so that they see the characters the
    // renderer will see: "&#104;ttp" is judged as "http". The closing semicolon is optional.
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]+);?"));
    QString out;
    qsizetype at = 0;
    auto it = reference.globalMatch(value);
    while (it.hasNext()) {
        const auto match = it.next();
        out += value.mid(at, match.capturedStart() - at);
        // The scan goes on behind the match and never rereads its own output, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        at = match.capturedEnd();
        const QString body = match.captured(1);
        if (body.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X'));
            const uint code = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
            // Zero and numbers beyond the last Unicode code point stand for no character; such a
            // reference falls through to the end of the loop and is kept as written.
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
                continue;
            }
        } else {
            // Lowering the name lets "&AMP;" match as well. A name outside the table is copied
            // unchanged.
            const QString name = body.toLower();
            static const std::array<std::pair<const char *, char16_t>, 7> named{{{"amp", u'&'}, {"lt", u'<'},
                {"gt", u'>'}, {"quot", u'"'}, {"apos", u'\''}, {"nbsp", u'\u00a0'}, {"colon", u':'}}};
            const auto found = std::find_if(
                named.begin(), named.end(), [&](const auto &entry) { return name == QLatin1String(entry.first); });
            if (found != named.end()) {
                out += QChar(found->second);
                continue;
            }
        }
        out += match.captured(0);
    }
    out += value.mid(at);
    return out;
}

struct Tag
{
    QString name; // lower case
    bool closing = false;
    // A list keeps the source order and repeated names, and rebuiltTag() decides which of them
    // count.
    QList<std::pair<QString, QString>> attributes; // names in lower case, values decoded
};

// Reads one tag starting at html[at] == '<'; the index after its '>' in `end`. No value when
// the text there is no tag (then '<' is a character).
std::optional<Tag> readTag(const QString &html, qsizetype at, qsizetype &end)
{
    // Here i is the next unread character. The caller may use `end` only when a tag is returned,
    // since it is set nowhere else.
    qsizetype i = at + 1;
    Tag tag;
    if (i < html.size() && html.at(i) == QLatin1Char('/')) {
        tag.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    while (i < html.size() && (html.at(i).isLetterOrNumber() && html.at(i).unicode() < 128))
        ++i;
    // The name must begin with an ASCII letter, so "<3" and "</ b>" are no tags.
    if (i == nameStart || !html.at(nameStart).isLetter())
        return std::nullopt;
    tag.name = html.mid(nameStart, i - nameStart).toLower();
    while (i < html.size()) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('>')) {
            end = i + 1;
            return tag;
        }
        // A slash between attributes is skipped like a blank, which makes "<br/>" read the same as
        // "<br>".
        if (c.isSpace() || c == QLatin1Char('/')) {
            ++i;
            continue;
        }
        // The name may come out empty when '=' stands first, as in "<b =x>". The '=' and its value
        // are still consumed below, so each round of the loop moves forward, and the nameless
        // value is dropped.
        const qsizetype attrStart = i;
        while (i < html.size() && !html.at(i).isSpace() && html.at(i) != QLatin1Char('=')
            && html.at(i) != QLatin1Char('>') && html.at(i) != QLatin1Char('/'))
            ++i;
        const QString name = html.mid(attrStart, i - attrStart).toLower();
        while (i < html.size() && html.at(i).isSpace())
            ++i;
        QString value;
        if (i < html.size() && html.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < html.size() && html.at(i).isSpace())
                ++i;
            if (i < html.size() && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                const QChar quote = html.at(i);
                // A quoted value runs to the same quote mark, so a '>' inside it does not end the
                // tag. Without that mark the text is no tag.
                const qsizetype close = html.indexOf(quote, i + 1);
                if (close < 0)
                    return std::nullopt;
                value = html.mid(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < html.size() && !html.at(i).isSpace() && html.at(i) != QLatin1Char('>'))
                    ++i;
                value = html.mid(valueStart, i - valueStart);
            }
        }
        if (!name.isEmpty())
            tag.attributes.append({name, decodeReferences(value)});
    }
    // The text ended before any '>', so the '<' counts as a plain character.
    return std::nullopt;
}

QString attributeText(const QString &name, const QString &value)
{
    // The value was decoded by readTag(), so it has to be escaped again: a quote mark in it would
    // otherwise end the attribute early.
    return QLatin1Char(' ') + name + QStringLiteral("=\"") + value.toHtmlEscaped() + QLatin1Char('"');
}

// A style that names no resource: url(), @import and CSS escapes (which could spell either)
// are refused whole.
bool plainStyle(const QString &style)
{
    // Plain substring tests on the lowered text, so "color:red" passes, while "background:URL(x)"
    // and "list-style-image:none" are refused.
    const QString lower = style.toLower();
    return !lower.contains(QLatin1String("url")) && !lower.contains(QLatin1Char('@'))
        && !lower.contains(QLatin1Char('\\')) && !lower.contains(QLatin1String("image"));
}

std::optional<int> cappedLength(const QString &value)
{
    // Only a positive whole number is taken. "100%", "20px" and "0" give no value, and the
    // attribute is then left out.
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return std::nullopt;
    return std::min(n, RichContent::kMaxImageSide);
}

// The tag as it may be drawn, or empty when it is left out.
QString rebuiltTag(const Tag &tag)
{
    // A closing tag is written without attributes. The three names here have no content, so they
    // get no closing tag at all.
    if (tag.closing)
        return tag.name == QLatin1String("img") || tag.name == QLatin1String("br") || tag.name == QLatin1String("hr")
            ? QString()
            : QStringLiteral("</") + tag.name + QLatin1Char('>');
    QString out = QLatin1Char('<') + tag.name;
    const bool image = tag.name == QLatin1String("img");
    bool hasSource = false;
    for (const auto &[name, value] : tag.attributes) {
        if (name == QLatin1String("src")) {
            // The first accepted address wins. A refused one leaves hasSource false, so a later
            // src may still count. Strict parsing rejects a malformed address instead of repairing
            // it, which keeps the checked and the written text the same.
            if (!image || hasSource || !RichContent::isAllowedRemoteUrl(QUrl(value.trimmed(), QUrl::StrictMode)))
                continue;
            out += attributeText(name, value.trimmed());
            hasSource = true;
        } else if (name == QLatin1String("href")) {
            // A refused address costs only the attribute; the <a> itself is still written, without
            // a target.
            if (tag.name == QLatin1String("a")
                && RichContent::isAllowedRemoteUrl(QUrl(value.trimmed(), QUrl::StrictMode)))
                out += attributeText(name, value.trimmed());
        } else if (name == QLatin1String("style")) {
            if (plainStyle(value))
                out += attributeText(name, value);
        } else if (image && (name == QLatin1String("width") || name == QLatin1String("height"))) {
            // This branch must come before the general one, because plainAttributes() holds width
            // and height too and would let an image's size through uncapped.
            if (const auto length = cappedLength(value))
                out += attributeText(name, QString::number(*length));
        } else if (plainAttributes().contains(name)) {
            // Names outside the set, such as onclick, match no branch and disappear from the tag.
            out += attributeText(name, value);
        }
    }
    // An image without an accepted address would draw nothing useful, so the whole tag goes.
    if (image && !hasSource)
        return {};
    return out + QLatin1Char('>');
}

} // namespace

QString RichContent::safeHtml(const QString &html)
{
    QString out;
    out.reserve(html.size());
    qsizetype i = 0;
    while (i < html.size()) {
        const qsizetype lt = html.indexOf(QLatin1Char('<'), i);
        if (lt < 0) {
            out += html.mid(i);
            break;
        }
        // Text between tags is copied as it stands, since it is markup already and its character
        // references must survive.
        out += html.mid(i, lt - i);
        // Comments, declarations and processing instructions draw nothing.
        if (html.mid(lt, 4) == QLatin1String("<!--")) {
            const qsizetype close = html.indexOf(QLatin1String("-->"), lt + 4);
            // A comment that is never closed takes the rest of the text with it.
            i = close < 0 ? html.size() : close + 3;
            continue;
        }
        if (lt + 1 < html.size() && (html.at(lt + 1) == QLatin1Char('!') || html.at(lt + 1) == QLatin1Char('?'))) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), lt);
            i = close < 0 ? html.size() : close + 1;
            continue;
        }
        qsizetype end = 0;
        const std::optional<Tag> tag = readTag(html, lt, end);
        if (!tag) {
            // Only this one character is escaped and the scan goes on right behind it: "1 < 2"
            // becomes "1 &lt; 2", and a real tag further on is still found.
            out += QStringLiteral("&lt;");
            i = lt + 1;
            continue;
        }
        i = end;
        if (!tag->closing && droppedWithContent().contains(tag->name)) {
            static const QRegularExpression anyClose(QStringLiteral("</\\s*([a-zA-Z0-9]+)\\s*>"));
            // Up to its own closing tag, or to the end when there is none.
            qsizetype searchFrom = i;
            qsizetype resume = html.size();
            while (true) {
                const auto match = anyClose.match(html, searchFrom);
                if (!match.hasMatch())
                    break;
                // Other closing tags are passed over: in "<style>a</b>c</style>d" the search skips
                // "</b>" and the output resumes at "d". Names are compared in lower case because
                // tag->name is.
                if (match.captured(1).toLower() == tag->name) {
                    resume = match.capturedEnd();
                    break;
                }
                searchFrom = match.capturedEnd();
            }
            i = resume;
            continue;
        }
        if (allowedTags().contains(tag->name))
            out += rebuiltTag(*tag);
    }
    return out;
}

bool RichContent::isAllowedRemoteUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    QString host = url.host().toLower();
    // A trailing dot only marks a name as fully qualified, so "nas.local." must meet the same
    // suffix test as "nas.local".
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty())
        return false;
    QHostAddress address;
    if (address.setAddress(host)) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        static const std::array<const char *, 15> refused{"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8",
            "169.254.0.0/16", "172.16.0.0/12", "192.0.0.0/24", "192.168.0.0/16", "198.18.0.0/15", "224.0.0.0/3",
            "::/127", "fc00::/7", "fe80::/10", "ff00::/8", "64:ff9b::/96"};
        for (const char *subnet : refused) {
            if (address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet))))
                return false;
        }
        return true;
    }
    // A name without a dot, such as "router" or "localhost", is resolved within the local network.
    if (!host.contains(QLatin1Char('.')))
        return false;
    static const std::array<const char *, 6> localSuffixes{
        ".localhost", ".local", ".lan", ".internal", ".home.arpa", ".localdomain"};
    for (const char *suffix : localSuffixes) {
        if (host.endsWith(QLatin1String(suffix)))
            return false;
    }
    return true;
}

QString RichContent::inlineMarkup(const QString &line)
{
    // The bold form stands first because the italic one would also match at "**". "**Fast** &
    // *new*" gives "<b>Fast</b> &amp; <i>new</i>".
    static const QRegularExpression emphasis(QStringLiteral("\\*\\*(.+?)\\*\\*|\\*(.+?)\\*"));
    QString out;
    qsizetype at = 0;
    auto it = emphasis.globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        out += line.mid(at, match.capturedStart() - at).toHtmlEscaped();
        // The start is -1 for a group that took no part in the match, which tells the two forms
        // apart.
        if (match.capturedStart(1) >= 0)
            out += QStringLiteral("<b>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</b>");
        else
            out += QStringLiteral("<i>") + match.captured(2).toHtmlEscaped() + QStringLiteral("</i>");
        at = match.capturedEnd();
    }
    out += line.mid(at).toHtmlEscaped();
    // Last on purpose: escaping after this step would turn "&nbsp;" into visible text.
    return keepLeadingBlanks(out);
}

RichContent RichContent::parse(const QString &description)
{
    RichContent content;
    const QString text = description.trimmed();
    if (text.isEmpty())
        return content;

    // JSON is tried first because its texts may themselves hold tags or "**", which would send the
    // whole list down one of the later paths.
    content.features = featuresOf(text);
    if (!content.features.isEmpty()) {
        content.kind = Kind::Features;
        return content;
    }
    if (looksLikeHtml(text)) {
        content.kind = Kind::Html;
        content.text = safeHtml(text);
        return content;
    }
    if (!looksLikeMarkdown(text)) {
        content.kind = Kind::Plain;
        content.text = text;
        return content;
    }

    content.kind = Kind::Markdown;
    // One to three hashes make a heading; "#### Note" falls through to a text line and keeps its
    // hashes.
    static const QRegularExpression heading(QStringLiteral("^(#{1,3})\\s+(.+)"));
    static const QRegularExpression bullet(QStringLiteral("^[-*+]\\s+(.+)"));
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        // Two forms of each line: the trimmed one is matched against the patterns, so indented
        // headings and bullets count, while the other keeps the indentation for text lines.
        const QString line = rightTrimmed(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            if (!content.lines.isEmpty())
                content.lines.append(Line{Line::Type::Gap, QString()});
            continue;
        }
        if (const auto m = heading.match(trimmed); m.hasMatch()) {
            // Heading text is stored raw, whereas bullets and text lines hold escaped markup, so
            // whoever draws the lines must go by their type.
            content.lines.append(Line{Line::Type::Heading, m.captured(2)});
            continue;
        }
        if (const auto m = bullet.match(trimmed); m.hasMatch()) {
            content.lines.append(Line{Line::Type::Bullet, inlineMarkup(m.captured(1))});
            continue;
        }
        content.lines.append(Line{Line::Type::Text, inlineMarkup(line)});
    }
    return content;
}

} // namespace corvana
