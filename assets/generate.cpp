// Draws the program's pictures: the window background (1x and 2x) and the
// globe icon, whose PNG sizes and SVG all come from one drawing, a list of
// layers in a 256 box (globeDrawing).
//
//   vantorel_assetgen OUTDIR         writes them
//   vantorel_assetgen --check DIR    checks the ones in DIR: each PNG pixel by
//                                    pixel, the SVG byte by byte, and the SVG
//                                    read back layer by layer against the drawing
//
// Every run must draw the same: all randomness comes from a fixed seed and
// every coordinate is generated once and only scaled when rendering.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRegularExpression>
#include <QString>
#include <QXmlStreamReader>

namespace {

using namespace Qt::StringLiterals;

// splitmix64: tiny, and unlike <random> distributions its output is the same
// with every standard library.
class Rng
{
public:
    explicit Rng(quint64 seed) : m_state(seed) {}

    double uniform()
    {
        m_state += 0x9e3779b97f4a7c15ULL;
        quint64 z = m_state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1.0p-53;
    }

    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }

private:
    quint64 m_state;
};

// ---------------------------------------------------------------- background

constexpr int kBackgroundWidth = 720;
constexpr int kBackgroundHeight = 590;

struct Strand
{
    QPainterPath path;
    QColor color;
    double width;
};

// One bundle is a family of cubic curves: each control point moves along its
// own spread vector from the first strand to the last, so the bundle fans
// out, narrows and twists where the spreads change sign.
struct Bundle
{
    QPointF p0, c1, c2, p3;
    QPointF s0, s1, s2, s3;
    int count;
    QColor color;
};

std::vector<Strand> backgroundStrands()
{
    const Bundle bundles[] = {
        {{-80, 560},
         {200, 330},
         {430, 650},
         {800, 250},
         {0, 30},
         {0, 190},
         {0, -150},
         {0, 70},
         34,
         QColor(72, 136, 230)},
        {{-60, 300},
         {250, 470},
         {470, 90},
         {800, 150},
         {0, 24},
         {30, 170},
         {-20, 90},
         {0, 36},
         28,
         QColor(92, 154, 236)},
        {{-60, 640},
         {300, 470},
         {520, 590},
         {800, 420},
         {0, 20},
         {0, 90},
         {0, 130},
         {0, 40},
         22,
         QColor(64, 128, 226)},
        {{420, -60},
         {520, 130},
         {640, 40},
         {800, 210},
         {40, 0},
         {60, 60},
         {-40, 120},
         {0, 80},
         20,
         QColor(104, 164, 240)},
        {{500, 660},
         {560, 470},
         {650, 360},
         {800, 330},
         {90, 0},
         {60, -30},
         {20, 80},
         {0, 110},
         18,
         QColor(80, 144, 232)},
    };

    Rng rng(0x76616e746f72656cULL);
    std::vector<Strand> strands;
    for (const Bundle& b : bundles) {
        for (int i = 0; i < b.count; ++i) {
            const double t = static_cast<double>(i) / (b.count - 1) - 0.5;
            auto at = [&](QPointF p, QPointF s) {
                return p + s * t + QPointF(rng.range(-4, 4), rng.range(-4, 4));
            };
            Strand s;
            s.path.moveTo(at(b.p0, b.s0));
            const QPointF c1 = at(b.c1, b.s1);
            const QPointF c2 = at(b.c2, b.s2);
            s.path.cubicTo(c1, c2, at(b.p3, b.s3));
            s.color = b.color;
            s.color.setAlphaF(static_cast<float>(rng.range(0.10, 0.22)));
            s.width = rng.range(0.8, 1.4);
            strands.push_back(s);
        }
    }
    return strands;
}

// Where strands pile up (bundles narrowing, crossings) their alpha would add
// up to a dark knot behind the labels. Up to the knee the layer is left as
// is; above it the alpha saturates smoothly towards kInkCap, which keeps
// even the darkest blue light enough for black text.
constexpr double kInkCap = 0.15;
constexpr double kInkKnee = 0.08;

void saturateInk(QImage& ink)
{
    int factor[256]; // new alpha / old alpha, fixed point 8.8
    factor[0] = 256;
    for (int a = 1; a < 256; ++a) {
        const double in = a / 255.0;
        const double out =
            in <= kInkKnee ? in
                           : kInkKnee + (kInkCap - kInkKnee) *
                                            (1 - std::exp(-(in - kInkKnee) / (kInkCap - kInkKnee)));
        factor[a] = static_cast<int>(std::lround(out / in * 256));
    }
    for (int y = 0; y < ink.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(ink.scanLine(y));
        for (int x = 0; x < ink.width(); ++x) {
            const QRgb px = line[x];
            const int f = factor[qAlpha(px)];
            auto scaled = [f](int c) { return (c * f + 128) >> 8; };
            line[x] =
                qRgba(scaled(qRed(px)), scaled(qGreen(px)), scaled(qBlue(px)), scaled(qAlpha(px)));
        }
    }
}

