/*
 * Turns a glyph, a colour and a size into a pixmap or icon. A request enters through glyphPixmap,
 * which looks in a cache that lives as long as the program; only on a miss does renderGlyph wrap
 * the glyph's markup in a complete SVG document and paint it to a transparent pixmap. glyphIcon
 * takes the same path, so icons and bare pixmaps share the cached pictures. A new glyph needs an
 * enumerator in the header and a case in the switch here.
 */
#include "widgets/icons.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace keldra {

namespace {

// Each picture is the inside of a 24×24 SVG drawn with a stroke of the icon colour.
const char *glyphBody(Glyph glyph) {
    // With no default branch, a compiler that checks switches over enums can point out an
    // enumerator that has no picture.
    switch (glyph) {
    case Glyph::home:
        // Raw strings let the SVG attributes keep their double quotes. Where a picture takes
        // several literals, the compiler joins them into one string.
        return R"(<path d="M4 11 12 4l8 7"/><path d="M6 9.5V20h4.5v-5.5h3V20H18V9.5"/>)";
    case Glyph::thermostat:
        return R"(<path d="M10 14.5V5a2 2 0 0 1 4 0v9.5a4 4 0 1 1-4 0z"/><path d="M12 9v7"/>)"
               R"(<path d="M17 6h3M17 9h2M17 12h3"/>)";
    case Glyph::tune:
        return R"(<path d="M4 7h9M17 7h3M4 17h3M11 17h9"/><circle cx="15" cy="7" r="2"/><circle cx="9" cy="17" r="2"/>)"
               R"(<path d="M4 12h5M13 12h7"/><circle cx="11" cy="12" r="2"/>)";
    case Glyph::snowflake:
        return R"(<path d="M12 3v18M4.2 7.5l15.6 9M4.2 16.5l15.6-9"/>)"
               R"(<path d="M9.5 4.5 12 6.5l2.5-2M9.5 19.5 12 17.5l2.5 2M4.5 11l3 1-1 3M19.5 13l-3-1 1-3"/>)";
    case Glyph::bell:
        return R"(<path d="M6 17V11a6 6 0 0 1 12 0v6l1.5 2h-15z"/><path d="M10 21h4"/>)";
    case Glyph::gear:
        return R"(<circle cx="12" cy="12" r="3"/>)"
               R"(<path d="M12 2.8l1.6 2.4 2.8-.7.7 2.8 2.4 1.6-1.3 2.6 1.3 2.6-2.4 1.6-.7 2.8-2.8-.7L12 21.2l-1.6-2.4-2.8.7-.7-2.8-2.4-1.6 1.3-2.6-1.3-2.6 2.4-1.6.7-2.8 2.8.7z"/>)";
    case Glyph::usb:
        return R"(<path d="M12 3v15"/><path d="M10 5.5 12 3l2 2.5"/><path d="M12 14l-4.5-2.5V9"/>)"
               R"(<path d="M12 12l4.5-2.5V7.5"/><rect x="6" y="7" width="3" height="2.5"/><circle cx="16.5" cy="6.5" r="1.3"/>)"
               R"(<circle cx="12" cy="19.5" r="1.8"/>)";
    case Glyph::link:
        // The second half is the first one turned by 180° about the centre (12,12): it starts at
        // (14,10) where the first starts at (10,14). Edit both together.
        return R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1.2 1.2"/>)"
               R"(<path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1.2-1.2"/>)";
    case Glyph::linkOff:
        return R"(<path d="M13.5 6.5 14 6a4 4 0 0 1 5.7 5.7l-1.7 1.7"/><path d="M10.5 17.5 10 18a4 4 0 0 1-5.7-5.7l1.7-1.7"/>)"
               R"(<path d="M4 4l16 16"/>)";
    case Glyph::padlock:
        // The shackle's arc ends at (16,7.5) and drops 3 units to y 10.5, the top edge of the
        // body, so the lock reads as closed.
        return R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>)"
               R"(<path d="M12 14.5v2.5"/>)";
    case Glyph::antenna:
        return R"(<circle cx="12" cy="10" r="1.6"/><path d="M12 11.6V21M9 21h6"/>)"
               R"(<path d="M8.5 6.5a5 5 0 0 0 0 7M15.5 6.5a5 5 0 0 1 0 7M5.6 3.6a9 9 0 0 0 0 12.8M18.4 3.6a9 9 0 0 1 0 12.8"/>)";
    case Glyph::refresh:
        return R"(<path d="M19 12a7 7 0 1 1-2.1-5"/><path d="M19 4v4h-4"/>)";
    case Glyph::bluetooth:
        // One unbroken line through (7,7.5), (17,16.5), (12,21), (12,3), (17,7.5) and (7,16.5);
        // the order of the points makes the shape.
        return R"(<path d="M7 7.5l10 9L12 21V3l5 4.5-10 9"/>)";
    case Glyph::bluetoothSearch:
        return R"(<path d="M4 7.5l8 7.2L8 18.5V3.5l4 3.6-8 7.2"/><circle cx="16.5" cy="12" r="3"/><path d="M18.7 14.2 21 16.5"/>)";
    case Glyph::sync:
        return R"(<path d="M5 11a7 7 0 0 1 12.3-4.3L19 8.5"/><path d="M19 4v4.5h-4.5"/>)"
               R"(<path d="M19 13a7 7 0 0 1-12.3 4.3L5 15.5"/><path d="M5 20v-4.5h4.5"/>)";
    case Glyph::meter:
        return R"(<rect x="4" y="3" width="16" height="18" rx="2.5"/><rect x="7" y="6" width="10" height="5" rx="1"/>)"
               R"(<path d="M13 13l-3 4h4l-3 4"/>)";
    case Glyph::sensor:
        return R"(<circle cx="12" cy="12" r="2.2"/><path d="M8.5 8.5a5 5 0 0 0 0 7M15.5 8.5a5 5 0 0 1 0 7"/>)"
               R"(<path d="M5.6 5.6a9 9 0 0 0 0 12.8M18.4 5.6a9 9 0 0 1 0 12.8"/>)";
    case Glyph::check:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.5l2.7 2.7L16 10"/>)";
    case Glyph::airFlow:
        return R"(<path d="M3 8h11a3 3 0 1 0-3-3"/><path d="M3 12h15a3 3 0 1 1-3 3"/><path d="M3 16h7"/>)";
    case Glyph::monitor:
        return R"(<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M9 20h6M12 16v4"/>)";
    case Glyph::shield:
        return R"(<path d="M12 3l7 3v5c0 4.5-3 8.3-7 10-4-1.7-7-5.5-7-10V6z"/><path d="M9 12l2 2 4-4"/>)";
    case Glyph::pencil:
        return R"(<path d="M4 20l1-4L16.5 4.5a2.1 2.1 0 0 1 3 3L8 19z"/><path d="M14.5 6.5l3 3"/>)";
    case Glyph::back:
        return R"(<path d="M19 12H5"/><path d="M11 6l-6 6 6 6"/>)";
    case Glyph::chevronRight:
        return R"(<path d="M9 5l7 7-7 7"/>)";
    case Glyph::search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case Glyph::info:
        // The dot of the i is a line only half a unit long: the round caps of the 1.8 stroke
        // stretch it to 2.3 units, which looks like a dot. The warning, error and list pictures
        // draw their dots in the same way.
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v6"/><path d="M12 7.5v.5"/>)";
    case Glyph::padlockOpen:
        // The same body as the closed padlock, but the shackle's arc stops in the air at (15.7,6)
        // and has no line back down to the body.
        return R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 7.7-1.5"/>)"
               R"(<path d="M12 14.5v2.5"/>)";
    case Glyph::download:
        return R"(<path d="M12 4v11"/><path d="M7.5 10.5 12 15l4.5-4.5"/><path d="M5 19.5h14"/>)";
    case Glyph::upload:
        return R"(<path d="M12 15V4"/><path d="M7.5 8.5 12 4l4.5 4.5"/><path d="M5 19.5h14"/>)";
    case Glyph::compare:
        return R"(<path d="M4 8h13"/><path d="M14 5l3 3-3 3"/><path d="M20 16H7"/><path d="M10 13l-3 3 3 3"/>)";
    case Glyph::folder:
        return R"(<path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>)";
    case Glyph::pdf:
        return R"(<path d="M6 3h8l4 4v14H6z"/><path d="M14 3v4h4"/><path d="M9 13h6M9 16.5h6M9 9.5h2"/>)";
    case Glyph::flame:
        return R"(<path d="M12 21a6 6 0 0 0 6-6c0-4-3-6-4-10-1.5 2-2 3.5-2 5-1-1-2-2-2.5-3.5C8 9 6 11.5 6 15a6 6 0 0 0 6 6z"/>)";
    case Glyph::fan:
        return R"(<circle cx="12" cy="12" r="1.8"/><path d="M12 10.2C11 6 12.5 3.5 15 4c2 .4 1.5 3.5-1.2 6.3"/>)"
               R"(<path d="M13.8 12.5c4 1.5 5.5 4 3.8 5.8-1.4 1.5-3.9-.4-5-4"/><path d="M10.3 12.8c-3 3.3-6 3.4-6.6 1-.5-2 2.6-3.2 6.4-2.6"/>)";
    case Glyph::drop:
        return R"(<path d="M12 3.5S6 10 6 14.5a6 6 0 0 0 12 0C18 10 12 3.5 12 3.5z"/>)";
    case Glyph::toggle:
        return R"(<rect x="3" y="7" width="18" height="10" rx="5"/><circle cx="16" cy="12" r="3"/>)";
    case Glyph::bellActive:
        // The first literal repeats the plain bell's two paths, so a change to the bell's shape
        // belongs in both cases.
        return R"(<path d="M6 17V11a6 6 0 0 1 12 0v6l1.5 2h-15z"/><path d="M10 21h4"/>)"
               R"(<path d="M3 9a9 9 0 0 1 2.5-5M21 9a9 9 0 0 0-2.5-5"/>)";
    case Glyph::lightBulb:
        return R"(<path d="M9 17h6M10 20.5h4"/><path d="M9 17c0-2-3-3.5-3-7.5a6 6 0 0 1 12 0c0 4-3 5.5-3 7.5"/>)";
    case Glyph::speaker:
        return R"(<path d="M4 9.5h4l5-4v13l-5-4H4z"/><path d="M16.5 9a4 4 0 0 1 0 6M19 6.5a8 8 0 0 1 0 11"/>)";
    case Glyph::warning:
        return R"(<path d="M12 3.5l9.5 16.5h-19z"/><path d="M12 10v4.5"/><path d="M12 17.2v.3"/>)";
    case Glyph::error:
        // A stop sign, so that an error is told from a warning by its outline as well as its colour.
        return R"(<path d="M8.3 3h7.4L21 8.3v7.4L15.7 21H8.3L3 15.7V8.3z"/><path d="M12 7.5v5.5"/><path d="M12 16.3v.4"/>)";
    case Glyph::restart:
        // The refresh arrow mirrored about x = 12: the arc starts at x 5 instead of 19 and ends at
        // 7.1 instead of 16.9.
        return R"(<path d="M5 12a7 7 0 1 0 2.1-5"/><path d="M5 4v4h4"/>)";
    case Glyph::history:
        return R"(<path d="M4.5 12a7.5 7.5 0 1 0 2.2-5.3"/><path d="M4 4v4h4"/><path d="M12 8v4.5l3 2"/>)";
    case Glyph::chip:
        return R"(<rect x="6.5" y="6.5" width="11" height="11" rx="1.5"/><rect x="9.5" y="9.5" width="5" height="5"/>)"
               R"(<path d="M9.5 3v3.5M14.5 3v3.5M9.5 17.5V21M14.5 17.5V21M3 9.5h3.5M3 14.5h3.5M17.5 9.5H21M17.5 14.5H21"/>)";
    case Glyph::list:
        return R"(<path d="M9 6h11M9 12h11M9 18h11"/><path d="M4.5 6h.5M4.5 12h.5M4.5 18h.5"/>)";
    case Glyph::minus:
        return R"(<path d="M5 12h14"/>)";
    case Glyph::plus:
        return R"(<path d="M5 12h14M12 5v14"/>)";
    case Glyph::close:
        return R"(<path d="M6 6l12 12M18 6 6 18"/>)";
    case Glyph::power:
        return R"(<path d="M12 3.5v8"/><path d="M7 6.5a7.5 7.5 0 1 0 10 0"/>)";
    case Glyph::checkPlain:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case Glyph::circle:
        return R"(<circle cx="12" cy="12" r="7"/>)";
    case Glyph::thermometer:
        return R"(<path d="M10 14.5V5a2 2 0 0 1 4 0v9.5a4 4 0 1 1-4 0z"/><path d="M12 10v6.5"/>)";
    case Glyph::bolt:
        return R"(<path d="M13.5 3 6 13.5h5.5L10.5 21 18 10.5h-5.5z"/>)";
    case Glyph::target:
        return R"(<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="4.5"/><circle cx="12" cy="12" r="1"/>)";
    case Glyph::stop:
        return R"(<rect x="6.5" y="6.5" width="11" height="11" rx="1.5"/>)";
    case Glyph::play:
        return R"(<path d="M8 5.5v13l10.5-6.5z"/>)";
    case Glyph::copy:
        // Nothing is filled, so the front sheet cannot hide the one behind. The rear outline is
        // therefore left open: it runs from (15.5,8.5) on the front sheet's top edge round to
        // (8.5,15.5) on its left edge.
        return R"(<rect x="8.5" y="8.5" width="11" height="11" rx="2"/><path d="M15.5 8.5V6.5a2 2 0 0 0-2-2h-7a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h2"/>)";
    case Glyph::leaf:
        return R"(<path d="M5 19C5 10.5 10 5 20 4.5 19.5 14.5 14 19 5 19z"/><path d="M5 19l8.5-8.5"/>)";
    case Glyph::clock:
        return R"(<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>)";
    }
    // Reached only by a value that is no enumerator, such as a number cast to Glyph; the picture
    // is then fully transparent.
    return "";
}

} // namespace

