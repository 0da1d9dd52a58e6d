// Draws the program's pictures into resources/: tool-bar glyphs (day set
// 101-139, dusk and night set 141-179), palette glyphs (50-99), the symbol
// sheet (200), the cursors (19994-19999) and the icon (20001).
//
//   cmake --build <dir> --target qm_make_glyphs && <dir>/resources/qm_make_glyphs <repo>/resources
//
// Glyph backgrounds are the light grey (192, 192, 192) that buttons show as
// their face colour, so one set serves every face colour of its schemes.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>
#include <map>

namespace {

const QColor kFace(192, 192, 192);

struct Ink {
    QColor line;    // main strokes
    QColor accent;  // a second colour (water, sun, warning)
    QColor fill;    // light fills
    int dim;        // 255 by day, lower at night
};

QColor Dim(QColor c, int dim) { return QColor(c.red() * dim / 255, c.green() * dim / 255, c.blue() * dim / 255); }

using Draw = std::function<void(QPainter&, const Ink&)>;

QPen P(const QColor& c, double w = 1.6) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

void Label(QPainter& p, const Ink& ink, const QString& text, int px = 9, QRectF box = QRectF(0, 0, 21, 20)) {
    QFont f("DejaVu Sans");
    f.setPixelSize(px);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink.line);
    p.drawText(box, Qt::AlignCenter, text);
}

void Magnifier(QPainter& p, const Ink& ink, bool plus) {
    p.setPen(P(ink.line, 1.8));
    p.setBrush(ink.fill);
    p.drawEllipse(QPointF(8.5, 8.5), 5.5, 5.5);
    p.drawLine(QPointF(12.6, 12.6), QPointF(18, 18));
    p.setPen(P(ink.line, 1.6));
    p.drawLine(QPointF(6, 8.5), QPointF(11, 8.5));
    if (plus) p.drawLine(QPointF(8.5, 6), QPointF(8.5, 11));
}

void Route(QPainter& p, const Ink& ink) {
    p.setPen(P(ink.line, 1.4));
    QPointF pts[] = {{3, 16}, {8, 6}, {14, 13}, {18, 4}};
    p.drawPolyline(pts, 4);
    p.setBrush(ink.fill);
    for (auto& q : pts) p.drawEllipse(q, 1.8, 1.8);
}

void Ship(QPainter& p, const Ink& ink, QPointF c, double s, double heading) {
    p.save();
    p.translate(c);
    p.rotate(heading);
    QPainterPath hull;
    hull.moveTo(0, -s);
    hull.lineTo(s * 0.5, s * 0.6);
    hull.lineTo(-s * 0.5, s * 0.6);
    hull.closeSubpath();
    p.setPen(P(ink.line, 1.2));
    p.setBrush(ink.accent);
    p.drawPath(hull);
    p.restore();
}