QImage renderBackground(const std::vector<Strand>& strands, int scale)
{
    const QRectF area(0, 0, kBackgroundWidth, kBackgroundHeight);

    QImage image(kBackgroundWidth * scale, kBackgroundHeight * scale, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);

    QLinearGradient ground(area.topLeft(), area.bottomRight());
    ground.setColorAt(0.0, QColor(254, 254, 255));
    ground.setColorAt(1.0, QColor(243, 247, 253));
    p.fillRect(area, ground);

    // Strands go on their own layer so the top-left corner, where the labels
    // sit, can be faded and the overlaps limited before it meets the ground.
    QImage ink(image.size(), QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    {
        QPainter q(&ink);
        q.setRenderHint(QPainter::Antialiasing);
        q.scale(scale, scale);
        for (const Strand& s : strands) {
            q.setPen(QPen(s.color, s.width, Qt::SolidLine, Qt::RoundCap));
            q.drawPath(s.path);
        }
        QRadialGradient fade(QPointF(0, 0), 480);
        fade.setColorAt(0.0, QColor(0, 0, 0, 90));
        fade.setColorAt(0.55, QColor(0, 0, 0, 150));
        fade.setColorAt(1.0, QColor(0, 0, 0, 255));
        q.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        q.fillRect(area, fade);
    }
    saturateInk(ink);
    p.resetTransform();
    p.drawImage(0, 0, ink);
    p.end();
    return image;
}

// --------------------------------------------------------------------- globe

// The globe is drawn in a 256 x 256 box; smaller icons scale it down.
constexpr double kBox = 256;
constexpr double kCentre = kBox / 2;
constexpr double kRadius = 120;
constexpr double kRimWidth = 6;
// The sphere itself is drawn smaller than the disc, so a closed ring of
// globe surrounds every land hole and the even-odd fill needs no clipping.
constexpr double kSphereRadius = 0.9 * kRadius;
// View direction of the orthographic projection: Africa and the Atlantic.
constexpr double kViewLon = -15;
constexpr double kViewLat = 12;

struct LonLat
{
    double lon, lat;
};

// Coarse coastlines, degrees. Shapes must not overlap one another, or the
// overlap would turn back into globe under the even-odd rule.
const std::vector<std::vector<LonLat>>& coastlines()
{
    static const std::vector<std::vector<LonLat>> shapes = {
        // North and Central America
        {{-125, 48},  {-124, 40},  {-117, 32}, {-110, 23},  {-105, 20}, {-97, 16},   {-92, 14.5},
         {-87, 13},   {-83, 9},    {-79, 8.5}, {-77.5, 9},  {-81, 11},  {-83.5, 15}, {-87.5, 21},
         {-90.5, 21}, {-97, 22},   {-97, 27},  {-90, 29.5}, {-84, 30},  {-82.5, 27}, {-80.5, 25.2},
         {-80.5, 28}, {-81.5, 31}, {-76, 35},  {-74, 40},   {-70, 42},  {-66, 44},   {-60, 46},
         {-56, 52},   {-61, 57},   {-65, 60},  {-78, 62},   {-82, 68},  {-95, 72},   {-115, 72},
         {-130, 70},  {-140, 62},  {-132, 55}},
        // Greenland
        {{-73, 78},
         {-60, 82},
         {-32, 83},
         {-19, 77},
         {-22, 70},
         {-40, 65},
         {-44, 60},
         {-50, 64},
         {-54, 70},
         {-60, 76}},
        // Iceland
        {{-24, 65.5}, {-22, 64}, {-14, 64.6}, {-15, 66.3}, {-19, 66.4}},
        // South America
        {{-77, 8},   {-72, 12},  {-62, 10.5}, {-52, 5},   {-50, 0},   {-44, -2.5}, {-35, -5.5},
         {-35, -9},  {-39, -15}, {-41, -22},  {-48, -26}, {-53, -34}, {-58, -38},  {-65, -42},
         {-67, -46}, {-69, -51}, {-68, -55},  {-72, -53}, {-75, -46}, {-73, -37},  {-71, -30},
         {-70, -18}, {-76, -14}, {-81, -6},   {-80, -1},  {-77.5, 4}},
        // Africa and Arabia
        {{-17, 21},   {-17, 14.7}, {-15, 11},  {-13, 8},   {-8, 4.5},   {-3, 5},     {3, 6.2},
         {8, 4.5},    {9.5, 2},    {9, -1},    {12, -5},   {13.5, -12}, {12, -18},   {15, -27},
         {18, -34.5}, {20, -35},   {25, -34},  {32, -29},  {35, -24},   {35.5, -20}, {40, -15},
         {40.5, -10}, {39, -5},    {41, -1.5}, {47, 4},    {51, 11.5},  {44, 11},    {43.5, 13.5},
         {52, 16},    {57, 18},    {59, 22.5}, {56, 26},   {51, 24.5},  {48, 29.5},  {40, 32},
         {35.5, 33},  {34, 31},    {32, 31},   {25, 32},   {20, 31},    {15, 32},    {11, 33.5},
         {10.5, 37},  {3, 36.8},   {-2, 35.4}, {-6, 35.6}, {-9.5, 33},  {-10, 29},   {-13, 27.5}},
        // Europe and western Asia
        {{-9, 37},   {-9.2, 43}, {-1.5, 43.8}, {-4.5, 48}, {1.5, 50.5}, {5, 53.5},    {8.5, 55},
         {8, 57.5},  {5, 59},    {5, 62},      {12, 66},   {18, 69.5},  {25, 71},     {31, 70},
         {40, 67},   {45, 68},   {60, 69},     {60, 45},   {48, 42},    {42, 37.5},   {36, 36.8},
         {30, 36.5}, {27, 37.5}, {26.5, 40.3}, {23, 37},   {21, 38.5},  {19.5, 41.5}, {13.5, 45.5},
         {12.5, 44}, {16, 41},   {16, 38},     {15, 40},   {12, 42},    {10, 44},     {7, 43.6},
         {3, 43},    {0, 39},    {-0.5, 38},   {-2, 36.8}, {-5.5, 36.2}},
        // Great Britain
        {{-5.5, 50},
         {1.5, 51.2},
         {1.7, 53},
         {-0.5, 54.5},
         {-2, 56},
         {-1.8, 57.6},
         {-4, 58.6},
         {-5, 58.5},
         {-6, 56.5},
         {-4.8, 55},
         {-3.2, 54.5},
         {-3, 53.4},
         {-4.5, 53.2},
         {-5, 51.7}},
        // Ireland
        {{-6.2, 52.2}, {-6, 54.2}, {-8, 55.2}, {-10, 54}, {-10, 52}, {-8, 51.5}},
        // Madagascar
        {{44, -25}, {47, -25}, {50.5, -15.5}, {49.5, -12}, {44, -17}},
    };
    return shapes;
}

double round2(double v)
{
    return std::round(v * 100) / 100;
}
QPointF round2(QPointF p)
{
    return {round2(p.x()), round2(p.y())};
}

// A point in view space: x right, y up, z towards the viewer (z < 0 is the
// far side).
struct ViewPoint
{
    double x, y, z;
};

ViewPoint toView(LonLat ll)
{
    constexpr double deg = std::numbers::pi / 180;
    const double lon = (ll.lon - kViewLon) * deg;
    const double lat = ll.lat * deg;
    const double lat0 = kViewLat * deg;
    return {std::cos(lat) * std::sin(lon),
            std::cos(lat0) * std::sin(lat) - std::sin(lat0) * std::cos(lat) * std::cos(lon),
            std::sin(lat0) * std::sin(lat) + std::cos(lat0) * std::cos(lat) * std::cos(lon)};
}

// Orthographic projection into the box. Coordinates are rounded to what the
// SVG writes, so the raster and the SVG really share one set of numbers.
QPointF toBox(double x, double y)
{
    return round2(QPointF(kCentre + x * kSphereRadius, kCentre - y * kSphereRadius));
}

QPointF toBox(const ViewPoint& v)
{
    return toBox(v.x, v.y);
}

// Where the chord a-b crosses the limb, pushed out onto the limb.
QPointF limbCrossing(const ViewPoint& a, const ViewPoint& b)
{
    const double t = a.z / (a.z - b.z);
    const double x = a.x + t * (b.x - a.x), y = a.y + t * (b.y - a.y);
    const double r = std::hypot(x, y);
    return toBox(x / r, y / r);
}

// Follows the limb the short way round from one crossing to the next.
void addLimbArc(std::vector<QPointF>& out, QPointF from, QPointF to)
{
    const double a0 = std::atan2(from.y() - kCentre, from.x() - kCentre);
    double delta = std::atan2(to.y() - kCentre, to.x() - kCentre) - a0;
    if (delta > std::numbers::pi)
        delta -= 2 * std::numbers::pi;
    if (delta < -std::numbers::pi)
        delta += 2 * std::numbers::pi;
    const int steps = static_cast<int>(std::ceil(std::abs(delta) / 0.15));
    for (int i = 1; i < steps; ++i) {
        const double a = a0 + delta * i / steps;
        out.push_back(toBox(std::cos(a), -std::sin(a)));
    }
}

// A coastline clipped to the visible hemisphere; the hidden stretches are
// replaced by the limb between where the coast leaves and comes back.
std::vector<QPointF> visibleOutline(const std::vector<LonLat>& shape)
{
    std::vector<ViewPoint> v;
    for (LonLat ll : shape)
        v.push_back(toView(ll));
    const std::size_t n = v.size();
    std::size_t first = 0;
    while (first < n && v[first].z <= 0)
        ++first;
    std::vector<QPointF> out;
    if (first == n)
        return out;

    QPointF exit;
    for (std::size_t k = 0; k < n; ++k) {
        const ViewPoint& a = v[(first + k) % n];
        const ViewPoint& b = v[(first + k + 1) % n];
        if (a.z > 0 && b.z > 0) {
            out.push_back(toBox(b));
        } else if (a.z > 0) {
            exit = limbCrossing(a, b);
            out.push_back(exit);
        } else if (b.z > 0) {
            const QPointF entry = limbCrossing(a, b);
            addLimbArc(out, exit, entry);
            out.push_back(entry);
            out.push_back(toBox(b));
        }
    }
    return out;
}

// Closed Catmull-Rom spline through the points, as cubic Beziers.
void addSmoothLoop(QPainterPath& path, const std::vector<QPointF>& pts)
{
    const std::size_t n = pts.size();
    auto pt = [&](std::size_t i) { return pts[i % n]; };
    path.moveTo(pts[0]);
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF p0 = pt(i + n - 1), p1 = pt(i), p2 = pt(i + 1), p3 = pt(i + 2);
        path.cubicTo(round2(p1 + (p2 - p0) / 6), round2(p2 - (p3 - p1) / 6), p2);
    }
    path.closeSubpath();
}

