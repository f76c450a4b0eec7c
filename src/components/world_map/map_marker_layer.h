#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace corvana::worldmap {

// The exit-location marker with its pulse ring and label, in a small layer of its own so that
// a pulse repaints only this patch and never the map beneath it.
class MapMarkerLayer : public QQuickPaintedItem
{
    Q_OBJECT
public:
    enum class Style {
        Glow, // dot map: eased ring, soft radial glow
        Disc, // tile map: linear ring, flat translucent disc
    };

    static constexpr double kWidth = 200;
    static constexpr double kHeight = 90;
    // The marker's centre inside the layer.
    static constexpr double kAnchorX = kWidth / 2;
    static constexpr double kAnchorY = 40;

    explicit MapMarkerLayer(Style style, QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    // Places the layer so that the marker's centre sits at that point of the parent.
    void placeAt(QPointF centre);

    void setPulse(double value);
    void setColor(const QColor &color);
    void setLabel(const QString &label);
    void setDark(bool dark);
    void setFontFamily(const QString &family);

    [[nodiscard]] double pulse() const { return m_pulse; }
    [[nodiscard]] QColor color() const { return m_color; }
    [[nodiscard]] QString label() const { return m_label; }

private:
    template <typename T> void assign(T &field, const T &value);

    Style m_style;
    double m_pulse = 0;
    QColor m_color;
    QString m_label;
    bool m_dark = false;
    QString m_fontFamily;
};

// Marker colours: green while the proxy is active, else the theme's primary colour.
inline const QColor kConnectedGreen = QColor::fromRgb(0x34, 0xC7, 0x59);

} // namespace corvana::worldmap