std::map<int, Draw> ToolGlyphs() {
    std::map<int, Draw> g;
    g[101] = [](QPainter& p, const Ink& i) {  // switch off
        p.setPen(P(i.accent, 2));
        p.drawArc(QRectF(4, 4, 13, 13), 120 * 16, 300 * 16);
        p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 10));
    };
    g[102] = [](QPainter& p, const Ink& i) {  // daylight: sun
        p.setPen(P(i.line, 1.3));
        for (int k = 0; k < 8; ++k) {
            double a = k * M_PI / 4;
            p.drawLine(QPointF(10.5 + 6 * std::cos(a), 10 + 6 * std::sin(a)), QPointF(10.5 + 8.5 * std::cos(a), 10 + 8.5 * std::sin(a)));
        }
        p.setBrush(i.accent);
        p.drawEllipse(QPointF(10.5, 10), 4, 4);
    };
    g[103] = [](QPainter& p, const Ink& i) {  // twilight: sun on the horizon
        p.setPen(P(i.line, 1.3));
        p.setBrush(i.accent);
        p.drawChord(QRectF(5, 7, 11, 11), 0, 180 * 16);
        p.drawLine(QPointF(2, 12.5), QPointF(19, 12.5));
        for (int k = 1; k < 4; ++k) {
            double a = M_PI + k * M_PI / 4;
            p.drawLine(QPointF(10.5 + 7 * std::cos(a), 12.5 + 7 * std::sin(a)), QPointF(10.5 + 9 * std::cos(a), 12.5 + 9 * std::sin(a)));
        }
        p.setPen(P(i.line, 1));
        p.drawLine(QPointF(5, 15.5), QPointF(16, 15.5));
    };
    g[104] = [](QPainter& p, const Ink& i) {  // dusk: sun below the horizon
        p.setPen(P(i.line, 1.3));
        p.drawLine(QPointF(2, 9.5), QPointF(19, 9.5));
        p.setBrush(i.accent);
        p.drawChord(QRectF(6, 4, 9, 9), 0, 180 * 16);
        p.setPen(P(i.line, 1));
        for (int y : {12, 14, 16}) p.drawLine(QPointF(4 + (y - 12), y + 0.5), QPointF(17 - (y - 12), y + 0.5));
    };
    g[105] = [](QPainter& p, const Ink& i) {  // night: crescent
        QPainterPath moon;
        moon.addEllipse(QPointF(10, 10), 7, 7);
        QPainterPath bite;
        bite.addEllipse(QPointF(13.5, 7.5), 6, 6);
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.accent);
        p.drawPath(moon.subtracted(bite));
    };
    g[106] = [](QPainter& p, const Ink& i) {  // extra chart: a small chart in the corner
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawRect(QRectF(2.5, 2.5, 16, 15));
        p.setBrush(i.accent);
        p.drawRect(QRectF(11.5, 2.5, 7, 6));
    };
    g[107] = [](QPainter& p, const Ink& i) {  // plot screen: plotting grid
        p.setPen(P(i.line, 1));
        for (int k = 0; k < 4; ++k) {
            p.drawLine(QPointF(3 + 5 * k, 2), QPointF(3 + 5 * k, 18));
            p.drawLine(QPointF(2, 3 + 5 * k), QPointF(19, 3 + 5 * k));
        }
        p.setPen(P(i.accent, 1.8));
        p.drawLine(QPointF(4, 16), QPointF(17, 5));
    };
    g[108] = [](QPainter& p, const Ink& i) { Magnifier(p, i, true); };
    g[109] = [](QPainter& p, const Ink& i) { Magnifier(p, i, false); };
    g[117] = [](QPainter& p, const Ink& i) {  // global map: globe
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawEllipse(QPointF(10.5, 10), 8, 8);
        p.drawEllipse(QRectF(7, 2, 7, 16));
        p.drawLine(QPointF(2.5, 10), QPointF(18.5, 10));
        p.drawLine(QPointF(10.5, 2), QPointF(10.5, 18));
    };
    const char* scales[] = {"W", "Ov", "Cr", "Co", "Ap", "Hb", "Pl"};
    for (int k = 0; k < 7; ++k) {
        QString t = QString::fromLatin1(scales[k]);
        g[110 + k] = [t](QPainter& p, const Ink& i) {
            p.setPen(P(i.line, 1));
            p.setBrush(i.fill);
            p.drawRect(QRectF(1.5, 2.5, 18, 15));
            Label(p, i, t, 9);
        };
    }
    g[118] = [](QPainter& p, const Ink& i) {  // object information
        p.setPen(P(i.line, 1.4));
        p.setBrush(i.fill);
        p.drawEllipse(QPointF(10.5, 10), 8, 8);
        Label(p, i, "i", 12);
    };
    g[119] = [](QPainter& p, const Ink& i) {  // AUTO: follow the ship
        p.setPen(P(i.line, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10.5, 10), 8, 8);
        Ship(p, i, QPointF(10.5, 10.5), 5.5, 0);
    };
    g[120] = [](QPainter& p, const Ink& i) {  // course up
        p.setPen(P(i.line, 1.8));
        p.drawLine(QPointF(10.5, 17), QPointF(10.5, 4));
        p.drawLine(QPointF(10.5, 3), QPointF(6, 8));
        p.drawLine(QPointF(10.5, 3), QPointF(15, 8));
        Label(p, i, "C", 8, QRectF(12, 11, 9, 9));
    };
    g[121] = [](QPainter& p, const Ink& i) {  // radar
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawEllipse(QPointF(10.5, 10), 8, 8);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(10.5, 10), 4, 4);
        p.setPen(P(i.accent, 1.8));
        p.drawLine(QPointF(10.5, 10), QPointF(16, 4.5));
    };
    g[122] = [](QPainter& p, const Ink& i) {  // bearing line
        p.setPen(P(i.line, 1.2));
        p.drawLine(QPointF(3, 17), QPointF(18, 3));
        p.setPen(QPen(i.line, 1, Qt::DotLine));
        p.drawLine(QPointF(3, 17), QPointF(18, 17));
        p.setPen(P(i.accent, 1.3));
        p.drawArc(QRectF(-3, 11, 12, 12), 0, 45 * 16);
    };
    g[123] = [](QPainter& p, const Ink& i) {  // variable range marker
        p.setPen(P(i.accent, 1.6));
        p.drawEllipse(QPointF(10.5, 10), 7.5, 7.5);
        p.setPen(P(i.line, 1.2));
        p.drawLine(QPointF(10.5, 10), QPointF(18, 10));
        p.setBrush(i.line);
        p.drawEllipse(QPointF(10.5, 10), 1.5, 1.5);
    };
    g[124] = [](QPainter& p, const Ink& i) { Route(p, i); };
    g[125] = [](QPainter& p, const Ink& i) {  // track: the ship's wake
        p.setPen(QPen(i.line, 1.6, Qt::DotLine, Qt::RoundCap));
        QPainterPath t;
        t.moveTo(2, 17);
        t.cubicTo(6, 6, 11, 18, 14, 8);
        p.drawPath(t);
        Ship(p, i, QPointF(16, 6), 4, 30);
    };
    for (int k = 0; k < 2; ++k) {
        QString n = QString::number(k + 1);
        g[126 + k] = [n](QPainter& p, const Ink& i) {  // ARPA targets 1 and 2
            p.setPen(P(i.line, 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(8, 9), 5.5, 5.5);
            p.drawLine(QPointF(8, 9), QPointF(14, 3));
            Label(p, i, n, 9, QRectF(11, 10, 10, 10));
        };
    }
    g[129] = [](QPainter& p, const Ink& i) {  // symbols
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.accent);
        QPointF tri[] = {{5, 3}, {9, 10}, {1, 10}};
        p.drawPolygon(tri, 3);
        p.setBrush(i.fill);
        p.drawEllipse(QPointF(15, 6.5), 3.5, 3.5);
        p.drawRect(QRectF(7.5, 12.5, 6, 6));
    };
    g[130] = [](QPainter& p, const Ink& i) {  // lines and areas
        p.setPen(P(i.line, 1.2));
        p.setBrush(QBrush(i.accent, Qt::BDiagPattern));
        QPointF a[] = {{3, 5}, {12, 2}, {18, 9}, {10, 17}, {4, 13}};
        p.drawPolygon(a, 5);
    };
    g[131] = [](QPainter& p, const Ink& i) {  // event / man overboard: life buoy
        p.setPen(Qt::NoPen);
        p.setBrush(i.accent);
        p.drawEllipse(QPointF(10.5, 10), 8, 8);
        p.setBrush(kFace);
        p.drawEllipse(QPointF(10.5, 10), 4, 4);
        p.setPen(P(i.fill, 2.4));
        for (int k = 0; k < 4; ++k) {
            double a = M_PI / 4 + k * M_PI / 2;
            p.drawLine(QPointF(10.5 + 4.5 * std::cos(a), 10 + 4.5 * std::sin(a)), QPointF(10.5 + 7.5 * std::cos(a), 10 + 7.5 * std::sin(a)));
        }
    };
    g[133] = [](QPainter& p, const Ink& i) {  // 2D background: relief
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawRect(QRectF(1.5, 3.5, 18, 13));
        p.setBrush(i.accent);
        QPointF m[] = {{2, 16}, {8, 7}, {12, 12}, {15, 9}, {19, 16}};
        p.drawPolygon(m, 5);
    };
    g[134] = [](QPainter& p, const Ink& i) {  // 3D presentation: a cube
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        QPointF f[] = {{3, 7}, {13, 7}, {13, 17}, {3, 17}};
        p.drawPolygon(f, 4);
        p.setBrush(i.accent);
        QPointF t[] = {{3, 7}, {8, 3}, {18, 3}, {13, 7}};
        p.drawPolygon(t, 4);
        QPointF s[] = {{13, 7}, {18, 3}, {18, 13}, {13, 17}};
        p.drawPolygon(s, 4);
    };
    g[135] = [](QPainter& p, const Ink& i) {  // switch edition: two arrows
        p.setPen(P(i.line, 1.6));
        p.drawLine(QPointF(3, 7), QPointF(17, 7));
        p.drawLine(QPointF(17, 7), QPointF(13, 3.5));
        p.drawLine(QPointF(4, 14), QPointF(18, 14));
        p.drawLine(QPointF(4, 14), QPointF(8, 17.5));
    };
    g[136] = [](QPainter& p, const Ink& i) {  // maintenance: spanner
        p.setPen(P(i.line, 3));
        p.drawLine(QPointF(5, 16), QPointF(12, 9));
        p.setPen(P(i.line, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(10, 2, 9, 9), -60 * 16, 280 * 16);
    };
    g[137] = [](QPainter& p, const Ink& i) {  // user manual: book
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawRect(QRectF(4.5, 2.5, 12, 15));
        Label(p, i, "?", 11);
    };
    g[138] = [](QPainter& p, const Ink& i) {  // printout
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawRect(QRectF(6.5, 2.5, 8, 5));
        p.setBrush(i.accent);
        p.drawRect(QRectF(2.5, 7.5, 16, 7));
        p.setBrush(i.fill);
        p.drawRect(QRectF(6.5, 12.5, 8, 5));
    };
    g[139] = [](QPainter& p, const Ink& i) {  // AIS targets
        Ship(p, i, QPointF(7, 11), 5.5, 20);
        Label(p, i, "AIS", 6, QRectF(8, 12, 13, 8));
    };
    return g;
}