QPainterPath circlePath(double radius)
{
    // Four quarter arcs with the usual Bezier constant, written out so the SVG
    // gets exactly these numbers.
    constexpr double k = 0.5522847498;
    auto p = [&](double x, double y) {
        return round2(QPointF(kCentre + x * radius, kCentre + y * radius));
    };
    QPainterPath path;
    path.moveTo(p(1, 0));
    path.cubicTo(p(1, k), p(k, 1), p(0, 1));
    path.cubicTo(p(-k, 1), p(-1, k), p(-1, 0));
    path.cubicTo(p(-1, -k), p(-k, -1), p(0, -1));
    path.cubicTo(p(k, -1), p(1, -k), p(1, 0));
    path.closeSubpath();
    return path;
}

QPainterPath landPath()
{
    QPainterPath path;
    for (const auto& shape : coastlines()) {
        const std::vector<QPointF> outline = visibleOutline(shape);
        if (outline.size() >= 3)
            addSmoothLoop(path, outline);
    }
    return path;
}

// Disc with the land cut out (even-odd).
QPainterPath groundPath()
{
    QPainterPath path = circlePath(kRadius);
    path.addPath(landPath());
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// Faint meridians and parallels every 30 degrees, front side only.
QPainterPath gridPath()
{
    QPainterPath path;
    auto addLine = [&path](auto pointAt, int steps) {
        bool drawing = false;
        for (int i = 0; i <= steps; ++i) {
            const ViewPoint v = toView(pointAt(i));
            if (v.z <= 0) {
                drawing = false;
                continue;
            }
            if (drawing)
                path.lineTo(toBox(v));
            else
                path.moveTo(toBox(v));
            drawing = true;
        }
    };
    for (int lon = -180; lon < 180; lon += 30)
        addLine([lon](int i) { return LonLat{static_cast<double>(lon), -90.0 + i * 3.0}; }, 60);
    for (int lat = -60; lat <= 60; lat += 30)
        addLine([lat](int i) { return LonLat{-180.0 + i * 3.0, static_cast<double>(lat)}; }, 120);
    return path;
}

const QColor kRimColor(150, 156, 166);
const QColor kGridColor(120, 130, 145, 70);
const QColor kCoastColor(160, 166, 176);
constexpr double kGridWidth = 2.5;
constexpr double kCoastWidth = 5;

QRadialGradient globeShading()
{
    QRadialGradient g(QPointF(kCentre, kCentre), kRadius,
                      QPointF(kCentre - 0.35 * kRadius, kCentre - 0.4 * kRadius));
    g.setColorAt(0.0, QColor(255, 255, 255));
    g.setColorAt(0.6, QColor(238, 240, 243));
    g.setColorAt(1.0, QColor(212, 216, 222));
    return g;
}

// One layer of the globe: a region filled, a line stroked, or both.
// A layer on the ground shows only where the first layer, the ground, is:
// the raster draws it atop what is there, the SVG clips it to the ground.
struct Layer
{
    QPainterPath path;
    QBrush fill = Qt::NoBrush;
    QPen stroke = Qt::NoPen;
    bool onGround = false;
};

// The scalable drawing has no pixel size.
constexpr int kScalable = 0;

// The globe, back to front, in the 256 box: the one drawing every PNG size
// and the SVG come from. The pixel size changes one thing: the rim is held to
// at least a pixel, or small icons lose their edge on light backgrounds.
std::vector<Layer> globeDrawing(int pixels)
{
    const double rimWidth = pixels == kScalable ? kRimWidth : std::max(kRimWidth, kBox / pixels);
    return {
        {groundPath(), globeShading()},
        {gridPath(), Qt::NoBrush, QPen(kGridColor, kGridWidth), true},
        // Only the sea half of the coastline survives: it outlines the holes
        // so they still read on a white background.
        {landPath(), Qt::NoBrush, QPen(kCoastColor, kCoastWidth), true},
        {circlePath(kRadius - rimWidth / 2), Qt::NoBrush, QPen(kRimColor, rimWidth)},
    };
}

QImage renderGlobe(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = size / kBox;
    p.scale(scale, scale);
    for (const Layer& layer : globeDrawing(size)) {
        // Everything drawn before a ground layer lies on the ground, so atop
        // what is there is atop the ground.
        p.setCompositionMode(layer.onGround ? QPainter::CompositionMode_SourceAtop
                                            : QPainter::CompositionMode_SourceOver);
        if (layer.fill.style() != Qt::NoBrush)
            p.fillPath(layer.path, layer.fill);
        if (layer.stroke.style() != Qt::NoPen)
            p.strokePath(layer.path, layer.stroke);
    }
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// ----------------------------------------------------------------------- SVG

// The SVG spells out every property of the drawing's pens and brushes, even
// where Qt's default is not SVG's (Qt caps square and joins bevel, SVG butt
// and miter). readGlobeSvg() reads the file back by SVG's rules, so anything
// the writer leaves out shows up as a difference from the drawing.

QString svgNumber(double v)
{
    return QString::number(v, 'f', 2);
}

// Three decimals tell every 8-bit alpha apart.
QString svgOpacity(const QColor& c)
{
    return QString::number(c.alphaF(), 'f', 3);
}

QString svgPathData(const QPainterPath& path)
{
    QString d;
    auto point = [](const QPainterPath::Element& e) {
        return svgNumber(e.x) + u',' + svgNumber(e.y);
    };
    // Qt strokes a subpath that ends where it starts as closed, with a join
    // and no caps; SVG needs the Z for that.
    QPointF start, last;
    auto closeIfBack = [&] {
        if (!d.isEmpty() && last == start)
            d += u'Z';
    };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            closeIfBack();
            if (!d.isEmpty())
                d += u' ';
            d += u'M' + point(e);
            start = last = e;
        } else if (e.isLineTo()) {
            d += u'L' + point(e);
            last = e;
        } else if (e.isCurveTo()) {
            const QPainterPath::Element end = path.elementAt(i + 2);
            d += u'C' + point(e) + u' ' + point(path.elementAt(i + 1)) + u' ' + point(end);
            last = end;
            i += 2;
        }
    }
    closeIfBack();
    return d;
}

