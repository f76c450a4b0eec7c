/*
 * Wraps text in a reversible "~" form and unwraps it again. Both directions share xorWithKey(),
 * because XOR with the same bytes undoes itself. Unwrapping runs a chain of checks and hands back
 * its input at the first that fails, so plain values pass through it unchanged.
 */
#include "config/obfuscation.h"

#include "config/build_config_table.h"

#include <QByteArray>
#include <QStringDecoder>

namespace corvana {

const ObfuscationKey &buildObfuscationKey()
{
    return generated::kObfuscationKey;
}

static QByteArray xorWithKey(QByteArray bytes, const ObfuscationKey &key)
{
    // The key repeats: byte 16 meets key[0] again.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(std::uint8_t(bytes[i]) ^ key[std::size_t(i) % key.size()]);
    return bytes;
}

QString obfuscate(const QString &plain, const ObfuscationKey &key)
{
    return QLatin1Char('~') + QString::fromLatin1(xorWithKey(plain.toUtf8(), key).toBase64());
}

QString deobfuscate(const QString &value, const ObfuscationKey &key)
{
    if (!value.startsWith(QLatin1Char('~')))
        return value;
    // A non-ASCII character can never be Base64; checking first keeps toLatin1() from
    // turning it into something the decoder might accept.
    for (QChar c : QStringView(value).mid(1)) {
        if (c.unicode() > 0x7f)
            return value;
    }
    const auto decoded
        = QByteArray::fromBase64Encoding(value.mid(1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return value;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding runs when the result becomes a QString, so hasError() means something only after
    // this line.
    const QString text = utf8(xorWithKey(*decoded, key));
    if (utf8.hasError())
        return value;
    return text;
}

} // namespace corvana