std::map<int, Draw> PaletteGlyphs() {
    std::map<int, Draw> g;
    g[98] = [](QPainter& p, const Ink& i) {  // print the waypoint list
        ToolGlyphs()[138](p, i);
        p.setPen(P(i.line, 0.8));
        p.drawLine(QPointF(8, 14), QPointF(13, 14));
        p.drawLine(QPointF(8, 16), QPointF(13, 16));
    };
    g[99] = [](QPainter& p, const Ink& i) {  // waypoint calculator
        p.setPen(P(i.line, 1.1));
        p.setBrush(i.fill);
        p.drawRect(QRectF(4.5, 1.5, 12, 17));
        p.setBrush(i.accent);
        p.drawRect(QRectF(6.5, 3.5, 8, 4));
        p.setBrush(i.line);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) p.drawRect(QRectF(6.5 + 3 * c, 9.5 + 3 * r, 1.5, 1.5));
    };
    g[50] = [](QPainter& p, const Ink& i) {  // add a route
        Route(p, i);
        p.setPen(P(i.accent, 2));
        p.drawLine(QPointF(14, 16), QPointF(20, 16));
        p.drawLine(QPointF(17, 13), QPointF(17, 19));
    };
    g[97] = [](QPainter& p, const Ink& i) {  // select a route
        Route(p, i);
        p.setPen(P(i.line, 1));
        p.setBrush(i.accent);
        QPointF arrow[] = {{12, 10}, {20, 15}, {16, 15.5}, {18, 19}, {16.5, 19.5}, {14.5, 16}, {12, 18}};
        p.drawPolygon(arrow, 7);
    };
    g[51] = [](QPainter& p, const Ink& i) {  // delete
        p.setPen(P(i.accent, 2.6));
        p.drawLine(QPointF(4, 4), QPointF(17, 16));
        p.drawLine(QPointF(17, 4), QPointF(4, 16));
    };
    g[52] = [](QPainter& p, const Ink& i) {  // edit: pencil
        p.setPen(P(i.line, 1.1));
        p.setBrush(i.accent);
        QPointF pen[] = {{4, 17}, {5, 13}, {15, 3}, {18, 6}, {8, 16}};
        p.drawPolygon(pen, 5);
    };
    g[53] = [](QPainter& p, const Ink& i) {  // draw new
        p.setPen(P(i.line, 1.3));
        QPointF pts[] = {{3, 17}, {8, 9}, {13, 13}};
        p.drawPolyline(pts, 3);
        p.setPen(P(i.accent, 1.3));
        p.drawLine(QPointF(13, 13), QPointF(18, 4));
        p.setPen(P(i.accent, 2));
        p.drawLine(QPointF(15, 2), QPointF(15, 8));
        p.drawLine(QPointF(12, 5), QPointF(18, 5));
    };
    g[55] = [](QPainter& p, const Ink& i) {  // exit: door and arrow
        p.setPen(P(i.line, 1.2));
        p.setBrush(i.fill);
        p.drawRect(QRectF(3.5, 2.5, 8, 15));
        p.setPen(P(i.accent, 1.8));
        p.drawLine(QPointF(9, 10), QPointF(18, 10));
        p.drawLine(QPointF(18, 10), QPointF(15, 7));
        p.drawLine(QPointF(18, 10), QPointF(15, 13));
    };
    g[89] = [](QPainter& p, const Ink& i) {  // kind: line
        p.setPen(P(i.line, 1.6));
        QPointF l[] = {{2, 15}, {8, 5}, {13, 14}, {19, 4}};
        p.drawPolyline(l, 4);
    };
    g[88] = [](QPainter& p, const Ink& i) { ToolGlyphs()[130](p, i); };  // kind: area
    g[86] = [](QPainter& p, const Ink& i) {  // kind: zone (circle from two points)
        p.setPen(P(i.line, 1.4));
        p.setBrush(QBrush(i.accent, Qt::Dense6Pattern));
        p.drawEllipse(QPointF(10.5, 10), 7.5, 7.5);
        p.setBrush(i.line);
        p.drawEllipse(QPointF(10.5, 10), 1.2, 1.2);
    };
    g[87] = [](QPainter& p, const Ink& i) {  // kind: field (rectangle from two points)
        p.setPen(P(i.line, 1.4));
        p.setBrush(QBrush(i.accent, Qt::Dense6Pattern));
        p.drawRect(QRectF(3.5, 4.5, 14, 11));
    };
    const QColor colours[6] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 160, 0), QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 0, 0)};
    for (int k = 0; k < 6; ++k) {
        QColor c = colours[k];
        g[76 + k] = [c](QPainter& p, const Ink& i) {  // colours 1..6
            p.setPen(P(i.line, 1));
            p.setBrush(Dim(c, i.dim));
            p.drawRect(QRectF(3.5, 3.5, 14, 13));
        };
    }
    g[57] = [](QPainter& p, const Ink& i) {  // add symbols
        ToolGlyphs()[129](p, i);
        p.setPen(P(i.accent, 2));
        p.drawLine(QPointF(14, 15.5), QPointF(20, 15.5));
        p.drawLine(QPointF(17, 12.5), QPointF(17, 18.5));
    };
    g[96] = [](QPainter& p, const Ink& i) {  // change shape and colour: turning arrows
        p.setPen(P(i.line, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3.5, 3, 14, 14), 30 * 16, 150 * 16);
        p.drawArc(QRectF(3.5, 3, 14, 14), 210 * 16, 150 * 16);
        p.drawLine(QPointF(16.5, 6), QPointF(17.5, 2.5));
        p.drawLine(QPointF(4.5, 14), QPointF(3.5, 17.5));
    };
    return g;
}

