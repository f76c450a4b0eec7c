#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// The modules of a QR code for a text (medium error correction), one bool per module, row by
// row; empty when the text does not fit a QR code.
struct QrMatrix
{
    int size = 0;
    QList<bool> modules;

    [[nodiscard]] bool dark(int x, int y) const { return modules.value(y * size + x); }
    static QrMatrix encode(const QString &text);
};

// Draws a text as a QR code with a quiet zone, dark modules on a light ground, so an address
// the desktop cannot open can be taken to a phone.
class QrCode : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Modules per side, without the quiet zone; 0 when there is nothing to draw.
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit QrCode(QQuickItem *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] int modules() const { return m_matrix.size; }

    void paint(QPainter *painter) override;
    // Puts the text on the clipboard.
    Q_INVOKABLE void copyText() const;

signals:
    void textChanged();

private:
    QString m_text;
    QrMatrix m_matrix;
};

} // namespace corvana
