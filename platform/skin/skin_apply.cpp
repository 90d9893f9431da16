// Dressing and undressing one widget.
#include "platform/skin/skin_apply.h"

#include <QColor>
#include <QWidget>

namespace skin {
namespace {

QPalette::ColorRole ToQtRole(PaletteRole role) {
    switch (role) {
        case PaletteRole::Window:
            return QPalette::Window;
        case PaletteRole::WindowText:
            return QPalette::WindowText;
        case PaletteRole::Base:
            return QPalette::Base;
        case PaletteRole::Text:
            return QPalette::Text;
        case PaletteRole::Button:
            return QPalette::Button;
        case PaletteRole::ButtonText:
            return QPalette::ButtonText;
        case PaletteRole::Highlight:
            return QPalette::Highlight;
        case PaletteRole::HighlightedText:
            return QPalette::HighlightedText;
        case PaletteRole::ToolTipBase:
            return QPalette::ToolTipBase;
        case PaletteRole::ToolTipText:
            return QPalette::ToolTipText;
        case PaletteRole::PlaceholderText:
            return QPalette::PlaceholderText;
        case PaletteRole::Light:
            return QPalette::Light;
        case PaletteRole::Midlight:
            return QPalette::Midlight;
        case PaletteRole::Mid:
            return QPalette::Mid;
        case PaletteRole::Dark:
            return QPalette::Dark;
        case PaletteRole::Shadow:
            return QPalette::Shadow;
        case PaletteRole::BrightText:
            return QPalette::BrightText;
        case PaletteRole::Link:
            return QPalette::Link;
        case PaletteRole::LinkVisited:
            return QPalette::LinkVisited;
        case PaletteRole::AlternateBase:
            return QPalette::AlternateBase;
        case PaletteRole::Count:
            break;
    }
    return QPalette::NoRole;
}

void RestorePalette(QWidget* widget, const OriginalLook& original) {
    widget->setPalette(original.hadPalette ? original.palette : QPalette());
    if (!original.hadPalette) widget->setAttribute(Qt::WA_SetPalette, false);
}

// An object without colours leaves the palette as it was before any skin, also when a
// previous skin had set one.
void ApplyPalette(QWidget* widget, const SkinObject& object, const OriginalLook& original) {
    if (object.palette.empty()) {
        RestorePalette(widget, original);
    } else {
        widget->setPalette(BuildPalette(original.palette, object));
    }
}

}  // namespace

OriginalLook OriginalLook::Of(const QWidget* widget) {
    return {widget->styleSheet(), widget->palette(), widget->testAttribute(Qt::WA_SetPalette)};
}

QPalette BuildPalette(QPalette base, const SkinObject& object) {
    static constexpr QPalette::ColorGroup kGroups[] = {QPalette::Active, QPalette::Inactive,
                                                       QPalette::Disabled};
    for (const auto& entry : object.palette) {
        const QPalette::ColorRole role = ToQtRole(entry.role);
        if (role == QPalette::NoRole) continue;
        const QColor colour = QColor::fromRgba(entry.argb);
        for (const QPalette::ColorGroup group : kGroups) {
            const bool wanted = entry.group == PaletteGroup::All ||
                                static_cast<int>(entry.group) == static_cast<int>(group);
            // A colour the control set for itself stays: the fields and links of the
            // program colour themselves and must keep those colours under any skin.
            if (wanted && !base.isBrushSet(group, role)) base.setColor(group, role, colour);
        }
    }
    return base;
}

void DressWindow(QWidget* widget, const SkinObject& object, const OriginalLook& original) {
    widget->setProperty(kChildProperty, QVariant());
    widget->setProperty(kObjectProperty, QString::fromStdString(object.name));
    QString sheet = QString::fromUtf8(object.styleSheet.data(),
                                      static_cast<qsizetype>(object.styleSheet.size()));
    if (!original.styleSheet.isEmpty()) sheet += QLatin1Char('\n') + original.styleSheet;
    // Setting the same text again would not re-read the dynamic property. The sheet
    // goes before the palette: taking a sheet off puts back the palette it found.
    widget->setStyleSheet(QString());
    widget->setStyleSheet(sheet);
    ApplyPalette(widget, object, original);
}

void DressChild(QWidget* widget, const SkinObject& object, const OriginalLook& original) {
    widget->setProperty(kChildProperty, QString::fromStdString(object.name));
    // Qt passes no palette down to controls below a style sheet, nor to windows, so
    // every dressed control gets the colours itself.
    ApplyPalette(widget, object, original);
}

void Undress(QWidget* widget, const OriginalLook& original) {
    widget->setProperty(kObjectProperty, QVariant());
    widget->setProperty(kChildProperty, QVariant());
    widget->setStyleSheet(original.styleSheet);
    RestorePalette(widget, original);
}

}  // namespace skin