// The 17 symbol shapes, drawn into a 17 x 17 cell centred on (8, 8).
void Shape(QPainter& p, int s, const QColor& c) {
    p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(c);
    const QPointF o(8.5, 8.5);
    switch (s) {
        case 0: p.drawEllipse(o, 5, 5); break;                     // dot
        case 1: p.drawRect(QRectF(3.5, 3.5, 10, 10)); break;       // square
        case 2: { QPointF t[] = {{8.5, 2}, {15, 14}, {2, 14}}; p.drawPolygon(t, 3); break; }  // triangle
        case 3: p.drawLine(QPointF(8.5, 2), QPointF(8.5, 15)); p.drawLine(QPointF(2, 8.5), QPointF(15, 8.5)); break;  // cross
        case 4: p.drawLine(QPointF(3, 3), QPointF(14, 14)); p.drawLine(QPointF(14, 3), QPointF(3, 14)); break;  // x
        case 5: { QPointF d[] = {{8.5, 1.5}, {15.5, 8.5}, {8.5, 15.5}, {1.5, 8.5}}; p.drawPolygon(d, 4); break; }  // diamond
        case 6: {  // star
            QPolygonF st;
            for (int k = 0; k < 10; ++k) {
                double r = k % 2 ? 2.8 : 7, a = -M_PI / 2 + k * M_PI / 5;
                st << QPointF(8.5 + r * std::cos(a), 8.5 + r * std::sin(a));
            }
            p.drawPolygon(st);
            break;
        }
        case 7: p.setBrush(Qt::NoBrush); p.drawEllipse(o, 6, 6); break;  // ring
        case 8: p.setBrush(Qt::NoBrush); p.drawRect(QRectF(3.5, 3.5, 10, 10)); break;  // open square
        case 9: { p.setBrush(Qt::NoBrush); QPointF t[] = {{8.5, 2}, {15, 14}, {2, 14}}; p.drawPolygon(t, 3); break; }  // open triangle
        case 10:  // man overboard: a lifebuoy
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(c, 3.2));
            p.drawEllipse(o, 5, 5);
            p.setPen(QPen(c, 1.2));
            p.drawLine(QPointF(8.5, 1), QPointF(8.5, 16));
            p.drawLine(QPointF(1, 8.5), QPointF(16, 8.5));
            break;
        case 11:  // anchor
            p.setBrush(Qt::NoBrush);
            p.drawLine(QPointF(8.5, 3), QPointF(8.5, 14));
            p.drawLine(QPointF(5, 5.5), QPointF(12, 5.5));
            p.drawArc(QRectF(3, 6, 11, 8.5), 180 * 16, 180 * 16);
            break;
        case 12:  // fish
            p.drawEllipse(QRectF(2, 5, 10, 7));
            { QPointF t[] = {{11, 8.5}, {15.5, 4.5}, {15.5, 12.5}}; p.drawPolygon(t, 3); }
            break;
        case 13:  // wreck
            p.drawLine(QPointF(1.5, 8.5), QPointF(15.5, 8.5));
            p.drawLine(QPointF(8.5, 4), QPointF(8.5, 13));
            p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 11.5));
            p.drawLine(QPointF(12.5, 5.5), QPointF(12.5, 11.5));
            break;
        case 14: p.setBrush(Qt::NoBrush); p.drawEllipse(o, 6, 6); p.drawEllipse(o, 2, 2); break;  // buoy ring
        case 15:  // start flag: a pennant on its pole
            p.drawLine(QPointF(4, 1.5), QPointF(4, 15.5));
            { QPointF f[] = {{4, 1.5}, {14.5, 5}, {4, 8.5}}; p.drawPolygon(f, 3); }
            break;
        case 16:  // end flag: a chequered flag on its pole
            p.drawLine(QPointF(4, 1.5), QPointF(4, 15.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(4, 2, 10, 7));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRect(QRectF(4, 2, 2.5, 3.5));
            p.drawRect(QRectF(9, 2, 2.5, 3.5));
            p.drawRect(QRectF(6.5, 5.5, 2.5, 3.5));
            p.drawRect(QRectF(11.5, 5.5, 2.5, 3.5));
            break;
        case 19:  // erase mark: where an object was deleted
            p.setPen(QPen(c, 3.0, Qt::SolidLine, Qt::FlatCap));
            p.drawLine(QPointF(3, 3), QPointF(14, 14));
            p.drawLine(QPointF(14, 3), QPointF(3, 14));
            break;
        default: break;  // 17, 18: no shape
    }
}

