/*
 * Encodes a text with libqrencode into a square matrix of modules and paints it centred in a Quick
 * item. Setting the text encodes it at once, so painting reads only the stored matrix. An empty or
 * unencodable text leaves size 0, and nothing is drawn.
 */
#include "components/qr_code.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <qrencode.h>

namespace corvana {

namespace {

// Four modules of quiet zone on every side, as scanners expect.
constexpr int kQuietZone = 4;

} // namespace

QrMatrix QrMatrix::encode(const QString &text)
{
    QrMatrix matrix;
    if (text.isEmpty())
        return matrix;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits the bytes; null means it could
    // not encode them.
    QRcode *code = QRcode_encodeData(
        int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        return matrix;
    matrix.size = code->width;
    matrix.modules.reserve(code->width * code->width);
    // Only the lowest bit of each byte is the module's colour; the others are flags of the
    // library.
    for (int i = 0; i < code->width * code->width; ++i)
        matrix.modules.append((code->data[i] & 1) != 0);
    QRcode_free(code);
    return matrix;
}

QrCode::QrCode(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCode::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Encoded before the signal, because `modules` notifies through textChanged too.
    m_matrix = QrMatrix::encode(text);
    emit textChanged();
    update();
}

void QrCode::paint(QPainter *painter)
{
    const int side = int(std::min(width(), height()));
    if (m_matrix.size == 0 || side <= 0)
        return;
    const int total = m_matrix.size + 2 * kQuietZone;
    // Whole pixels per module keep the edges sharp for a camera.
    const int unit = std::max(1, side / total);
    // With side 200 and 25 modules, total is 33, unit 6 and drawn 198, which leaves a margin of 1.
    const int drawn = unit * total;
    const int left = (int(width()) - drawn) / 2;
    const int top = (int(height()) - drawn) / 2;
    painter->fillRect(QRect(left, top, drawn, drawn), Qt::white);
    for (int y = 0; y < m_matrix.size; ++y) {
        for (int x = 0; x < m_matrix.size; ++x) {
            if (m_matrix.dark(x, y))
                painter->fillRect(
                    QRect(left + (x + kQuietZone) * unit, top + (y + kQuietZone) * unit, unit, unit), Qt::black);
        }
    }
}

void QrCode::copyText() const
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_text);
}

} // namespace corvana
