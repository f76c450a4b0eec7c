/*
 * Declares a QML item that paints a progress ring from four writable properties. Progress is kept
 * as it was given and limited only when read through clampedProgress, which the painting uses too,
 * so a binding can see either the raw or the drawn value.
 */
#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace corvana {

// A ring: the full track, then the progress arc clockwise from 12 o'clock, both with round
// caps. Progress outside 0–1 is clamped, so 1.5 draws a closed ring.
class CircularProgressPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(double clampedProgress READ clampedProgress NOTIFY progressChanged)
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor NOTIFY progressColorChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackColorChanged)
    Q_PROPERTY(double strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)
public:
    explicit CircularProgressPainter(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;

    // The value as set, which may lie outside 0–1 or be NaN.
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] double clampedProgress() const;
    [[nodiscard]] QColor progressColor() const { return m_progressColor; }
    [[nodiscard]] QColor trackColor() const { return m_trackColor; }
    [[nodiscard]] double strokeWidth() const { return m_strokeWidth; }
    void setProgress(double progress);
    void setProgressColor(const QColor &color);
    void setTrackColor(const QColor &color);
    void setStrokeWidth(double width);

signals:
    // Also announces clampedProgress, so it can fire while that stays the same: going from 1.2 to
    // 1.5 leaves the clamped value at 1.
    void progressChanged();
    void progressColorChanged();
    void trackColorChanged();
    void strokeWidthChanged();

private:
    double m_progress = 0;
    QColor m_progressColor{Qt::blue};
    QColor m_trackColor{Qt::lightGray};
    // In the item's own units; the radius shrinks by half of it, and a stroke as wide as the item
    // draws nothing.
    double m_strokeWidth = 4;
};

} // namespace corvana