QImage Glyph(const Draw& d, const Ink& ink, int w = 21, int h = 20) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(kFace);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    d(p, ink);
    return img;
}

QImage Cursor(int id) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Every cursor: a cross with a white halo, readable on any chart colour.
    auto cross = [&p](int gap) {
        for (auto [c, w] : {std::pair{QColor(255, 255, 255), 3.0}, std::pair{QColor(0, 0, 0), 1.0}}) {
            p.setPen(QPen(c, w));
            p.drawLine(QPointF(16, 2), QPointF(16, 16 - gap));
            p.drawLine(QPointF(16, 16 + gap), QPointF(16, 30));
            p.drawLine(QPointF(2, 16), QPointF(16 - gap, 16));
            p.drawLine(QPointF(16 + gap, 16), QPointF(30, 16));
        }
    };
    auto halo = [&p](const std::function<void()>& f) {
        p.setPen(QPen(Qt::white, 3));
        f();
        p.setPen(QPen(Qt::black, 1.2));
        f();
    };
    switch (id) {
        case 19994: cross(3); break;  // the chart cross
        case 19995:  // object information: cross and "i"
            cross(3);
            halo([&] { p.drawEllipse(QPointF(24, 8), 5, 5); });
            p.setPen(QPen(Qt::black, 1.6));
            p.drawLine(QPointF(24, 6.5), QPointF(24, 11));
            p.drawPoint(QPointF(24, 4.5));
            break;
        case 19996:  // line edit and pick: cross with a square
            cross(4);
            halo([&] { p.drawRect(QRectF(12.5, 12.5, 7, 7)); });
            break;
        case 19997:  // delete: cross and an X
            cross(3);
            halo([&] {
                p.drawLine(QPointF(20, 4), QPointF(28, 12));
                p.drawLine(QPointF(28, 4), QPointF(20, 12));
            });
            break;
        case 19998:  // track cut: scissors
            cross(3);
            halo([&] {
                p.drawEllipse(QPointF(21, 10), 2.5, 2.5);
                p.drawEllipse(QPointF(27, 10), 2.5, 2.5);
                p.drawLine(QPointF(22, 8), QPointF(27, 2));
                p.drawLine(QPointF(26, 8), QPointF(21, 2));
            });
            break;
        default:  // 19999: the flash after the pointer has rested, a bold ring
            p.setPen(QPen(Qt::white, 5));
            p.drawEllipse(QPointF(16, 16), 11, 11);
            p.setPen(QPen(QColor(255, 0, 0), 2.5));
            p.drawEllipse(QPointF(16, 16), 11, 11);
            cross(5);
    }
    p.end();
    img.setText("HotX", "16");
    img.setText("HotY", "16");
    return img;
}

