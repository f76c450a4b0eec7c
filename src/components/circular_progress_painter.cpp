/*
 * Draws a progress ring in two strokes with one pen, first the track and then the arc over it.
 * Each setter stores a changed value, signals it and schedules a repaint; setting an equal value
 * does nothing.
 */
#include "components/circular_progress_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace corvana {

CircularProgressPainter::CircularProgressPainter(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

// NaN is caught first because clamp would pass it through, and paint could not turn it into an
// angle.
double CircularProgressPainter::clampedProgress() const
{
    return std::isnan(m_progress) ? 0.0 : std::clamp(m_progress, 0.0, 1.0);
}

void CircularProgressPainter::paint(QPainter *painter)
{
    // A pen straddles the line it draws, so half the stroke lies outside the radius: width 100 and
    // stroke 10 give radius 45, with the outer edge at 50.
    const double radius = (width() - m_strokeWidth) / 2;
    if (radius <= 0)
        return;
    const QPointF centre(width() / 2, height() / 2);
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    QPen pen(m_trackColor, m_strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(pen);
    painter->drawEllipse(circle);

    const double fraction = clampedProgress();
    // An arc of no length could still leave a dot, because of the round caps.
    if (fraction <= 0)
        return;
    pen.setColor(m_progressColor);
    painter->setPen(pen);
    // Qt counts sixteenths of a degree, anticlockwise from 3 o'clock.
    const int start = 90 * 16;
    // Negative means clockwise: a fraction of 0.25 gives -1440, a quarter turn ending at 3
    // o'clock.
    const int span = -static_cast<int>(std::lround(fraction * 360 * 16));
    painter->drawArc(circle, start, span);
}

void CircularProgressPainter::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
    update();
}

void CircularProgressPainter::setProgressColor(const QColor &color)
{
    if (color == m_progressColor)
        return;
    m_progressColor = color;
    emit progressColorChanged();
    update();
}

void CircularProgressPainter::setTrackColor(const QColor &color)
{
    if (color == m_trackColor)
        return;
    m_trackColor = color;
    emit trackColorChanged();
    update();
}

void CircularProgressPainter::setStrokeWidth(double width)
{
    if (width == m_strokeWidth)
        return;
    m_strokeWidth = width;
    emit strokeWidthChanged();
    update();
}

} // namespace corvana