struct SvgAttribute
{
    QString name, value;
};

QString svgAttributes(const std::vector<SvgAttribute>& attributes)
{
    QString s;
    for (const auto& [name, value] : attributes)
        s += u' ' + name + QStringLiteral("=\"") + value + u'"';
    return s;
}

QString svgId(const char* kind, std::size_t layer)
{
    return QString::fromLatin1(kind) + QString::number(layer);
}

[[noreturn]] void unsupported(std::size_t layer, const char* what)
{
    qFatal("globe layer %zu: %s has no SVG form here", layer, what);
}

// The attributes of a paint: a colour with its opacity, or a gradient of
// the defs.
void addPaint(std::vector<SvgAttribute>& out, const char* property, const QBrush& brush,
              std::size_t layer)
{
    const QString name = QString::fromLatin1(property);
    switch (brush.style()) {
    case Qt::NoBrush:
        out.push_back({name, QStringLiteral("none")});
        break;
    case Qt::SolidPattern:
        out.push_back({name, brush.color().name(QColor::HexRgb)});
        if (brush.color().alpha() != 255)
            out.push_back({name + QStringLiteral("-opacity"), svgOpacity(brush.color())});
        break;
    case Qt::RadialGradientPattern:
        out.push_back({name, QStringLiteral("url(#") + svgId("gradient", layer) + u')'});
        break;
    default:
        unsupported(layer, "a brush of this style");
    }
}

