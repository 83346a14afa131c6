/*
 * Turns caption looks into stored names and back, and writes a chosen look with its background
 * into a project's edit settings.
 */
#include "autodemo/DemoStyle.h"

namespace tavelo {

QString rawValue(DemoStyle::Captions captions)
{
    switch (captions) {
    case DemoStyle::Captions::boxed:
        return QStringLiteral("boxed");
    case DemoStyle::Captions::bold:
        return QStringLiteral("bold");
    case DemoStyle::Captions::minimal:
        return QStringLiteral("minimal");
    case DemoStyle::Captions::light:
        return QStringLiteral("light");
    }
    // Reached for a value outside the four enumerators; the result is then a null string.
    return {};
}

std::optional<DemoStyle::Captions> demoCaptionsFromRaw(const QString& raw)
{
    // Compares against rawValue(), so each name is spelled in one place. A new look must also be
    // added to kAllDemoCaptions, or its stored name is not recognised here.
    for (DemoStyle::Captions captions : kAllDemoCaptions) {
        if (rawValue(captions) == raw) return captions;
    }
    return std::nullopt;
}

void applyDemoStyle(const DemoStyle& style, EditSettings& settings)
{
    struct Look {
        bool box;
        bool bold;
        RGBA text;
        RGBA boxColor;
        double fontSize;
        double y;
    };
    // The dark box colour stays on the boxless looks, so switching the box on later shows it.
    const RGBA darkBox { 0, 0, 0, 0.65 };
    const RGBA white { 1, 1, 1, 1 };
    Look look {};
    // Each row follows the order of Look's fields. There is no default branch, so a value outside
    // the enumerators would keep the empty Look, with font size 0 and no box.
    switch (style.captions) {
    case DemoStyle::Captions::boxed:
        look = { true, true, white, darkBox, 44, 0.88 };
        break;
    case DemoStyle::Captions::bold:
        look = { false, true, { 1, 0.86, 0.18, 1 }, darkBox, 58, 0.84 };
        break;
    case DemoStyle::Captions::minimal:
        look = { false, false, white, darkBox, 38, 0.92 };
        break;
    case DemoStyle::Captions::light:
        look = { true, true, { 0.07, 0.07, 0.08, 1 }, { 1, 1, 1, 0.92 }, 44, 0.88 };
        break;
    }
    settings.captionsEnabled = true;
    settings.captionX = 0.5;
    settings.captionBox = look.box;
    settings.captionBold = look.bold;
    settings.captionTextColor = look.text;
    settings.captionBoxColor = look.boxColor;
    settings.captionFontSize = look.fontSize;
    settings.captionY = look.y;
    settings.backgroundKind = style.background;
    settings.gradientIndex = style.gradientIndex;
}

} // namespace tavelo
