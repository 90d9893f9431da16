// Putting a skin object on one widget and taking it off again, with Qt style sheets and
// palettes. The widget's own style sheet is kept after the skin's so that its rules win.
#pragma once

#include <QPalette>
#include <QString>

#include "platform/skin/skin_file.h"

class QWidget;

namespace skin {

// Dynamic property naming the object on a dressed window; skin sheets select with it,
// e.g. *[skinObject="MainFrame"] { ... }. Child controls carry kChildProperty instead,
// so such a rule never reaches them.
inline constexpr char kObjectProperty[] = "skinObject";
inline constexpr char kChildProperty[] = "skinChildOf";

// What a widget looked like before it was dressed.
struct OriginalLook {
    QString styleSheet;
    QPalette palette;
    bool hadPalette = false;
    static OriginalLook Of(const QWidget* widget);
};

// `base` with the object's colours, except the roles `base` has set explicitly.
QPalette BuildPalette(QPalette base, const SkinObject& object);

// Dresses a window: property, sheet (skin's rules first, the widget's own after) and
// palette.
void DressWindow(QWidget* widget, const SkinObject& object, const OriginalLook& original);

// Dresses a child control: marks it and gives it the object's palette. Style sheets
// reach it through its window.
void DressChild(QWidget* widget, const SkinObject& object, const OriginalLook& original);

// Puts back what `original` recorded and removes the marks.
void Undress(QWidget* widget, const OriginalLook& original);

}  // namespace skin