QString svgGradient(const QGradient& gradient, std::size_t layer)
{
    const auto& g = static_cast<const QRadialGradient&>(gradient);
    if (g.coordinateMode() != QGradient::LogicalMode || g.spread() != QGradient::PadSpread ||
        g.focalRadius() != 0)
        unsupported(layer, "a gradient of this mode");
    QString stops;
    for (const auto& [offset, color] : g.stops()) {
        std::vector<SvgAttribute> a = {{QStringLiteral("offset"), svgNumber(offset)},
                                       {QStringLiteral("stop-color"), color.name(QColor::HexRgb)}};
        if (color.alpha() != 255)
            a.push_back({QStringLiteral("stop-opacity"), svgOpacity(color)});
        stops += QStringLiteral("      <stop") + svgAttributes(a) + QStringLiteral("/>\n");
    }
    const std::vector<SvgAttribute> a = {
        {QStringLiteral("id"), svgId("gradient", layer)},
        {QStringLiteral("gradientUnits"), QStringLiteral("userSpaceOnUse")},
        {QStringLiteral("cx"), svgNumber(g.center().x())},
        {QStringLiteral("cy"), svgNumber(g.center().y())},
        {QStringLiteral("r"), svgNumber(g.radius())},
        {QStringLiteral("fx"), svgNumber(g.focalPoint().x())},
        {QStringLiteral("fy"), svgNumber(g.focalPoint().y())}};
    return QStringLiteral("    <radialGradient") + svgAttributes(a) + QStringLiteral(">\n") +
           stops + QStringLiteral("    </radialGradient>\n");
}

QString svgFillRule(Qt::FillRule rule)
{
    return rule == Qt::OddEvenFill ? QStringLiteral("evenodd") : QStringLiteral("nonzero");
}

std::vector<SvgAttribute> svgStroke(const QPen& pen, std::size_t layer)
{
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic())
        unsupported(layer, "a pen of this style");
    std::vector<SvgAttribute> a;
    addPaint(a, "stroke", pen.brush(), layer);
    a.push_back({QStringLiteral("stroke-width"), svgNumber(pen.widthF())});
    switch (pen.capStyle()) {
    case Qt::FlatCap:
        a.push_back({QStringLiteral("stroke-linecap"), QStringLiteral("butt")});
        break;
    case Qt::SquareCap:
        a.push_back({QStringLiteral("stroke-linecap"), QStringLiteral("square")});
        break;
    case Qt::RoundCap:
        a.push_back({QStringLiteral("stroke-linecap"), QStringLiteral("round")});
        break;
    default:
        unsupported(layer, "a cap of this style");
    }
    switch (pen.joinStyle()) {
    case Qt::BevelJoin:
        a.push_back({QStringLiteral("stroke-linejoin"), QStringLiteral("bevel")});
        break;
    case Qt::RoundJoin:
        a.push_back({QStringLiteral("stroke-linejoin"), QStringLiteral("round")});
        break;
    case Qt::SvgMiterJoin:
        a.push_back({QStringLiteral("stroke-linejoin"), QStringLiteral("miter")});
        a.push_back({QStringLiteral("stroke-miterlimit"), svgNumber(pen.miterLimit())});
        break;
    default:
        // Qt's MiterJoin cuts a long miter short, which SVG 1.1 cannot say.
        unsupported(layer, "a join of this style");
    }
    return a;
}

QString globeSvg()
{
    const std::vector<Layer> layers = globeDrawing(kScalable);
    const Layer& ground = layers.front();
    QString defs, body;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        if (layer.fill.style() == Qt::RadialGradientPattern)
            defs += svgGradient(*layer.fill.gradient(), i);
        std::vector<SvgAttribute> a;
        if (layer.onGround) {
            if (i == 0)
                unsupported(i, "a ground layer with no ground below it");
            // A clip keeps the lines' curves, where cutting their strokes to
            // the ground would flatten them. Qt Svg ignores clipPath and so
            // draws these lines over the land; librsvg and browsers clip.
            a.push_back({QStringLiteral("clip-path"), QStringLiteral("url(#ground)")});
        }
        addPaint(a, "fill", layer.fill, i);
        if (layer.fill.style() != Qt::NoBrush)
            a.push_back({QStringLiteral("fill-rule"), svgFillRule(layer.path.fillRule())});
        if (layer.stroke.style() != Qt::NoPen) {
            const std::vector<SvgAttribute> stroke = svgStroke(layer.stroke, i);
            a.insert(a.end(), stroke.begin(), stroke.end());
        }
        a.push_back({QStringLiteral("d"), svgPathData(layer.path)});
        body += QStringLiteral("  <path") + svgAttributes(a) + QStringLiteral("/>\n");
    }
    const std::vector<SvgAttribute> clip = {
        {QStringLiteral("clip-rule"), svgFillRule(ground.path.fillRule())},
        {QStringLiteral("d"), svgPathData(ground.path)}};
    defs += QStringLiteral("    <clipPath id=\"ground\">\n      <path") + svgAttributes(clip) +
            QStringLiteral("/>\n    </clipPath>\n");
    const QString size = QString::number(kBox);
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + size +
           QStringLiteral("\" height=\"") + size + QStringLiteral("\" viewBox=\"0 0 ") + size +
           u' ' + size + QStringLiteral("\">\n  <defs>\n") + defs + QStringLiteral("  </defs>\n") +
           body + QStringLiteral("</svg>\n");
}

// A layer read back from the SVG, with which of its subpaths end in Z.
struct ReadLayer
{
    Layer layer;
    std::vector<bool> closed;
};

struct SvgReading
{
    std::vector<ReadLayer> layers;
    QString error;
};

// Which subpaths Qt strokes as closed: those that end where they start.
std::vector<bool> closedSubpaths(const QPainterPath& path)
{
    std::vector<bool> closed;
    QPointF start;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            start = e;
            closed.push_back(false);
        } else {
            closed.back() = QPointF(e) == start;
        }
    }
    return closed;
}

