/*
 * Finds a font whose columns line up by measuring it, not by relying on its family name. The
 * system's fixed font and then "monospace" must pass hasEqualAdvances, else the bundled font is
 * loaded. The choice is made once, on the first call, which needs an existing QGuiApplication, and
 * is kept for the process.
 */
#include "dialogs/fixed_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

// The bundled font is a resource of this static library: registered before
// it is asked for (the linker would drop a registration nothing refers to).
static void registerBundledFonts() { Q_INIT_RESOURCE(plot_fonts); }

bool hasEqualAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const QString sample = QStringLiteral("0123456789ABCDEF .iWm");
    const qreal width = metrics.horizontalAdvance(sample[0]);
    // Zero widths would all compare equal and pass as fixed pitch.
    if (width <= 0) return false;
    for (const QChar c : sample) {
        if (std::fabs(metrics.horizontalAdvance(c) - width) > 0.01) return false;
    }
    return true;
}

QFont fixedPitchFont() {
    static const QFont chosen = [] {
        QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (hasEqualAdvances(system)) return system;
        QFont generic(QStringLiteral("monospace"));
        generic.setStyleHint(QFont::TypeWriter);
        if (hasEqualAdvances(generic)) return generic;
        registerBundledFonts();
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/RobotoMono-Regular.ttf"));
        // If the font fails to load, id is -1 and the family list is empty, so the family is asked
        // for by name.
        QFont bundled(QFontDatabase::applicationFontFamilies(id).value(0, QStringLiteral("Roboto Mono")));
        bundled.setStyleHint(QFont::TypeWriter);
        return bundled;
    }();
    return chosen;
}

QFont fixedPitchOr(const QFont& font) {
    if (QFontDatabase().hasFamily(font.family()) || hasEqualAdvances(font)) return font;
    QFont fixed = fixedPitchFont();
    // Qt reports -1 for the size unit a font was not set in, so the copy keeps the unit chosen.
    if (font.pointSizeF() > 0) fixed.setPointSizeF(font.pointSizeF());
    else if (font.pixelSize() > 0) fixed.setPixelSize(font.pixelSize());
    return fixed;
}