namespace {

// Declared ahead because glyphPixmap calls it before its definition; both stand in the unnamed
// namespace and so name the same function.
QPixmap renderGlyph(Glyph glyph, const QColor &colour, int size, qreal devicePixelRatio);

} // namespace

// Pages set their icons again on every notification of the service: each picture is drawn from
// its SVG once and then taken from here (the window's thread only).
QPixmap glyphPixmap(Glyph glyph, const QColor &colour, int size, qreal devicePixelRatio) {
    static QHash<QString, QPixmap> cache;
    // The key holds everything the picture depends on; without one of the parts, a request could
    // get another's picture. rgba() includes the alpha, so a faded tint has its own entry.
    // Glyph::home in opaque red at size 24 and ratio 2 gives "0/ffff0000/24/2".
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(int(glyph))
                            .arg(colour.rgba(), 0, 16)
                            .arg(size)
                            .arg(devicePixelRatio);
    // Pixmaps share their data until one is changed, so returning a copy is cheap and a caller
    // painting on it leaves the cached one as it was.
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // Tested before the insert, so the cache holds at most 1025 pictures: the next miss empties it
    // and starts again at one. Pixmaps already handed out stay valid, as they share the data.
    if (cache.size() > 1024) // a bound, should colours ever be computed per value
        cache.clear();
    const QPixmap pixmap = renderGlyph(glyph, colour, size, devicePixelRatio);
    cache.insert(key, pixmap);
    return pixmap;
}