// Path data of M, L, C and Z with absolute numbers; SVG's other commands
// are errors here.
bool parsePathData(const QString& d, QPainterPath& path, std::vector<bool>& closed)
{
    static const QRegularExpression token(
        QStringLiteral(R"(\s*,?\s*(?:([MLCZ])|(-?[0-9]+(?:\.[0-9]+)?)))"));
    std::vector<std::pair<QChar, std::vector<double>>> commands;
    for (qsizetype pos = 0; pos < d.size();) {
        const QRegularExpressionMatch m = token.match(
            d, pos, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            return false;
        if (m.hasCaptured(1))
            commands.push_back({m.captured(1).front(), {}});
        else if (commands.empty())
            return false;
        else
            commands.back().second.push_back(m.captured(2).toDouble());
        pos = m.capturedEnd();
    }
    bool subpath = false;
    for (const auto& [command, numbers] : commands) {
        const std::size_t arity = command == u'C' ? 6 : command == u'Z' ? 0 : 2;
        if (arity == 0 ? !numbers.empty() : numbers.empty() || numbers.size() % arity != 0)
            return false;
        // After Z the writer always moves; anything else is not its form.
        if (command != u'M' && !subpath)
            return false;
        for (std::size_t i = 0; i < numbers.size(); i += arity) {
            auto at = [&](std::size_t k) { return QPointF(numbers[i + k], numbers[i + k + 1]); };
            if (command == u'M' && i == 0) {
                path.moveTo(at(0));
                closed.push_back(false);
                subpath = true;
            } else if (command == u'C') {
                path.cubicTo(at(0), at(2), at(4));
            } else {
                path.lineTo(at(0)); // M's further pairs are lines too
            }
        }
        if (command == u'Z') {
            path.closeSubpath();
            closed.back() = true;
            subpath = false;
        }
    }
    return true;
}

// A colour and its opacity as SVG gives them; no opacity is 1.
std::optional<QColor> parseColor(QStringView value, QStringView opacity)
{
    if (value.size() != 7 || !value.startsWith(u'#') || !QColor::isValidColorName(value))
        return std::nullopt;
    QColor c = QColor::fromString(value);
    bool ok = true;
    const double a = opacity.isNull() ? 1.0 : opacity.toDouble(&ok);
    if (!ok || a < 0 || a > 1)
        return std::nullopt;
    c.setAlpha(static_cast<int>(std::lround(a * 255)));
    return c;
}

std::optional<double> parseNumber(const QXmlStreamAttributes& a, QLatin1StringView name,
                                  double absent)
{
    if (!a.hasAttribute(name))
        return absent;
    bool ok = false;
    const double v = a.value(name).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

QString urlTarget(QStringView value)
{
    return value.startsWith(u"url(#") && value.endsWith(u')')
               ? value.sliced(5, value.size() - 6).toString()
               : QString();
}

bool onlyAttributes(const QXmlStreamAttributes& attributes,
                    std::initializer_list<QStringView> names)
{
    return std::all_of(attributes.begin(), attributes.end(), [&](const QXmlStreamAttribute& a) {
        return a.namespaceUri().isEmpty() &&
               std::find(names.begin(), names.end(), a.name()) != names.end();
    });
}

// Where two paths part, to the last bit; nothing if they do not.
QString pathDifference(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount())
        return QStringLiteral("%1 elements against %2").arg(a.elementCount()).arg(b.elementCount());
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element x = a.elementAt(i), y = b.elementAt(i);
        if (x.type != y.type || x.x != y.x || x.y != y.y)
            return QStringLiteral("element %1 is %2 (%3,%4) against %5 (%6,%7)")
                .arg(i)
                .arg(x.type)
                .arg(x.x)
                .arg(x.y)
                .arg(y.type)
                .arg(y.x)
                .arg(y.y);
    }
    return {};
}

