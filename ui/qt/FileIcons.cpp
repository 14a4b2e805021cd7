#include "ui/qt/FileIcons.h"

#include <array>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A sheet with a folded corner and a band in the kind's colour.
QIcon DrawFileIcon(const QColor& band, bool arrow) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.moveTo(2.5, 0.5);
  sheet.lineTo(10.5, 0.5);
  sheet.lineTo(13.5, 3.5);
  sheet.lineTo(13.5, 15.5);
  sheet.lineTo(2.5, 15.5);
  sheet.closeSubpath();
  painter.setPen(QColor(110, 110, 110));
  painter.setBrush(Qt::white);
  painter.drawPath(sheet);
  painter.fillRect(QRectF(4, 7, 8, 6), band);
  if (arrow) {
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawLine(QPointF(5.5, 11.5), QPointF(10, 8));
    painter.drawLine(QPointF(7.5, 8), QPointF(10, 8));
    painter.drawLine(QPointF(10, 8), QPointF(10, 10.5));
  }
  return QIcon(pixmap);
}

}  // namespace

QIcon FileIcon(TFileKind kind) {
  static const std::array<QIcon, 6> Icons = {
      DrawFileIcon(QColor(46, 160, 67), false),    // image
      DrawFileIcon(QColor(130, 80, 200), false),   // video
      DrawFileIcon(QColor(230, 130, 20), false),   // audio
      DrawFileIcon(QColor(150, 150, 150), false),  // text
      DrawFileIcon(QColor(40, 110, 210), true),    // link
      DrawFileIcon(QColor(220, 220, 220), false),  // other
  };
  return Icons[static_cast<std::size_t>(kind)];
}