namespace {

QPixmap renderGlyph(Glyph glyph, const QColor &colour, int size, qreal devicePixelRatio) {
    // colour.name() gives only #rrggbb, so the alpha travels separately as the stroke's opacity:
    // red with alpha 128 becomes "#ff0000" at about 0.5. The stroke width is in units of the
    // 24-unit view box and scales with the picture: 1.8 at size 24, 1.2 at size 16.
    const QByteArray svg = QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke=")") +
                           colour.name().toUtf8() + R"(" stroke-opacity=")" + QByteArray::number(colour.alphaF()) +
                           R"(" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">)" +
                           glyphBody(glyph) + "</svg>";
    // The size is in logical pixels, the pixmap in device pixels: 24 at ratio 2 gives 48. The size
    // must be above zero, as an empty pixmap cannot be painted on.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap pixmap(pixels, pixels);
    // A new pixmap's contents are undefined, so it has to be cleared before the strokes go on.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(svg);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pixmap's ratio is still 1 here, so the rectangle counts device pixels. Were ratio 2 set
    // earlier, the painter would scale as well and only the top left quarter of the picture would
    // fit.
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // The painter has to let go of the pixmap before its ratio is changed and it is handed out.
    painter.end();
    // From here on Qt takes the 48 pixels as 24 logical ones, drawn sharply on a dense screen.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

// Uses the default ratio of 2 from the header. Only this one picture is added, so Qt derives the
// look of a disabled icon from it.
QIcon glyphIcon(Glyph glyph, const QColor &colour, int size) {
    QIcon icon;
    icon.addPixmap(glyphPixmap(glyph, colour, size));
    return icon;
}

} // namespace keldra