// Reads an SVG of the form globeSvg() writes, by what SVG makes of it.
// Whatever it does not know is an error rather than something to pass over.
SvgReading readGlobeSvg(const QByteArray& text)
{
    SvgReading out;
    auto fail = [&out](const QString& why) {
        out.error = why;
        out.layers.clear();
        return out;
    };
    std::map<QString, QRadialGradient> gradients;
    std::map<QString, QPainterPath> clips;
    QStringList open; // the elements we are in, as "svg/defs/..."
    QString owner;    // the gradient or clip path we are in
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            open.removeLast();
            if (open.size() < 3)
                owner.clear();
            continue;
        }
        if (token == QXmlStreamReader::Characters && !xml.isWhitespace())
            return fail(QStringLiteral("text in ") + open.join(u'/'));
        if (token != QXmlStreamReader::StartElement)
            continue;
        open.push_back(xml.name().toString());
        const QString where = open.join(u'/');
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.namespaceUri() != u"http://www.w3.org/2000/svg")
            return fail(where + QStringLiteral(" is not an SVG element"));
        if (open.size() == 3)
            owner = a.value("id"_L1).toString();

        if (where == u"svg") {
            const QString box = QString::number(kBox);
            if (!onlyAttributes(a, {u"width", u"height", u"viewBox"}) ||
                a.value("viewBox"_L1) != QString(QStringLiteral("0 0 ") + box + u' ' + box))
                return fail(QStringLiteral("the svg element does not show the 256 box"));
        } else if (where == u"svg/defs") {
            if (!a.isEmpty())
                return fail(QStringLiteral("defs has attributes"));
        } else if (where == u"svg/defs/radialGradient") {
            // Without gradientUnits SVG would take the numbers as fractions of
            // the path's bounding box.
            if (!onlyAttributes(a, {u"id", u"gradientUnits", u"cx", u"cy", u"r", u"fx", u"fy"}) ||
                a.value("gradientUnits"_L1) != u"userSpaceOnUse")
                return fail(QStringLiteral("gradient ") + owner +
                            QStringLiteral(" is not in the box's units"));
            const auto cx = parseNumber(a, "cx"_L1, 0.5), cy = parseNumber(a, "cy"_L1, 0.5),
                       r = parseNumber(a, "r"_L1, 0.5);
            const auto fx = parseNumber(a, "fx"_L1, cx.value_or(0)),
                       fy = parseNumber(a, "fy"_L1, cy.value_or(0));
            if (!cx || !cy || !r || !fx || !fy)
                return fail(QStringLiteral("gradient ") + owner +
                            QStringLiteral(" has a bad number"));
            gradients[owner] = QRadialGradient(QPointF(*cx, *cy), *r, QPointF(*fx, *fy));
        } else if (where == u"svg/defs/radialGradient/stop") {
            const auto offset = parseNumber(a, "offset"_L1, 0);
            const auto color = parseColor(a.value("stop-color"_L1), a.value("stop-opacity"_L1));
            if (!onlyAttributes(a, {u"offset", u"stop-color", u"stop-opacity"}) || !offset ||
                !color)
                return fail(QStringLiteral("a stop of gradient ") + owner +
                            QStringLiteral(" is not a colour at an offset"));
            gradients[owner].setColorAt(*offset, *color);
        } else if (where == u"svg/defs/clipPath") {
            if (!onlyAttributes(a, {u"id"}))
                return fail(QStringLiteral("clip path ") + owner +
                            QStringLiteral(" has attributes not known here"));
        } else if (where == u"svg/defs/clipPath/path") {
            QPainterPath clip;
            std::vector<bool> closed;
            if (!onlyAttributes(a, {u"clip-rule", u"d"}) ||
                !parsePathData(a.value("d"_L1).toString(), clip, closed))
                return fail(QStringLiteral("clip path ") + owner +
                            QStringLiteral(" is not a path known here"));
            clip.setFillRule(a.value("clip-rule"_L1) == u"evenodd" ? Qt::OddEvenFill
                                                                   : Qt::WindingFill);
            clips[owner] = clip;
        } else if (where == u"svg/path") {
            const QString which = QStringLiteral("path %1").arg(out.layers.size());
            if (!onlyAttributes(a, {u"clip-path", u"fill", u"fill-opacity", u"fill-rule", u"stroke",
                                    u"stroke-opacity", u"stroke-width", u"stroke-linecap",
                                    u"stroke-linejoin", u"stroke-miterlimit", u"d"}))
                return fail(which + QStringLiteral(" has attributes not known here"));
            ReadLayer read;
            Layer& layer = read.layer;
            if (!parsePathData(a.value("d"_L1).toString(), layer.path, read.closed))
                return fail(which + QStringLiteral(" has path data not known here"));
            layer.path.setFillRule(a.value("fill-rule"_L1) == u"evenodd" ? Qt::OddEvenFill
                                                                         : Qt::WindingFill);
            // SVG fills black unless told otherwise, and strokes nothing.
            const QStringView fill =
                a.hasAttribute("fill"_L1) ? a.value("fill"_L1) : QStringView(u"#000000");
            if (const QString id = urlTarget(fill); !id.isEmpty()) {
                if (!gradients.contains(id))
                    return fail(which + QStringLiteral(" fills with a gradient that is not there"));
                layer.fill = gradients[id];
            } else if (fill != u"none") {
                const auto c = parseColor(fill, a.value("fill-opacity"_L1));
                if (!c)
                    return fail(which + QStringLiteral(" fills with a colour not known here"));
                layer.fill = *c;
            }
            if (a.hasAttribute("stroke"_L1) && a.value("stroke"_L1) != u"none") {
                const auto c = parseColor(a.value("stroke"_L1), a.value("stroke-opacity"_L1));
                const auto width = parseNumber(a, "stroke-width"_L1, 1);
                const auto limit = parseNumber(a, "stroke-miterlimit"_L1, 4);
                if (!c || !width || !limit)
                    return fail(which +
                                QStringLiteral(" strokes with a colour or width not known here"));
                const QStringView cap = a.value("stroke-linecap"_L1);
                const QStringView join = a.value("stroke-linejoin"_L1);
                QPen pen(*c, *width);
                pen.setCapStyle(cap == u"square"  ? Qt::SquareCap
                                : cap == u"round" ? Qt::RoundCap
                                                  : Qt::FlatCap);
                pen.setJoinStyle(join == u"bevel"   ? Qt::BevelJoin
                                 : join == u"round" ? Qt::RoundJoin
                                                    : Qt::SvgMiterJoin);
                pen.setMiterLimit(*limit);
                layer.stroke = pen;
            }
            if (a.hasAttribute("clip-path"_L1)) {
                const QString id = urlTarget(a.value("clip-path"_L1));
                if (!clips.contains(id) || out.layers.empty())
                    return fail(which + QStringLiteral(" is clipped to a path that is not there"));
                // Clipped to anything but the ground, it is not on the ground.
                const QPainterPath& ground = out.layers.front().layer.path;
                layer.onGround = pathDifference(clips[id], ground).isEmpty() &&
                                 clips[id].fillRule() == ground.fillRule();
            }
            out.layers.push_back(read);
        } else {
            return fail(QStringLiteral("element ") + where + QStringLiteral(" is not known here"));
        }
    }
    if (xml.hasError())
        return fail(QStringLiteral("not XML: ") + xml.errorString());
    return out;
}

QString describe(const QColor& c)
{
    return c.name(QColor::HexArgb);
}

QString describe(const QBrush& b)
{
    if (b.style() == Qt::SolidPattern)
        return describe(b.color());
    if (b.style() != Qt::RadialGradientPattern)
        return QStringLiteral("brush style %1").arg(b.style());
    const auto& g = static_cast<const QRadialGradient&>(*b.gradient());
    QString s = QStringLiteral("radial (%1,%2) r %3 focus (%4,%5) mode %6 spread %7 stops")
                    .arg(g.center().x())
                    .arg(g.center().y())
                    .arg(g.radius())
                    .arg(g.focalPoint().x())
                    .arg(g.focalPoint().y())
                    .arg(g.coordinateMode())
                    .arg(g.spread());
    for (const auto& [offset, color] : g.stops())
        s += QStringLiteral(" %1 %2").arg(offset).arg(describe(color));
    return s;
}

QString describe(Qt::PenCapStyle cap)
{
    switch (cap) {
    case Qt::FlatCap:
        return QStringLiteral("flat cap");
    case Qt::SquareCap:
        return QStringLiteral("square cap");
    case Qt::RoundCap:
        return QStringLiteral("round cap");
    default:
        return QStringLiteral("cap %1").arg(cap);
    }
}

QString describe(Qt::PenJoinStyle join, double miterLimit)
{
    switch (join) {
    case Qt::BevelJoin:
        return QStringLiteral("bevel join");
    case Qt::RoundJoin:
        return QStringLiteral("round join");
    case Qt::SvgMiterJoin:
        return QStringLiteral("miter join up to %1").arg(miterLimit);
    default:
        return QStringLiteral("join %1").arg(join);
    }
}