QImage Icon() {
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 40, 90), 3));
    p.setBrush(QColor(190, 220, 245));
    p.drawEllipse(QPointF(32, 32), 29, 29);
    QPolygonF north{{32, 5}, {38, 32}, {26, 32}};
    QPolygonF south{{32, 59}, {38, 32}, {26, 32}};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawPolygon(north);
    p.setBrush(QColor(0, 40, 90));
    p.drawPolygon(south);
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out + "/bitmaps");
    QDir().mkpath(out + "/cursors");
    QDir().mkpath(out + "/icons");
    const Ink day{QColor(0, 0, 0), QColor(200, 0, 0), QColor(255, 255, 255), 255};
    // Dusk and night: dim red and amber strokes that keep the eyes dark-adapted.
    const Ink night{QColor(150, 40, 30), QColor(140, 90, 0), QColor(110, 110, 110), 150};
    for (auto& [id, draw] : ToolGlyphs()) {
        Glyph(draw, day).save(QString("%1/bitmaps/%2.png").arg(out).arg(id));
        Glyph(draw, night).save(QString("%1/bitmaps/%2.png").arg(out).arg(id + 40));
    }
    for (auto& [id, draw] : PaletteGlyphs()) Glyph(draw, day).save(QString("%1/bitmaps/%2.png").arg(out).arg(id));
    // Symbol shapes 0..16 as palette glyphs 59..75.
    for (int s = 0; s < 17; ++s) {
        QImage img(21, 20, QImage::Format_RGB32);
        img.fill(kFace);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(2, 1.5);
        Shape(p, s, QColor(0, 0, 0));
        p.end();
        img.save(QString("%1/bitmaps/%2.png").arg(out).arg(59 + s));
    }
    // Symbol sheet: 20 columns of shapes (0..16 the symbols, 19 the erase
    // mark); row 0 the mask (black shape on white, for SRCAND), rows 1..6
    // the shape in colours 1..6 on black (SRCPAINT). The mask is made
    // two-level and the colours follow it, so that both cover exactly the
    // same pixels.
    {
        constexpr int kColumns = 20;
        const QColor colours[6] = {QColor(255, 0, 0), QColor(0, 0, 255), QColor(0, 200, 0), QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 0, 0)};
        QImage sheet(kColumns * 17, 7 * 17, QImage::Format_RGB32);
        sheet.fill(Qt::black);
        QPainter p(&sheet);
        p.fillRect(0, 0, kColumns * 17, 17, Qt::white);
        for (int s = 0; s < kColumns; ++s) {
            p.save();
            p.translate(17 * s, 0);
            Shape(p, s, QColor(0, 0, 0));
            p.restore();
        }
        p.end();
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < kColumns * 17; ++x) {
                bool on = qGray(sheet.pixel(x, y)) < 128;
                sheet.setPixel(x, y, on ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
                for (int row = 1; row <= 6; ++row) sheet.setPixel(x, 17 * row + y, on ? colours[row - 1].rgb() : qRgb(0, 0, 0));
            }
        sheet.save(out + "/bitmaps/200.png");
    }
    for (int id = 19994; id <= 19999; ++id) Cursor(id).save(QString("%1/cursors/%2.png").arg(out).arg(id));
    Icon().save(out + "/icons/20001.png");
    return 0;
}
