// Draws the equipment mark of the detailed sheet, a check mark on white, and writes it as a
// bitmap: makemark FILE. The build puts it beside the program as true.bmp.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // 5.3 mm at 300 dpi: 63 pixels square.
    const int size = 63;
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0, 0, 0), size * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(size * 0.16, size * 0.52);
        tick.lineTo(size * 0.40, size * 0.78);
        tick.lineTo(size * 0.86, size * 0.20);
        p.drawPath(tick);
    }
    return image.save(QString::fromLocal8Bit(argv[1]), "BMP") ? 0 : 1;
}