QString describe(const QPen& p)
{
    if (p.style() == Qt::NoPen)
        return QStringLiteral("none");
    return QStringLiteral("%1 width %2, %3, %4%5%6")
        .arg(describe(p.color()))
        .arg(p.widthF())
        .arg(describe(p.capStyle()), describe(p.joinStyle(), p.miterLimit()),
             p.style() == Qt::SolidLine ? QString() : QStringLiteral(", dashed"),
             p.isCosmetic() ? QStringLiteral(", cosmetic") : QString());
}

QString describe(const std::vector<bool>& closed)
{
    QString s;
    for (bool c : closed)
        s += c ? u'Z' : u'-';
    return s;
}

// What differs between the drawing and the layers read from its SVG, one
// line for each property of each layer.
QStringList differences(const std::vector<Layer>& drawn, const std::vector<ReadLayer>& read)
{
    QStringList out;
    if (drawn.size() != read.size()) {
        out.push_back(QStringLiteral("the drawing has %1 layers, the SVG %2")
                          .arg(drawn.size())
                          .arg(read.size()));
        return out;
    }
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const Layer& d = drawn[i];
        const Layer& r = read[i].layer;
        auto compare = [&](const char* what, const QString& inDrawing, const QString& inSvg) {
            if (inDrawing != inSvg)
                out.push_back(QStringLiteral("layer %1 %2: %3 in the drawing, %4 in the SVG")
                                  .arg(i)
                                  .arg(QString::fromLatin1(what), inDrawing, inSvg));
        };
        const bool filled = d.fill.style() != Qt::NoBrush;
        if (const QString where = pathDifference(d.path, r.path); !where.isEmpty())
            out.push_back(QStringLiteral("layer %1 path: %2 in the drawing against the SVG")
                              .arg(i)
                              .arg(where));
        if (filled) // a path only stroked has no fill rule that matters
            compare("fill rule", svgFillRule(d.path.fillRule()), svgFillRule(r.path.fillRule()));
        compare("fill", filled ? describe(d.fill) : QStringLiteral("none"),
                r.fill.style() != Qt::NoBrush ? describe(r.fill) : QStringLiteral("none"));
        compare("stroke", describe(d.stroke), describe(r.stroke));
        if (d.stroke.style() != Qt::NoPen)
            compare("closed subpaths", describe(closedSubpaths(d.path)), describe(read[i].closed));
        compare("on the ground", QString::number(d.onGround), QString::number(r.onGround));
    }
    return out;
}

bool savePng(const QImage& image, const QDir& dir, const QString& name)
{
    const QString file = dir.filePath(name);
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

// Antialiased drawing may differ by a step of rounding between processors
// (Qt picks its blending code by CPU), so a check allows that much per channel.
// It compares premultiplied pixels, as they are seen: a pixel one step from
// transparent has no colour worth the name, and its unpremultiplied channels
// can jump by half their range for a step of rounding.
bool matchesPng(const QImage& image, const QDir& dir, const QString& name)
{
    constexpr int tolerance = 2;
    const QImage drawn = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage committed =
        QImage(dir.filePath(name)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (committed.size() != drawn.size()) {
        std::fprintf(stderr, "%s is not %dx%d\n", qPrintable(name), drawn.width(), drawn.height());
        return false;
    }
    for (int y = 0; y < drawn.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(committed.constScanLine(y));
        for (int x = 0; x < drawn.width(); ++x) {
            if (std::abs(qRed(a[x]) - qRed(b[x])) <= tolerance &&
                std::abs(qGreen(a[x]) - qGreen(b[x])) <= tolerance &&
                std::abs(qBlue(a[x]) - qBlue(b[x])) <= tolerance &&
                std::abs(qAlpha(a[x]) - qAlpha(b[x])) <= tolerance)
                continue;
            std::fprintf(stderr,
                         "%s differs from what the generator draws, first at %d,%d: "
                         "%08x drawn, %08x committed (premultiplied)\n",
                         qPrintable(name), x, y, a[x], b[x]);
            return false;
        }
    }
    return true;
}

bool writeText(const QByteArray& text, const QDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    return true;
}

bool matchesText(const QByteArray& text, const QDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    const bool same = file.open(QIODevice::ReadOnly) && file.readAll() == text;
    if (!same)
        std::fprintf(stderr, "%s differs from what the generator writes\n", qPrintable(name));
    return same;
}

// The committed SVG, read as SVG reads it, is the scalable drawing: this is
// what catches a writer that leaves out something the drawing has.
bool svgIsTheDrawing(const QDir& dir, const QString& name)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
        return false;
    }
    const SvgReading read = readGlobeSvg(file.readAll());
    if (!read.error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(read.error));
        return false;
    }
    const QStringList diff = differences(globeDrawing(kScalable), read.layers);
    for (const QString& line : diff)
        std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(line));
    return diff.isEmpty();
}

} // namespace

// generate OUTDIR writes the pictures; generate --check DIR checks that the
// ones in DIR are what it would write.
int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s OUTDIR | --check DIR\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[argc - 1]));
    if (!check && !dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[argc - 1]);
        return 1;
    }
    const auto png = check ? matchesPng : savePng;
    const auto text = check ? matchesText : writeText;

    bool ok = true;
    const std::vector<Strand> strands = backgroundStrands();
    ok &= png(renderBackground(strands, 1), dir, QStringLiteral("background.png"));
    ok &= png(renderBackground(strands, 2), dir, QStringLiteral("background@2x.png"));
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        ok &= png(renderGlobe(size), dir, QStringLiteral("globe-%1.png").arg(size));
    ok &= text(globeSvg().toUtf8(), dir, QStringLiteral("globe.svg"));
    if (check)
        ok &= svgIsTheDrawing(dir, QStringLiteral("globe.svg"));
    if (check && !ok)
        std::fprintf(stderr, "regenerate them with: %s %s\n", argv[0], argv[argc - 1]);
    return ok ? 0 : 1;
}
